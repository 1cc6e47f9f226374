/*
 * Sorts MXF files into groups that share a package name and resolution class, then reports which
 * referenced package ids no file supplies. Grouping first classifies each file by itself, and a
 * file left unknown borrows the class of a video in the same package. Groups come out ordered by
 * name, then by displayed resolution. The gap check takes finished groups plus a separate file
 * list, since grouping consumes the vector it is given.
 */
#include "zelk/grouping.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

#include "zelk/paths.hpp"

namespace zelk::grouping {

namespace {

// A bare name such as "a.mxf" has an empty parent, so it becomes "." and still compares as a
// folder.
std::filesystem::path parent_folder(const mxf::MxfFile& file) {
  std::filesystem::path parent = file.path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

struct VideoRecord {
  std::filesystem::path folder;
  Resolution resolution;
};

}  // namespace

// The pointer refers into `files`, so changing that vector can invalidate it; null means the group
// has no video.
const mxf::MxfFile* FileGroup::video_file() const {
  auto it = std::find_if(files.begin(), files.end(),
                         [](const mxf::MxfFile& f) { return f.track.kind == mxf::TrackKind::Video; });
  return it == files.end() ? nullptr : &*it;
}

Resolution file_resolution(const mxf::MxfFile& file, std::uint64_t threshold_mbps) {
  return resolution::detect(parent_folder(file), file.metadata.codec, file.metadata.bit_rate, threshold_mbps);
}

std::vector<FileGroup> group_files(std::vector<mxf::MxfFile> files, std::uint64_t threshold_mbps) {
  std::vector<Resolution> classes;
  classes.reserve(files.size());
  std::map<std::string, std::vector<VideoRecord>> records;
  for (const auto& file : files) {
    classes.push_back(file_resolution(file, threshold_mbps));
    if (file.track.kind == mxf::TrackKind::Video && classes.back() != Resolution::UnknownRes) {
      records[file.metadata.package_name].push_back({parent_folder(file), classes.back()});
    }
  }

  // Needs a second pass because a file may come before the video it borrows from.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (classes[i] != Resolution::UnknownRes) continue;
    auto it = records.find(files[i].metadata.package_name);
    if (it == records.end()) continue;
    const auto& recs = it->second;
    const std::filesystem::path folder = parent_folder(files[i]);
    auto same_folder =
        std::find_if(recs.begin(), recs.end(), [&](const VideoRecord& r) { return paths::equal(r.folder, folder); });
    // A video in the same folder wins, else the first one recorded; `recs` is never empty, as
    // entries are created only by a push.
    classes[i] = (same_folder != recs.end() ? *same_folder : recs.front()).resolution;
  }

  std::vector<FileGroup> groups;
  std::map<std::pair<std::string, Resolution>, std::size_t> index;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto key = std::make_pair(files[i].metadata.package_name, classes[i]);
    // `groups.size()` is the position a new group is about to take; for a known key the stored
    // position stays.
    auto [it, inserted] = index.try_emplace(key, groups.size());
    if (inserted) groups.push_back({key.first, {}, classes[i]});
    groups[it->second].files.push_back(std::move(files[i]));
  }

  // std::string compares bytes as unsigned char, so this is byte order with prefixes first.
  std::stable_sort(groups.begin(), groups.end(), [](const FileGroup& a, const FileGroup& b) {
    if (a.name != b.name) return a.name < b.name;
    return resolution::display(a.resolution) < resolution::display(b.resolution);
  });
  return groups;
}

std::vector<EssenceGap> missing_essences(const std::vector<FileGroup>& groups, const std::vector<mxf::MxfFile>& files) {
  std::unordered_set<std::string> provided;
  for (const auto& file : files) {
    // Ids are collected across all files, so another group can satisfy a reference.
    if (file.metadata.file_package_id) provided.insert(*file.metadata.file_package_id);
  }

  std::vector<EssenceGap> gaps;
  for (const auto& group : groups) {
    const bool references = std::any_of(group.files.begin(), group.files.end(), [](const mxf::MxfFile& f) {
      return !f.metadata.referenced_package_ids.empty();
    });
    const bool has_own_id = std::any_of(group.files.begin(), group.files.end(),
                                        [](const mxf::MxfFile& f) { return f.metadata.file_package_id.has_value(); });
    if (!references || !has_own_id) continue;

    std::vector<std::string> referenced;
    std::unordered_set<std::string> seen;
    for (const auto& file : group.files) {
      for (const auto& id : file.metadata.referenced_package_ids) {
        // Repeated ids count once, in first-seen order.
        if (seen.insert(id).second) referenced.push_back(id);
      }
    }
    EssenceGap gap{group.name, group.resolution, {}, referenced.size(), 0};
    for (auto& id : referenced) {
      if (!provided.contains(id)) gap.missing.push_back(std::move(id));
    }
    if (gap.missing.empty()) continue;
    // With 5 distinct references and 2 missing, `present` is 3.
    gap.present = gap.expected - gap.missing.size();
    gaps.push_back(std::move(gap));
  }
  return gaps;
}

}  // namespace zelk::grouping
