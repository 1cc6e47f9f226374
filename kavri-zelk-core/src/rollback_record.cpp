// The records of runs: made as planned, marked as each file goes, counted.
#include <algorithm>
#include <ctime>

#include "zelk/paths.hpp"
#include "zelk/rollback.hpp"

namespace zelk::rollback {

std::size_t RollbackRecord::count_status(EntryStatus status) const {
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [&](const RollbackEntry& e) { return e.status == status; }));
}

// The text takes 20 characters for a four-digit year, which fits the buffer with its terminator.
std::string now_utc() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Entries keep the order of `pairs`, and each starts as Planned with no error until a result is
// recorded.
RollbackRecord planned_run(const std::vector<std::pair<fs::path, fs::path>>& pairs, std::string_view operation) {
  RollbackRecord record{now_utc(), std::string(operation), {}};
  record.entries.reserve(pairs.size());
  for (const auto& [source, target] : pairs) {
    record.entries.push_back({source, target, EntryStatus::Planned, std::nullopt});
  }
  return record;
}

// Scans from the front and marks only the first entry whose two paths both match; when none does,
// the record is left unchanged without notice.
void record_result(RollbackRecord& record, const fs::path& source, const fs::path& target,
                   const std::optional<std::string>& error) {
  for (RollbackEntry& entry : record.entries) {
    if (paths::equal(entry.original_path, source) && paths::equal(entry.new_path, target)) {
      record_result(entry, error);
      return;
    }
  }
}

// Status and error are set together, so a later success also clears an earlier failure's text. An
// error that is present but empty still means Failed.
void record_result(RollbackEntry& entry, const std::optional<std::string>& error) {
  entry.status = error ? EntryStatus::Failed : EntryStatus::Done;
  entry.error = error;
}
}  // namespace zelk::rollback
