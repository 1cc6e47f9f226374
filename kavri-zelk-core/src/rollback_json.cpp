// The JSON forms of the history files.

#include <array>
#include <span>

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

// The history's text is "{", the member "runs" with its array of run objects, "}"; each run stands
// two levels deep, on a line of its own.
constexpr std::string_view kRunsOpen = "{\n  \"runs\": [";
constexpr std::string_view kRunBefore = "\n    ";
constexpr std::string_view kRunsClose = "\n  ]\n}";
constexpr std::string_view kNoRunsClose = "]\n}";

Result<void> append_runs(std::string& out, std::span<const RollbackRecord> runs, bool first) {
  for (const RollbackRecord& run : runs) {
    auto v = record_value(run);
    if (!v) return std::move(v).error();
    if (!first) out += ',';
    first = false;
    out += kRunBefore;
    ZELK_TRY(json::dump_to(out, *v, json::Style::Pretty, 2));
  }
  return ok();
}

Result<HistoryText> HistoryText::make(std::span<const RollbackRecord> older) {
  HistoryText h;
  h.text_ = kRunsOpen;
  ZELK_TRY(append_runs(h.text_, older, true));
  h.older_end_ = h.text_.size();
  h.has_older_ = !older.empty();
  return h;
}

Result<std::string_view> HistoryText::with(std::span<const RollbackRecord> newer) {
  text_.resize(older_end_);
  auto made = append_runs(text_, newer, !has_older_);
  if (!made) {
    text_.resize(older_end_);
    return std::move(made).error();
  }
  text_ += has_older_ || !newer.empty() ? kRunsClose : kNoRunsClose;
  return std::string_view(text_);
}

Result<std::string> to_json(const RollbackHistory& history) {
  auto text = HistoryText::make({});
  if (!text) return std::move(text).error();
  auto whole = text->with(history.runs);
  if (!whole) return std::move(whole).error();
  return std::move(*text).release();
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
