// Every fixture file converted and read back against the facts other tools read from it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "support.hpp"

namespace mxf_regxml::test {
namespace {

using nlohmann::json;

// Elements carry differing namespace prefixes, so the tests compare what follows the colon:
// "r7:PackageName" gives "PackageName". The view points into the document and is valid only while
// that lives.
std::string_view local_name(const pugi::xml_node& n) {
  const std::string_view name = n.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Looks at direct children only and returns the first match or an empty node. pugixml accepts
// calls on an empty node, so lookups can be chained without a check at each step.
pugi::xml_node child(const pugi::xml_node& n, std::string_view name) {
  for (const pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_element && local_name(c) == name) return c;
  }
  return {};
}

// Tells an absent element (nullopt) from an empty one (""), so it compares directly with
// as_text(), where a JSON null means the element must be absent.
std::optional<std::string> child_text(const pugi::xml_node& n, std::string_view name) {
  const pugi::xml_node c = child(n, name);
  if (!c) return std::nullopt;
  return std::string(c.text().get());
}

template <class F>
void for_descendants(const pugi::xml_node& root, F&& f) {
  // Visits each element before its children, which is document order; the root itself is not
  // passed to `f`.
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    f(c);
    for_descendants(c, f);
  }
}

pugi::xml_node first_descendant(const pugi::xml_node& root, std::string_view name) {
  pugi::xml_node found;
  // The walk cannot stop early, so the test on `found` is what keeps the first match from being
  // replaced by later ones.
  for_descendants(root, [&](const pugi::xml_node& n) {
    if (!found && local_name(n) == name) found = n;
  });
  return found;
}

// A JSON fact as the text the RegXML carries: strings as they are, numbers in decimal.
std::optional<std::string> as_text(const json& v) {
  if (v.is_null()) return std::nullopt;
  // dump() would put quotes around a string, so strings are taken out directly.
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

json expected() {
  std::ifstream in(fixtures_dir() / "expected.json");
  return json::parse(in);
}

struct Converted {
  std::string xml;
  pugi::xml_document doc;
};

// Converts the parameter's file before each test and keeps either the parsed document or the
// error. A failed conversion is not a test failure here: some fixtures are expected to fail, so
// each test judges `ok_` for itself.
class FixtureFile : public ::testing::TestWithParam<std::string> {
 protected:
  static const json& facts() {
    // A function-local static, so the facts are parsed once per run and the references handed out
    // stay valid.
    static const json all = expected();
    return all;
  }
  // Indexing a const json with a missing key is not allowed, so the parameter must be a key of
  // "files"; fixture_names() takes the names from there.
  const json& file() const { return facts()["files"][GetParam()]; }

  void SetUp() override {
    auto r = convert_file(fixtures_dir() / GetParam());
    ok_ = r.ok();
    if (!ok_) {
      error_ = r.error();
      return;
    }
    converted_.xml = std::move(r).value();
    const auto parsed = converted_.doc.load_string(converted_.xml.c_str());
    ASSERT_TRUE(parsed) << parsed.description();
  }

  pugi::xml_node root() const { return converted_.doc.document_element(); }

  bool ok_ = false;
  std::string error_;
  Converted converted_;
};

bool header_fails(const json& f) {
  // The order of the conditions matters: "failure" is looked up only in entries that expect one.
  return f["expect"] == "fail" && f["failure"]["step"].get<std::string>().find("RegXML") != std::string::npos;
}

// Every fixture file, or only those whose header converts (the value checks need a document).
std::vector<std::string> fixture_names(bool convertible_only) {
  std::vector<std::string> names;
  // Held in a variable because items() refers to the json it is called on, which must last through
  // the loop.
  const json all = expected();
  for (const auto& [name, f] : all["files"].items())
    if (!convertible_only || !header_fails(f)) names.push_back(name);
  return names;
}

std::vector<pugi::xml_node> packages(const pugi::xml_node& root) {
  std::vector<pugi::xml_node> out;
  for_descendants(root, [&](const pugi::xml_node& n) {
    if (local_name(n) == "MaterialPackage" || local_name(n) == "SourcePackage") out.push_back(n);
  });
  return out;
}

// A suite of its own, so that this one can run on every fixture while the value tests run only on
// those with a document to inspect.
class AnyFixtureFile : public FixtureFile {};

TEST_P(AnyFixtureFile, ConvertsOrFailsAsExpected) {
  const json& f = file();
  // Files are expected to fail only at the header step; Clip.mxf fails later, on its name.
  if (header_fails(f)) {
    EXPECT_FALSE(ok_);
    EXPECT_FALSE(error_.empty());
    return;
  }
  ASSERT_TRUE(ok_) << error_;
  EXPECT_EQ(local_name(root()), "Preface");
  EXPECT_EQ(child_text(root(), "OperationalPattern"), as_text(f["operational_pattern_label"]));
}

TEST_P(FixtureFile, PackagesInStoredOrder) {
  const json& f = file();
  ASSERT_TRUE(ok_) << error_;
  const auto found = packages(root());
  // Stops the test on a mismatch, because the loop indexes both lists with `i`.
  ASSERT_EQ(found.size(), f["packages"].size());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const json& p = f["packages"][i];
    SCOPED_TRACE("package " + std::to_string(i));
    const pugi::xml_node pkg = found[i];
    EXPECT_EQ(local_name(pkg), p["kind"].get<std::string>());
    EXPECT_EQ(child_text(pkg, "PackageName"), as_text(p["name"]));
    EXPECT_EQ(child_text(pkg, "PackageID"), as_text(p["package_id"]));
    EXPECT_EQ(child_text(pkg, "CreationTime"), as_text(p["created"]));
    EXPECT_EQ(child_text(pkg, "PackageLastModified"), as_text(p["last_modified"]));

    std::vector<pugi::xml_node> tracks;
    // pugixml's default parsing drops white space between elements, so the children are the tracks
    // themselves.
    for (const pugi::xml_node t : child(pkg, "PackageTracks").children()) tracks.push_back(t);
    ASSERT_EQ(tracks.size(), p["tracks"].size());
    for (std::size_t k = 0; k < tracks.size(); ++k) {
      const json& t = p["tracks"][k];
      SCOPED_TRACE("track " + std::to_string(k));
      EXPECT_EQ(child_text(tracks[k], "TrackID"), as_text(t["track_id"]));
      EXPECT_EQ(child_text(tracks[k], "TrackName"), as_text(t["name"]));
      EXPECT_EQ(child_text(tracks[k], "EditRate"), as_text(t["edit_rate"]));
      // Goes down to the segment inside TrackSegment, then to its data definition and back up
      // through parent(). If any step is missing the node is empty and the result is nullopt,
      // which the assertion below reports.
      const auto data_def =
          child_text(child(child(tracks[k], "TrackSegment").first_child(), "ComponentDataDefinition").parent(),
                     "ComponentDataDefinition");
      ASSERT_TRUE(data_def.has_value());
      EXPECT_EQ(labels().lookup(*data_def), as_text(t["data_definition"]));
    }
    // Keeps each name once, in the order first seen: packages named A, B, A give [A, B]. The
    // comparison after the loop checks that order too.
    if (const auto name = child_text(pkg, "PackageName");
        name && std::find(names.begin(), names.end(), *name) == names.end()) {
      names.push_back(*name);
    }
  }
  EXPECT_EQ(json(names), f["package_names"]);
}

TEST_P(FixtureFile, ReferencedPackagesOfTheMaterialPackage) {
  const json& f = file();
  ASSERT_TRUE(ok_) << error_;
  const pugi::xml_node material = first_descendant(root(), "MaterialPackage");
  ASSERT_TRUE(material);
  std::vector<std::string> refs;
  for_descendants(material, [&](const pugi::xml_node& n) {
    if (local_name(n) != "SourcePackageID") return;
    const std::string id = n.text().get();
    // Looks only behind the last colon, since the letters of the URN prefix would otherwise count
    // as non-zero. An ID of nothing but zeros and dots refers to no package and is skipped.
    if (id.find_first_not_of("0.", id.rfind(':') + 1) == std::string::npos) return;  // the timecode track's
    if (std::find(refs.begin(), refs.end(), id) == refs.end()) refs.push_back(id);
  });
  EXPECT_EQ(json(refs), f["referenced_package_ids"]);
}

TEST_P(FixtureFile, EssenceDescriptorValues) {
  const json& f = file();
  ASSERT_TRUE(ok_) << error_;
  pugi::xml_node descriptor;
  // Takes the first description that is neither a tape nor an import descriptor, since those tell
  // where the material came from and not how the essence is coded.
  for_descendants(root(), [&](const pugi::xml_node& n) {
    if (descriptor || local_name(n) != "EssenceDescription") return;
    const pugi::xml_node first = n.first_child();
    if (first && local_name(first) != "TapeDescriptor" && local_name(first) != "ImportDescriptor") descriptor = first;
  });
  ASSERT_TRUE(descriptor);
  const json& d = f["descriptor"];
  EXPECT_EQ(local_name(descriptor), d["kind"].get<std::string>());
  struct Field {
    const char* fact;
    const char* element;
  };
  static constexpr Field kFields[] = {
      {"picture_coding_label", "PictureCompression"},
      {"stored_width", "StoredWidth"},
      {"stored_height", "StoredHeight"},
      {"sampled_width", "SampledWidth"},
      {"sampled_height", "SampledHeight"},
      {"display_width", "DisplayWidth"},
      {"display_height", "DisplayHeight"},
      {"component_depth", "ComponentDepth"},
      {"sample_rate", "SampleRate"},
      {"essence_length", "EssenceLength"},
      {"average_bytes_per_second", "AverageBytesPerSecond"},
      {"audio_sample_rate", "AudioSampleRate"},
      {"quantization_bits", "QuantizationBits"},
      {"channel_count", "ChannelCount"},
      {"block_align", "BlockAlign"},
      {"essence_container", "ContainerFormat"},
  };
  for (const auto& field : kFields) {
    SCOPED_TRACE(field.fact);
    // A fact missing from the JSON is not checked, while one present as null demands that the
    // element be absent.
    if (!d.contains(field.fact)) continue;
    EXPECT_EQ(child_text(descriptor, field.element), as_text(d[field.fact]));
  }
  if (d.contains("essence_container_symbol")) {
    // Here the fact is what labels() finds for the element's text, not the text itself.
    EXPECT_EQ(labels().lookup(*child_text(descriptor, "ContainerFormat")), as_text(d["essence_container_symbol"]));
  }
}

TEST_P(FixtureFile, TimecodeComponent) {
  const json& f = file();
  ASSERT_TRUE(ok_) << error_;
  const json& tc = f["start_timecode_component"];
  ASSERT_TRUE(tc.is_object());
  // The first Timecode component under the first package of the named kind that has one.
  pugi::xml_node found;
  for (const pugi::xml_node& pkg : packages(root())) {
    // Once a component is found the remaining packages are skipped; a package without one leaves
    // `found` empty and the search goes on.
    if (local_name(pkg) != tc["package"].get<std::string>() || found) continue;
    found = first_descendant(pkg, "Timecode");
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(child_text(found, "StartTimecode"), as_text(tc["StartTimecode"]));
  EXPECT_EQ(child_text(found, "FramesPerSecond"), as_text(tc["FramesPerSecond"]));
  // The fact is the text "True" or another value, while RegXML writes lower case, so it is mapped
  // instead of compared as it stands.
  EXPECT_EQ(child_text(found, "DropFrame"), tc["DropFrame"] == "True" ? "true" : "false");
  // The edit rate belongs to the track, so climb to the nearest ancestor whose name ends in
  // "Track". Above the top the parent is an empty node, which ends the loop.
  pugi::xml_node track = found;
  while (track && !local_name(track).ends_with("Track")) track = track.parent();
  ASSERT_TRUE(track);
  EXPECT_EQ(child_text(track, "EditRate"), as_text(tc["track_EditRate"]));
}

std::string param_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores here: "a/b-1.mxf" becomes "a_b_1_mxf".
  // Names must also be unique, so two fixtures may not differ in punctuation alone. The cast is
  // needed because isalnum is undefined for negative values.
  for (const char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureFile, ::testing::ValuesIn(fixture_names(true)), param_name);
INSTANTIATE_TEST_SUITE_P(Fixtures, AnyFixtureFile, ::testing::ValuesIn(fixture_names(false)), param_name);

}  // namespace
}  // namespace mxf_regxml::test
