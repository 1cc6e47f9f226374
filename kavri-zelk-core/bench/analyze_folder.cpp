// Analyses the given folders as a job would and prints what was read: the process that
// scripts/bench-analysis.sh times and measures.

#include <cstdio>
#include <filesystem>
#include <vector>

#include "zelk/pipeline.hpp"

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> folders(argv + 1, argv + argc);
  if (folders.empty()) {
    std::fprintf(stderr, "usage: %s FOLDER...\n", argv[0]);
    return 2;
  }
  auto analysis = zelk::pipeline::analyze(folders, [](std::size_t, std::size_t) {});
  std::printf("files %zu failures %zu\n", analysis.files.size(), analysis.failures.size());
  for (const auto& [path, text] : analysis.failures) std::fprintf(stderr, "%s: %s\n", path.c_str(), text.c_str());
  return 0;
}
