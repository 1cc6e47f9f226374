// Verification of a run against the disk.
#include <unordered_map>

#include "path_helpers.hpp"
#include "rollback_files.hpp"
#include "zelk/rollback.hpp"

namespace zelk::rollback {

using detail::folder_of;
using detail::shown;

namespace {

// Whether paths exist (their metadata can be read, links followed), for verify. It asks about every
// entry of a run, and asking for a name that is gone (the original of every move) costs the file
// system a directory search each time; so a folder asked about many times is listed once, and only
// the names its listing cannot settle (links, kinds it does not tell) are asked for one by one.
class Existence {
 public:
  Existence(const RollbackRecord& record, fsops::Sys& sys) : sys_(sys) {
    std::unordered_map<std::string, std::size_t> asked;
    for (const RollbackEntry& entry : record.entries) {
      if (entry.status != EntryStatus::Done) continue;
      ++asked[folder_of(entry.new_path).native()];
      if (record.operation != "copy") ++asked[folder_of(entry.original_path).native()];
    }
    for (const auto& [folder, count] : asked) {
      if (count >= kListFrom) list(folder);
    }
  }

  bool operator()(const fs::path& path) const {
    const auto listing = listings_.find(folder_of(path).native());
    const std::string name = path.filename().native();
    if (listing != listings_.end() && !name.empty() && name != "." && name != "..") {
      const auto found = listing->second.find(name);
      if (found == listing->second.end()) return false;
      if (found->second != DT_LNK && found->second != DT_UNKNOWN) return true;
    }
    return fsops::exists(path, sys_);
  }

 private:
  static constexpr std::size_t kListFrom = 64;

  void list(const std::string& folder) {
    // A folder that can be listed but not searched has names whose metadata cannot be read.
    if (!fsops::exists(fs::path(folder) / ".", sys_)) return;
    std::unordered_map<std::string, unsigned char> names;
    if (each_entry(folder, [&](std::string_view name, unsigned char type) { names.emplace(name, type); })) return;
    listings_.emplace(folder, std::move(names));
  }

  fsops::Sys& sys_;
  std::unordered_map<std::string, std::unordered_map<std::string, unsigned char>> listings_;
};

}  // namespace

std::vector<std::string> verify(const RollbackRecord& record, fsops::Sys& sys) {
  std::vector<std::string> warnings;
  const Existence exists(record, sys);
  for (const RollbackEntry& entry : record.entries) {
    if (entry.status == EntryStatus::Planned) {
      warnings.push_back(shown(entry.original_path) + " was never processed (still Planned)");
    } else if (entry.status == EntryStatus::Done) {
      if (!exists(entry.new_path)) {
        warnings.push_back(shown(entry.original_path) + " marked Done but " + shown(entry.new_path) +
                           " does not exist");
      }
      if (record.operation != "copy" && exists(entry.original_path)) {
        warnings.push_back(shown(entry.new_path) + " marked Done but original " + shown(entry.original_path) +
                           " still exists");
      }
    }
  }
  return warnings;
}
}  // namespace zelk::rollback
