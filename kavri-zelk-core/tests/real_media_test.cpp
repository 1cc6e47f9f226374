// Reads a folder of real MXF media and compares what the reader gives with the facts in the
// folder's expected.json. The folder is ZELK_TEST_MEDIA_DIR when set, else the project's fixtures,
// so the same check runs on any media set described the same way.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "zelk/pipeline.hpp"

namespace zelk::mxf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path media_dir() {
  const char* env = std::getenv("ZELK_TEST_MEDIA_DIR");
  // The null test must come before the look at the first character. A variable that is set but
  // empty counts as unset.
  return env && *env ? fs::path(env) : fs::path(ZELK_FIXTURES_DIR);
}

// Members are read with at(): a missing one is a reported failure (the json exception), not a crash.
const json& expected() {
  // Parsed on first use and kept for the whole run, so the tests share one copy and the reference
  // returned stays valid. media_dir() by contrast asks the environment on each call, so the
  // variable must not change while the tests run.
  static const json facts = [] {
    std::ifstream in(media_dir() / "expected.json");
    // A file that cannot be opened gives a null value, which the fixture turns into a readable
    // failure. Malformed JSON makes parse throw instead.
    return in ? json::parse(in) : json();
  }();
  return facts;
}

// A JSON null stands for a value the reader must leave empty. This differs from a missing key,
// which at() in the callers reports, and from a value of the wrong type, on which get throws.
template <class T>
std::optional<T> optional_of(const json& j) {
  if (j.is_null()) return std::nullopt;
  return j.get<T>();
}

// A failure text the reader must give: exact, or its start when expected.json gives only that.
void expect_failure_text(const std::string& actual, const json& failure, const std::string& where) {
  // In the second branch rfind with position 0 can match only at the very start, so a result of 0
  // means "starts with" and anything else fails.
  if (failure.contains("display_text"))
    EXPECT_EQ(actual, failure.at("display_text").get<std::string>()) << where;
  else
    EXPECT_EQ(actual.rfind(failure.at("display_text_starts_with").get<std::string>(), 0), 0u)
        << where << ": " << actual;
}

// EXPECT is used throughout so that one wrong field does not hide the others. The id lists are
// compared as vectors, so their order counts as well as their contents.
void expect_metadata(const MxfMetadata& md, const json& rules, const std::string& where) {
  EXPECT_EQ(md.package_name, rules.at("package_name").get<std::string>()) << where;
  EXPECT_EQ(md.operational_pattern, rules.at("operational_pattern").get<std::string>()) << where;
  EXPECT_EQ(md.codec, optional_of<std::string>(rules.at("codec"))) << where;
  EXPECT_EQ(md.bit_rate, optional_of<std::uint64_t>(rules.at("bit_rate"))) << where;
  EXPECT_EQ(md.non_picture_bit_rate, optional_of<std::uint64_t>(rules.at("non_picture_bit_rate"))) << where;
  EXPECT_EQ(md.sample_rate, optional_of<double>(rules.at("sample_rate"))) << where;
  EXPECT_EQ(md.width, optional_of<std::uint32_t>(rules.at("width"))) << where;
  EXPECT_EQ(md.height, optional_of<std::uint32_t>(rules.at("height"))) << where;
  EXPECT_EQ(md.component_depth, optional_of<std::uint32_t>(rules.at("component_depth"))) << where;
  EXPECT_EQ(md.modified, optional_of<std::string>(rules.at("modified"))) << where;
  EXPECT_EQ(md.start_timecode, optional_of<std::string>(rules.at("start_timecode"))) << where;
  EXPECT_EQ(md.material_package_id, optional_of<std::string>(rules.at("material_package_id"))) << where;
  EXPECT_EQ(md.source_package_ids, rules.at("source_package_ids").get<std::vector<std::string>>()) << where;
  EXPECT_EQ(md.file_package_id, optional_of<std::string>(rules.at("file_package_id"))) << where;
  EXPECT_EQ(md.referenced_package_ids, rules.at("referenced_package_ids").get<std::vector<std::string>>()) << where;
}

class RealMedia : public testing::Test {
 protected:
  void SetUp() override {
    // FAIL is fatal, and GoogleTest does not run a test body after a fatal failure in SetUp.
    // Without this stop, at("files") on the null value would throw with a far less helpful
    // message.
    if (expected().is_null()) FAIL() << "no expected.json in " << media_dir();
  }
};

TEST_F(RealMedia, EveryFileReadsAsExpected) {
  int readable = 0;
  // The keys are paths relative to the media folder, which lets the same facts serve wherever the
  // folder lies.
  for (const auto& [relative, facts] : expected().at("files").items()) {
    const fs::path path = media_dir() / relative;
    auto file = parser::extract_metadata_native(path);
    if (facts.at("expect") == "fail") {
      // An expected failure carries only its message, so the loop moves on before the checks of
      // metadata, which such a result does not have.
      ASSERT_FALSE(file.ok()) << relative;
      expect_failure_text(file.error().display(), facts.at("failure"), relative);
      continue;
    }
    ASSERT_TRUE(file.ok()) << relative << ": " << file.error().display();
    ++readable;
    EXPECT_EQ(file->path, path);
    EXPECT_EQ(file->file_name, path.filename().string());
    const json& track = facts.at("track_from_file_name");
    // Any kind other than "video" in the facts is taken to mean audio.
    EXPECT_EQ(file->track.kind, track.at("kind") == "video" ? TrackKind::Video : TrackKind::Audio) << relative;
    EXPECT_EQ(file->track.number, track.at("number").get<int>()) << relative;
    EXPECT_EQ(file->track.file_id, optional_of<std::string>(track.at("file_id"))) << relative;
    expect_metadata(file->metadata, facts.at("metadata_by_reading_rules"), relative);
  }
  // Without this, a set in which every file is expected to fail would pass with no metadata
  // compared at all.
  EXPECT_GT(readable, 0);
}

TEST_F(RealMedia, WholeFolderAnalysis) {
  const json& whole = expected().at("analysis_of_whole_folder");
  // The scan order found here is the yardstick for the rest of the test: the number of progress
  // calls, the total they report and the list of files read.
  std::vector<std::string> order;
  for (const auto& p : pipeline::collect_mxf_files(media_dir()))
    order.push_back(p.lexically_relative(media_dir()).string());
  EXPECT_EQ(order, whole.at("scan_order").get<std::vector<std::string>>());

  std::size_t calls = 0;
  auto analysis = pipeline::analyze({media_dir()}, [&](std::size_t done, std::size_t total) {
    // done must run 1, 2, 3 and so on without gaps or repeats. As calls has to end at the length
    // of the scan, files that fail are counted in the progress too.
    EXPECT_EQ(done, ++calls);
    EXPECT_EQ(total, order.size());
  });
  EXPECT_EQ(calls, order.size());

  std::vector<std::string> failed;
  for (const auto& [path, text] : analysis.failures) failed.push_back(path.lexically_relative(media_dir()).string());
  std::vector<std::string> want_failed;
  for (const auto& f : whole.at("failures")) want_failed.push_back(f.at("path").get<std::string>());
  // This must stop the test on a mismatch, because the loop below uses one index for both the
  // actual and the expected failures.
  ASSERT_EQ(failed, want_failed);
  for (std::size_t i = 0; i < failed.size(); ++i) {
    const std::string want = whole.at("failures").at(i).at("error").get<std::string>();
    const std::string& text = analysis.failures[i].second;
    // A converter's reason after "conversion: " is ours to word; the rest is exact.
    if (want.ends_with(": "))
      EXPECT_EQ(text.rfind(want, 0), 0u) << failed[i] << ": " << text;
    else
      EXPECT_EQ(text, want) << failed[i];
  }

  // The files read are the scan order without the failures, each read as on its own.
  std::vector<std::string> read_paths;
  for (const auto& f : analysis.files) {
    read_paths.push_back(f.path.lexically_relative(media_dir()).string());
    const json& files = expected().at("files");
    // A file that the folder holds but "files" does not describe has only its path checked,
    // through read_paths.
    if (files.contains(read_paths.back()))
      expect_metadata(f.metadata, files.at(read_paths.back()).at("metadata_by_reading_rules"), read_paths.back());
  }
  // Filtering the scan order, rather than sorting, means the analysis must also keep that order
  // among the files it read.
  std::vector<std::string> want_read;
  for (const auto& p : order)
    if (std::find(want_failed.begin(), want_failed.end(), p) == want_failed.end()) want_read.push_back(p);
  EXPECT_EQ(read_paths, want_read);
}

}  // namespace
}  // namespace zelk::mxf
