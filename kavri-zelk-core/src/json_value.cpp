// The JSON value: building, looking up and comparing.

#include "zelk/json.hpp"

namespace zelk::json {

Value Value::array() { return array(Array()); }

Value Value::object() { return object(Object()); }

Value Value::array(Array items) {
  Value v;
  v.data_ = std::move(items);
  return v;
}

Value Value::object(Object members) {
  Value v;
  v.data_ = std::move(members);
  return v;
}

// Members are scanned in order, so with duplicate keys the first one wins. The pointer leads into
// this value and must not outlive it.
const Value* Value::find(std::string_view key) const {
  if (const auto* members = as_object()) {
    for (const Member& m : *members) {
      if (m.key == key) return &m.value;
    }
  }
  return nullptr;
}

Value& Value::push(Value item) {
  if (auto* items = as_array()) items->push_back(std::move(item));
  return *this;
}

Value& Value::push(std::string key, Value item) {
  if (auto* members = as_object()) members->push_back({std::move(key), std::move(item)});
  return *this;
}

// A non-string gives an empty string, just as an empty string value does.
std::string Value::take_string() const {
  auto* s = std::get_if<std::string>(&data_);
  if (s == nullptr) return {};
  if (!transient_) return *s;
  // Cleared before the move, so the string is given up once; later calls take the copying branch.
  transient_ = false;
  return std::move(*s);
}

// The comparison reads data_ directly, so both sides must have their items built first.
bool operator==(const Value& a, const Value& b) {
  a.build_items();
  b.build_items();
  return a.data_ == b.data_;
}
}  // namespace zelk::json
