// The JSON forms of the history files.

#include <array>

#include "zelk/json.hpp"
#include "zelk/rollback.hpp"

namespace zelk::rollback {

namespace {

constexpr std::array<std::string_view, 4> kStatusNames = {"Planned", "Done", "Failed", "RolledBack"};

Result<json::Value> entry_value(const RollbackEntry& e) {
  auto original = json::native_path_value(e.original_path.native());
  if (!original) return std::move(original).error();
  auto target = json::native_path_value(e.new_path.native());
  if (!target) return std::move(target).error();
  json::Value v = json::Value::object();
  v.push("original_path", std::move(*original));
  v.push("new_path", std::move(*target));
  v.push("status", status_name(e.status));
  if (e.error) v.push("error", *e.error);  // left out when absent
  return v;
}

// A JSON array of each item's value; the first item that cannot be written fails it.
template <class T, class ToValue>
Result<json::Value> array_of(const std::vector<T>& items, ToValue to_value) {
  json::Value array = json::Value::array();
  for (const T& item : items) {
    auto v = to_value(item);
    if (!v) return std::move(v).error();
    array.push(std::move(*v));
  }
  return array;
}

Result<json::Value> record_value(const RollbackRecord& record) {
  auto entries = array_of(record.entries, entry_value);
  if (!entries) return std::move(entries).error();
  json::Value v = json::Value::object();
  v.push("created_utc", record.created_utc);
  v.push("operation", record.operation);
  v.push("entries", std::move(*entries));
  return v;
}

}  // namespace

Result<void> read_json(const json::Reader& r, const json::Value& v, StoredPath& out) {
  if (v.as_string() == nullptr) return r.invalid_type(v, "path string");
  out = StoredPath(v.take_string());
  return ok();
}

Result<void> read_json(const json::Reader& r, const json::Value& v, EntryStatus& out) {
  return json::read_enum(r, v, kStatusNames, out);
}

Result<void> read_json(const json::Reader& r, const json::Value& v, RollbackEntry& out) {
  return r.read_struct(v, "RollbackEntry",
                       {json::field("original_path", out.original_path), json::field("new_path", out.new_path),
                        json::field("status", out.status), json::field("error", out.error)});
}

Result<void> read_json(const json::Reader& r, const json::Value& v, RollbackRecord& out) {
  out.operation = "rename";  // what records of older versions, written without one, were
  return r.read_struct(v, "RollbackRecord",
                       {json::field("created_utc", out.created_utc), json::optional_field("operation", out.operation),
                        json::field("entries", out.entries)});
}

Result<void> read_json(const json::Reader& r, const json::Value& v, RollbackHistory& out) {
  return r.read_struct(v, "RollbackHistory", {json::field("runs", out.runs)});
}

Result<std::string> to_json(const RollbackHistory& history) {
  auto runs = array_of(history.runs, record_value);
  if (!runs) return std::move(runs).error();
  json::Value root = json::Value::object();
  root.push("runs", std::move(*runs));
  return json::dump(root, json::Style::Pretty);
}

Result<std::string> to_json(const RollbackRecord& record) {
  auto v = record_value(record);
  if (!v) return std::move(v).error();
  return json::dump(*v, json::Style::Pretty);
}

Result<RollbackHistory> parse_history(std::string_view text) { return json::from_text<RollbackHistory>(text); }

Result<RollbackRecord> parse_record(std::string_view text) { return json::from_text<RollbackRecord>(text); }

bool names_runs(std::string_view text) {
  bool found = false;
  (void)json::read_text(text, [&](const json::Reader& r, const json::Value& v) -> Result<void> {
    if (v.type() != json::Type::Object) return ok();
    return r.members(v, [&](const std::string& key, std::size_t, const json::Value&) -> Result<void> {
      found = found || key == "runs";
      return ok();
    });
  });
  return found;
}

}  // namespace zelk::rollback
