// The JSON forms of the history files.

#include <nlohmann/json.hpp>

#include "zelk/rollback.hpp"
#include "zelk/text.hpp"

namespace zelk::rollback {

namespace {

using ojson = nlohmann::ordered_json;

struct InvalidUtf8 {};

std::string path_text(const fs::path& path) {
  if (!text::is_valid_utf8(path.native())) throw InvalidUtf8{};
  return path.native();
}

ojson record_json(const RollbackRecord& record) {
  ojson entries = ojson::array();
  for (const RollbackEntry& e : record.entries) {
    ojson entry = ojson::object();
    entry["original_path"] = path_text(e.original_path);
    entry["new_path"] = path_text(e.new_path);
    entry["status"] = std::string(status_name(e.status));
    if (e.error) entry["error"] = *e.error;
    entries.push_back(std::move(entry));
  }
  ojson run = ojson::object();
  run["created_utc"] = record.created_utc;
  run["operation"] = record.operation;
  run["entries"] = std::move(entries);
  return run;
}

template <class Build>
Result<std::string> pretty(Build build) {
  try {
    return build().dump(2, ' ', false);
  } catch (const InvalidUtf8&) {
    return Error::json("path contains invalid UTF-8 characters");
  } catch (const std::exception& e) {
    return Error::json(e.what());
  }
}

// Reading, with the messages users of the file format know.
struct Invalid {
  std::string message;
};

const ojson& member(const ojson& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end()) throw Invalid{std::string("missing field `") + name + "`"};
  return *it;
}

std::string string_of(const ojson& v, const char* what) {
  if (!v.is_string()) throw Invalid{std::string("invalid type: ") + v.type_name() + ", expected " + what};
  return v.get<std::string>();
}

EntryStatus status_of(const ojson& v) {
  std::string name = string_of(v, "variant identifier");
  for (auto s : {EntryStatus::Planned, EntryStatus::Done, EntryStatus::Failed, EntryStatus::RolledBack}) {
    if (name == status_name(s)) return s;
  }
  throw Invalid{"unknown variant `" + name + "`, expected one of `Planned`, `Done`, `Failed`, `RolledBack`"};
}

// A record given as an array lists its members in order, every one of them required.
const ojson& element(const ojson& arr, std::size_t i, std::size_t n, const char* shape) {
  if (arr.size() <= i) {
    throw Invalid{"invalid length " + std::to_string(arr.size()) + ", expected " + shape};
  }
  (void)n;
  return arr[i];
}

RollbackEntry entry_of(const ojson& v) {
  RollbackEntry e;
  const char* shape = "struct RollbackEntry with 4 elements";
  if (v.is_array()) {
    e.original_path = string_of(element(v, 0, 4, shape), "a string");
    e.new_path = string_of(element(v, 1, 4, shape), "a string");
    e.status = status_of(element(v, 2, 4, shape));
    const ojson& err = element(v, 3, 4, shape);
    if (!err.is_null()) e.error = string_of(err, "a string");
    return e;
  }
  if (!v.is_object()) throw Invalid{std::string("invalid type: ") + v.type_name() + ", expected " + shape};
  e.original_path = string_of(member(v, "original_path"), "a string");
  e.new_path = string_of(member(v, "new_path"), "a string");
  e.status = status_of(member(v, "status"));
  if (auto it = v.find("error"); it != v.end() && !it->is_null()) e.error = string_of(*it, "a string");
  return e;
}

std::vector<RollbackEntry> entries_of(const ojson& v) {
  if (!v.is_array()) throw Invalid{std::string("invalid type: ") + v.type_name() + ", expected a sequence"};
  std::vector<RollbackEntry> entries;
  for (const ojson& e : v) entries.push_back(entry_of(e));
  return entries;
}

RollbackRecord record_of(const ojson& v) {
  RollbackRecord r;
  const char* shape = "struct RollbackRecord with 3 elements";
  if (v.is_array()) {
    r.created_utc = string_of(element(v, 0, 3, shape), "a string");
    r.operation = string_of(element(v, 1, 3, shape), "a string");
    r.entries = entries_of(element(v, 2, 3, shape));
    return r;
  }
  if (!v.is_object()) throw Invalid{std::string("invalid type: ") + v.type_name() + ", expected " + shape};
  r.created_utc = string_of(member(v, "created_utc"), "a string");
  auto op = v.find("operation");
  r.operation = op == v.end() ? "rename" : string_of(*op, "a string");
  r.entries = entries_of(member(v, "entries"));
  return r;
}

RollbackHistory history_of(const ojson& v) {
  const char* shape = "struct RollbackHistory with 1 element";
  const ojson* runs = nullptr;
  if (v.is_array()) {
    runs = &element(v, 0, 1, shape);
  } else if (v.is_object()) {
    runs = &member(v, "runs");
  } else {
    throw Invalid{std::string("invalid type: ") + v.type_name() + ", expected " + shape};
  }
  if (!runs->is_array()) throw Invalid{std::string("invalid type: ") + runs->type_name() + ", expected a sequence"};
  RollbackHistory h;
  for (const ojson& r : *runs) h.runs.push_back(record_of(r));
  return h;
}

template <class T, class Read>
Result<T> parse(std::string_view text, Read read) {
  try {
    return read(ojson::parse(text));
  } catch (const Invalid& e) {
    return Error::json(e.message);
  } catch (const std::exception& e) {
    return Error::json(e.what());
  }
}

}  // namespace

Result<std::string> to_json(const RollbackHistory& history) {
  return pretty([&] {
    ojson runs = ojson::array();
    for (const RollbackRecord& r : history.runs) runs.push_back(record_json(r));
    ojson root = ojson::object();
    root["runs"] = std::move(runs);
    return root;
  });
}

Result<std::string> to_json(const RollbackRecord& record) {
  return pretty([&] { return record_json(record); });
}

Result<RollbackHistory> parse_history(std::string_view text) {
  return parse<RollbackHistory>(text, history_of);
}

Result<RollbackRecord> parse_record(std::string_view text) { return parse<RollbackRecord>(text, record_of); }

}  // namespace zelk::rollback
