// The JSON forms of the history files.

#include <array>
#include <new>
#include <span>

#include "rollback_files.hpp"
#include "zelk/json.hpp"
#include "zelk/rollback.hpp"

namespace zelk::rollback {

namespace {

// In the order of EntryStatus, whose values are these names' places.
constexpr std::array<std::string_view, 4> kStatusNames = {"Planned", "Done", "Failed", "RolledBack"};
static_assert(kStatusNames.size() == static_cast<std::size_t>(EntryStatus::RolledBack) + 1);

// Histories are written straight from the records, laid out as json::dump lays out a pretty
// document: a quarter of a million entries go to the file at every save of a run, and building a
// value tree of them first took most of the time.
void new_line(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(2 * depth, ' ');
}

// `"key": ` on a line of its own at `depth`, after a comma unless it is the first member.
void key(std::string& out, std::string_view name, std::size_t depth, bool first = false) {
  if (!first) out += ',';
  new_line(out, depth);
  out += '"';
  out += name;
  out += "\": ";
}

Result<void> write_entry(std::string& out, const RollbackEntry& e, std::size_t depth) {
  out += '{';
  key(out, "original_path", depth + 1, true);
  ZELK_TRY(json::append_path(out, e.original_path.native()));
  key(out, "new_path", depth + 1);
  ZELK_TRY(json::append_path(out, e.new_path.native()));
  key(out, "status", depth + 1);
  out += '"';
  out += status_name(e.status);
  out += '"';
  if (e.error) {  // left out when absent
    key(out, "error", depth + 1);
    ZELK_TRY(json::append_string(out, *e.error));
  }
  new_line(out, depth);
  out += '}';
  return ok();
}

// One run object as it stands `depth` levels deep.
Result<void> write_run(std::string& out, const RollbackRecord& run, std::size_t depth) {
  out += '{';
  key(out, "created_utc", depth + 1, true);
  ZELK_TRY(json::append_string(out, run.created_utc));
  key(out, "operation", depth + 1);
  ZELK_TRY(json::append_string(out, run.operation));
  key(out, "entries", depth + 1);
  out += '[';
  for (std::size_t i = 0; i < run.entries.size(); ++i) {
    if (i > 0) out += ',';
    new_line(out, depth + 2);
    ZELK_TRY(write_entry(out, run.entries[i], depth + 2));
  }
  if (!run.entries.empty()) new_line(out, depth + 1);
  out += ']';
  new_line(out, depth);
  out += '}';
  return ok();
}

// About what a run's text takes, so that a large history's text is not copied as it grows.
std::size_t text_size(std::span<const RollbackRecord> runs) {
  std::size_t n = 0;
  for (const RollbackRecord& run : runs) {
    n += 128 + run.created_utc.size() + run.operation.size();
    for (const RollbackEntry& e : run.entries) {
      n += 112 + e.original_path.native().size() + e.new_path.native().size() + (e.error ? 24 + e.error->size() : 0);
    }
  }
  return n;
}

// The history's text is "{", the member "runs" with its array of run objects, "}"; each run stands
// two levels deep, on a line of its own.
constexpr std::string_view kRunsOpen = "{\n  \"runs\": [";
constexpr std::string_view kRunBefore = "\n    ";
constexpr std::string_view kRunsClose = "\n  ]\n}";
constexpr std::string_view kNoRunsClose = "]\n}";

// Memory running out for a large history's text fails the save, as it fails other JSON.
template <class Work>
Result<void> within_memory(Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return Error::json(std::string(json::kOutOfMemory));
  }
}

Result<void> append_runs(std::string& out, std::span<const RollbackRecord> runs, bool first) {
  return within_memory([&]() -> Result<void> {
    out.reserve(out.size() + text_size(runs));
    for (const RollbackRecord& run : runs) {
      if (!first) out += ',';
      first = false;
      out += kRunBefore;
      ZELK_TRY(write_run(out, run, 2));
    }
    return ok();
  });
}

}  // namespace

std::string_view status_name(EntryStatus status) {
  const auto index = static_cast<std::size_t>(status);
  return index < kStatusNames.size() ? kStatusNames[index] : kStatusNames[0];
}

Result<void> read_json(const json::Reader& r, const json::Value& v, StoredPath& out) {
  if (v.as_string() == nullptr) return r.invalid_type(v, "path string");
  std::string text = v.take_string();
  ZELK_TRY(r.charge(text, v));
  out = StoredPath(std::move(text));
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
  // This has to come before read_struct, since setting it afterwards would overwrite an operation
  // that the file does hold.
  out.operation = "rename";  // what records of older versions, written without one, were
  return r.read_struct(v, "RollbackRecord",
                       {json::field("created_utc", out.created_utc), json::optional_field("operation", out.operation),
                        json::field("entries", out.entries)});
}

namespace {

// A history's runs read after those the list holds already (the runs of the folder's per-run
// files), so the list is never copied whole beside itself.
struct RunsAfter {
  std::vector<RollbackRecord>* runs;
};

Result<void> read_json(const json::Reader& r, const json::Value& v, RunsAfter& out) {
  return json::append_items(r, v, *out.runs);
}

Result<void> read_history_after(const json::Reader& r, const json::Value& v, RollbackHistory& history) {
  RunsAfter runs{&history.runs};
  return r.read_struct(v, "RollbackHistory", {json::field("runs", runs)});
}

}  // namespace

Result<void> read_json(const json::Reader& r, const json::Value& v, RollbackHistory& out) {
  out.runs.clear();
  return read_history_after(r, v, out);
}

Result<HistoryText> HistoryText::make(std::span<const RollbackRecord> older) {
  HistoryText h;
  // Room for a newer run of a sixteenth of the older ones' size besides, so that a run's first save
  // does not copy the older runs' text to grow it.
  const std::size_t older_size = text_size(older);
  ZELK_TRY(within_memory([&]() -> Result<void> {
    h.text_.reserve(older_size + older_size / 16 + 4096);
    h.text_ = kRunsOpen;
    return ok();
  }));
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
  ZELK_TRY_ASSIGN(HistoryText text, HistoryText::make({}));
  ZELK_TRY(text.with(history.runs));
  return std::move(text).release();
}

Result<std::string> to_json(const RollbackRecord& record) {
  std::string out;
  ZELK_TRY(within_memory([&]() -> Result<void> {
    out.reserve(text_size(std::span(&record, 1)));
    return write_run(out, record, 0);
  }));
  return out;
}

Result<RollbackHistory> parse_history(std::string_view text) { return json::from_text<RollbackHistory>(text); }

Result<RollbackRecord> parse_record(std::string_view text) { return json::from_text<RollbackRecord>(text); }

Result<void> append_history(const json::Input& input, std::uint64_t memory_limit, RollbackHistory& history) {
  return json::read_input(
      input, memory_limit,
      [&](const json::Reader& r, const json::Value& v) { return read_history_after(r, v, history); },
      [&] { std::vector<RollbackRecord>().swap(history.runs); });
}

Result<RollbackRecord> parse_record(const json::Input& input, std::uint64_t memory_limit) {
  return json::from_input<RollbackRecord>(input, memory_limit);
}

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
