#pragma once
// The engine's entry points for a job: analysing its source folders.

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "zelk/mxf/parser.hpp"
#include "zelk/mxf/types.hpp"
#include "zelk/result.hpp"

namespace zelk::pipeline {

// ---- Analysis ----------------------------------------------------------------------------------

// The result of one analysis run, both lists in scan order; every file found is in one of them.
struct Analysis {
  std::vector<mxf::MxfFile> files;
  // The file and the display text of the error that kept it from being read.
  std::vector<std::pair<std::filesystem::path, std::string>> failures;

  friend bool operator==(const Analysis&, const Analysis&) = default;
};

// Whether `folder` can be scanned: "folder not found: {}" when nothing is there (or a file stands
// where a folder of its path should), "folder cannot be read: {}: {}" with the system's reason when
// it cannot be looked into. A single file is scanned as itself and passes.
Result<void> check_source_folder(const std::filesystem::path& folder);

// Every MXF file below `folder` (the folder itself first: a path to one MXF file yields that
// file), links followed, sorted component by component. Unreadable parts are skipped; never fails.
std::vector<std::filesystem::path> collect_mxf_files(const std::filesystem::path& folder);

// Reads every MXF file below the folders, in the given order of folders, one after another on the
// calling thread. `progress(done, total)` is called after each file.
template <class Progress>
Analysis analyze(const std::vector<std::filesystem::path>& folders, Progress&& progress) {
  std::vector<std::filesystem::path> paths;
  for (const auto& folder : folders) {
    auto found = collect_mxf_files(folder);
    paths.insert(paths.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  Analysis analysis;
  const std::size_t total = paths.size();
  std::size_t done = 0;
  for (auto& path : paths) {
    auto file = mxf::parser::extract_metadata_native(path);
    if (file.ok())
      analysis.files.push_back(std::move(file).value());
    else
      analysis.failures.emplace_back(std::move(path), file.error().display());
    progress(++done, total);
  }
  return analysis;
}

}  // namespace zelk::pipeline
