/*
 * Analyses the fixture folder, groups the files it finds, and compares groups, resolution classes,
 * essence gaps and proposed names with the facts in expected.json and with a table of names
 * written out here. The tests share one read-only result that chain() builds on first use, so they
 * do not depend on the order they run in. Paths are compared relative to ZELK_FIXTURES_DIR, which
 * keeps the expectations independent of where the tree lies on disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "zelk/grouping.hpp"
#include "zelk/naming.hpp"
#include "zelk/pipeline.hpp"

namespace zelk {
namespace {

namespace fs = std::filesystem;
using resolution::Resolution;

// The whole fixture folder analysed once, as a job would, and grouped.
// The check reads a throw into the implicit members of nlohmann::json; none of them throws.
struct Chain {  // NOLINT(bugprone-exception-escape)
  nlohmann::json facts;
  pipeline::Analysis analysis;
  std::vector<grouping::FileGroup> groups;
};

const Chain& chain() {
  // A function-local static is built once, by the first test that asks. If the lambda throws, the
  // static stays unset and the next call tries again, so each test that needs the facts fails by
  // itself.
  static const Chain c = [] {
    Chain c;
    std::ifstream in(std::string(ZELK_FIXTURES_DIR) + "/expected.json");
    c.facts = nlohmann::json::parse(in);  // throws, failing the test, when the facts are missing
    c.analysis = pipeline::analyze(std::vector<fs::path>{ZELK_FIXTURES_DIR}, [](std::size_t, std::size_t) {});
    c.groups = grouping::group_files(c.analysis.files, resolution::kDefaultThresholdMbps);
    return c;
  }();
  return c;
}

// Purely textual, without a look at the disk: it relies on the analysis returning paths that begin
// with ZELK_FIXTURES_DIR as spelled here.
std::string rel(const fs::path& p) { return p.lexically_relative(ZELK_FIXTURES_DIR).string(); }

const nlohmann::json& whole() { return chain().facts.at("analysis_of_whole_folder"); }

// The proposed name of the file at `path` (relative), named with the class of its group.
std::string name_of(const naming::NamingEngine& engine, const std::string& path) {
  for (const auto& g : chain().groups) {
    for (const auto& f : g.files) {
      if (rel(f.path) == path) {
        auto name = engine.generate_filename(f, g.resolution);
        // A naming error comes back as its text, as does a path in no group below, so the caller's
        // comparison fails and shows the reason.
        return name.ok() ? *name : name.error().display();
      }
    }
  }
  return "not grouped: " + path;
}

TEST(FixtureChain, GroupsAndResolutionClasses) {
  const auto& groups = chain().groups;
  ASSERT_EQ(chain().analysis.files.size(), 19u);
  // The loop indexes the expected array with the same i, so a difference in count has to stop the
  // test here.
  ASSERT_EQ(groups.size(), whole().at("groups").size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& group = groups[i];
    const auto& want = whole().at("groups")[i];
    EXPECT_EQ(group.name, want.at("name").get<std::string>());
    EXPECT_EQ(resolution::display(group.resolution), want.at("resolution").get<std::string>()) << group.name;
    std::vector<std::string> paths;
    for (const auto& f : group.files) paths.push_back(rel(f.path));
    // Compares whole lists, so the order of the files inside a group counts as well as which files
    // it holds.
    EXPECT_EQ(paths, want.at("files").get<std::vector<std::string>>()) << group.name;
  }
  // Every file's class, as its group carries it.
  for (const auto& r : whole().at("resolution")) {
    const std::string path = r.at("path");
    auto group = std::find_if(groups.begin(), groups.end(), [&](const grouping::FileGroup& g) {
      return std::any_of(g.files.begin(), g.files.end(), [&](const mxf::MxfFile& f) { return rel(f.path) == path; });
    });
    ASSERT_NE(group, groups.end()) << path;
    EXPECT_EQ(resolution::display(group->resolution), r.at("resolution").get<std::string>()) << path;
  }
}

TEST(FixtureChain, TheIncompleteClipMissesOneEssence) {
  auto gaps = grouping::missing_essences(chain().groups, chain().analysis.files);
  ASSERT_EQ(gaps.size(), 1u);
  const auto& want = whole().at("essence_gaps")[0];
  EXPECT_EQ(gaps[0].group, "SHOW_A_0412_10h31m05s-04");
  EXPECT_EQ(gaps[0].group, want.at("group").get<std::string>());
  EXPECT_EQ(gaps[0].resolution, Resolution::LoRes);
  EXPECT_EQ(gaps[0].missing, want.at("missing").get<std::vector<std::string>>());
  EXPECT_EQ(gaps[0].expected, 3u);
  EXPECT_EQ(gaps[0].present, 2u);
}

TEST(FixtureChain, ProposedNames) {
  config::NamingConfig package_mode;  // the application's defaults: combine with " - ", marker on
  package_mode.res_marker = true;
  config::NamingConfig variables;
  variables.mode = "variables";
  variables.pattern = "{prefix}_{date}_{camera}_{resolution}_{track}";
  variables.prefix = "EP1";
  // Copied before the pattern is replaced, so the mode and the prefix EP1 carry over, though this
  // pattern has no place for a prefix.
  config::NamingConfig timecodes = variables;
  timecodes.pattern = "{timecode_in}_{uuid}";

  // Beginnings of paths, cut off where the cases differ: clip1 + "A02.3F2A1B4E.mxf" names the file
  // SHOW_A_0412_10hA02.3F2A1B4E.mxf.
  const std::string clip1 = "avid-bmx/Avid MediaFiles/MXF/1/SHOW_A_0412_10h";
  const std::string clip2 = "avid-bmx/Avid MediaFiles/MXF/1/PRJ-S01-240412-B-";
  const std::string clip3 = "avid-bmx/Avid MediaFiles/MXF/1/SHOW_A_0412_10h31";
  const std::string clip4 = "avid-bmx/Avid MediaFiles/MXF/";
  struct Case {
    const config::NamingConfig& config;
    std::string path;
    std::string expected;
  };
  // Package mode marks the class as Lo or Hi, while {resolution} writes LoRes or HiRes. A variable
  // without a value takes its underscore with it: EP1_240412_A_LoRes_V01 has a camera,
  // EP1_240412_LoRes_A02 has none and shows no double underscore.
  const Case cases[] = {
      {package_mode, clip3 + "V01.4b7c9d10.mxf", "SHOW_A_0412_10h31m05s-04_Lo_V01.mxf"},
      {package_mode, clip1 + "A02.3F2A1B4E.mxf", "SHOW_A_0412_10h15m22s-03 - SHOW_A_0412_Lo_A02.mxf"},
      {package_mode, clip2 + "V01.5E1C2A9B07.mxf", "PRJ-S01-240412-B-RX12-101522-T3 - RX12_Hi_V01.mxf"},
      {package_mode, clip4 + "HiRes/SHOW_B_0413_14hA02.6A0B1C2F.mxf",
       "SHOW_B_0413_14h02m10s-01 - SHOW_B_0413_Hi_A02.mxf"},
      {package_mode, clip4 + "Proxy/SHOW_B_0413_14hV01.7D3E4F50.mxf",
       "SHOW_B_0413_14h02m10s-01 - SHOW_B_0413_Lo_V01.mxf"},
      {package_mode, "ffmpeg/NEWS_D_0416_A01.00AB12CD35.mxf", "NEWS_D_0416_11h20m00s-02_Lo_A01.mxf"},
      {variables, clip3 + "V01.4b7c9d10.mxf", "EP1_240412_A_LoRes_V01.mxf"},
      // The last '/'-piece is the tape name, which has no camera part.
      {variables, clip1 + "A02.3F2A1B4E.mxf", "EP1_240412_LoRes_A02.mxf"},
      {variables, "ffmpeg/NEWS_D_0416_V01.00AB12CD34.mxf", "EP1_240416_D_LoRes_V01.mxf"},
      {variables, clip4 + "HiRes/SHOW_B_0413_14hV01.6A0B1C2D.mxf", "EP1_240413_HiRes_V01.mxf"},
      {timecodes, clip3 + "A01.4b7c9d11.mxf", "10310500_4b7c9d11_A01.mxf"},
      {timecodes, "ffmpeg/DOC_C_0415_09hV01.1C2D3E4F.mxf", "09595000_1C2D3E4F_V01.mxf"},
  };
  for (const auto& c : cases) {
    auto engine = naming::NamingEngine::create(c.config);
    ASSERT_TRUE(engine.ok()) << engine.error().display();
    EXPECT_EQ(name_of(*engine, c.path), c.expected) << c.path;
  }
}

}  // namespace
}  // namespace zelk
