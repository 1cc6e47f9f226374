/*
 * Feeds hand-written RegXML to the parser and checks the MxfMetadata that comes out: names, ids,
 * references, codec, bit rate, operational pattern, dates and timecode, along with the failures.
 * Helpers build the documents as strings, either a full Preface with a namespace prefix or a bare
 * one without, and a read helper supplies a fake label dictionary and a file size. Both forms work
 * because elements are matched by local name. Other tests call the field readers, the timecode
 * functions and the SeenTexts set directly, so a broken detail shows up apart from the whole
 * document.
 */
#include <gtest/gtest.h>

#include <map>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

#include "mxf/seen_texts.hpp"
#include "zelk/mxf/parser.hpp"

namespace zelk::mxf::parser {
namespace {

// Labels known to the fake dictionary of these tests.
std::optional<std::string> fake_lookup(std::string_view urn) {
  // std::less<> lets find take the string_view as it is, without building a std::string for each
  // lookup. The symbols are picked to take different paths: "H.264 High Intra" holds a keyword the
  // codec naming knows and becomes AVC, while AvidPrivateCoding holds none and is used as it
  // stands.
  static const std::map<std::string, std::string, std::less<>> kSymbols = {
      {"urn:smpte:ul:060e2b34.04010101.0e040201.02040100", "AvidPrivateCoding"},
      {"urn:smpte:ul:060e2b34.0401010d.04010202.03060100", "ProRes422ProxyCompression"},
      {"urn:smpte:ul:060e2b34.0401010a.04010101.01020300", "H.264 High Intra"},
      {"urn:smpte:ul:060e2b34.04010101.0d010201.20000000", "SpecialOP"},
  };
  auto it = kSymbols.find(urn);
  // An unknown label is a normal answer, not an error: the codec then falls back to the label's
  // own text, and an operational pattern to "Unknown".
  if (it == kSymbols.end()) return std::nullopt;
  return it->second;
}

// The size matters when a document states no byte rate, since the bit rate is then estimated from
// it. The default of 1,000,000 bytes over the one second of material track in avid_like gives 8
// Mbit/s, too little for a DNxHD class, so that codec stays plain "DNxHD".
Result<MxfMetadata> read(const std::string& doc, std::uint64_t size = 1'000'000) {
  return parse_regxml(doc, size, fake_lookup);
}

// The three package ids differ in a single group (e9ce6668, e9d06668, e9cf6668), so comparing only
// their beginnings or mixing up the packages makes a test fail.
constexpr const char* kMaterialUmid =
    "urn:smpte:umid:060a2b34.01010101.01010f00.13000000.6b294c8d.e9ce6668.060e2b34.7f7f2a80";
constexpr const char* kFileUmid =
    "urn:smpte:umid:060a2b34.01010101.01010f00.13000000.6b294c8d.e9d06668.060e2b34.7f7f2a80";
constexpr const char* kTapeUmid =
    "urn:smpte:umid:060a2b34.01010101.01010f00.13000000.6b294c8d.e9cf6668.060e2b34.7f7f2a80";
// Stands for a reference to no package, which must not appear in referenced_package_ids.
constexpr const char* kNullRef =
    "urn:smpte:umid:00000000.00000000.00000000.00000000.00000000.00000000.00000000.00000000";

// A Preface as the converter writes it for one OP-Atom picture file with a tape, with the
// descriptor's properties given by the caller.
std::string avid_like(const std::string& descriptor_props, const std::string& descriptor = "CDCIDescriptor") {
  // Tests lean on details of this text. The material track runs 25 frames at 25/1, one second, and
  // serves as the fallback for bit rate estimates. Its clips name the file package with spaces
  // around, then the null reference, the file package again and the tape, so trimming, dropping
  // and repeats are all met. The file package has no name, and the tape package has a descriptor
  // that must not make it the file package.
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<r1:Preface xmlns:r1="http://www.smpte-ra.org/reg/395/2014/13/1/aaf">
  <r1:OperationalPattern>urn:smpte:ul:060e2b34.04010102.0d010201.10030000</r1:OperationalPattern>
  <r1:ContentStorageObject><r1:ContentStorage><r1:Packages>
    <r1:MaterialPackage>
      <r1:PackageID>)") +
         kMaterialUmid + R"(</r1:PackageID>
      <r1:PackageName>SHOW_A_0412_10h15m22s-03</r1:PackageName>
      <r1:PackageLastModified>2024-04-12T10:15:22.000Z</r1:PackageLastModified>
      <r1:PackageTracks>
        <r1:TimelineTrack>
          <r1:EditRate>25/1</r1:EditRate>
          <r1:TrackSegment><r1:Sequence>
            <r1:ComponentLength>25</r1:ComponentLength>
            <r1:ComponentObjects>
              <r1:SourceClip><r1:SourcePackageID> )" +
         kFileUmid + R"( </r1:SourcePackageID></r1:SourceClip>
              <r1:SourceClip><r1:SourcePackageID>)" +
         kNullRef + R"(</r1:SourcePackageID></r1:SourceClip>
              <r1:SourceClip><r1:SourcePackageID>)" +
         kFileUmid + R"(</r1:SourcePackageID></r1:SourceClip>
              <r1:SourceClip><r1:SourcePackageID>)" +
         kTapeUmid + R"(</r1:SourcePackageID></r1:SourceClip>
            </r1:ComponentObjects>
          </r1:Sequence></r1:TrackSegment>
        </r1:TimelineTrack>
      </r1:PackageTracks>
    </r1:MaterialPackage>
    <r1:SourcePackage>
      <r1:PackageID>)" +
         kFileUmid + R"(</r1:PackageID>
      <r1:PackageLastModified>2024-04-12T10:15:23.000Z</r1:PackageLastModified>
      <r1:EssenceDescription><r1:)" +
         descriptor + ">" + descriptor_props + "</r1:" + descriptor + R"(></r1:EssenceDescription>
    </r1:SourcePackage>
    <r1:SourcePackage>
      <r1:PackageID>)" +
         kTapeUmid + R"(</r1:PackageID>
      <r1:PackageName>SHOW_A_0412</r1:PackageName>
      <r1:EssenceDescription><r1:TapeDescriptor/></r1:EssenceDescription>
    </r1:SourcePackage>
  </r1:Packages></r1:ContentStorage></r1:ContentStorageObject>
</r1:Preface>)";
}

// Extra properties land beside the coding in the same descriptor, since avid_like pastes the
// result in unchanged.
std::string picture(const std::string& coding, const std::string& extra = "") {
  return "<r1:PictureEssenceCoding>" + coding + "</r1:PictureEssenceCoding>" + extra;
}

TEST(RegXmlReader, ReadsAWholePictureFileDocument) {
  auto md = read(avid_like(picture("urn:smpte:ul:060e2b34.0401010a.04010202.71130000",
                                   "<r1:SampleRate>25/1</r1:SampleRate><r1:StoredWidth>1920</r1:StoredWidth>"
                                   "<r1:StoredHeight>1080</r1:StoredHeight><r1:ComponentDepth>8</r1:ComponentDepth>"
                                   "<r1:EssenceLength>25</r1:EssenceLength>")),
                 5'000'000);
  ASSERT_TRUE(md.ok()) << md.error().display();
  MxfMetadata want;
  // The material package's name comes first, then the tape's, as they appear in the document; the
  // file package between them has no name to add.
  want.package_name = "SHOW_A_0412_10h15m22s-03 / SHOW_A_0412";
  want.operational_pattern = "OP-Atom";
  // 5,000,000 bytes over 25 frames at 25/s: 40 Mbit/s, normalised class 36.
  want.bit_rate = 40'000'000;
  want.codec = "DNxHD 36";
  want.sample_rate = 25.0;
  want.width = 1920;
  want.height = 1080;
  want.component_depth = 8;
  // This is the material package's date, one second earlier than the file package's 10:15:23. The
  // T becomes a space and the closing Z goes.
  want.modified = "2024-04-12 10:15:22.000";
  want.material_package_id = kMaterialUmid;
  // Lists the source packages alone, in document order; the material package has its own field
  // above.
  want.source_package_ids = {kFileUmid, kTapeUmid};
  want.file_package_id = kFileUmid;
  // Trimmed, the null reference dropped, the repeated one kept once.
  want.referenced_package_ids = {kFileUmid, kTapeUmid};
  EXPECT_EQ(*md, want);
}

TEST(RegXmlReader, SoundFileKeepsItsRateApartFromPictureFields) {
  auto md =
      read(avid_like("<r1:SampleRate>48000/1</r1:SampleRate><r1:EssenceLength>3840</r1:EssenceLength>"
                     "<r1:AverageBytesPerSecond>144000</r1:AverageBytesPerSecond>",
                     "WAVEPCMDescriptor"));
  ASSERT_TRUE(md.ok());
  // 144,000 bytes a second times 8. The descriptor's sample rate of 48000 must not show up as
  // sample_rate, which below is expected to stay empty for a sound file along with the other
  // picture fields.
  EXPECT_EQ(md->non_picture_bit_rate, 1'152'000u);
  EXPECT_EQ(md->bit_rate, std::nullopt);
  EXPECT_EQ(md->codec, std::nullopt);
  EXPECT_EQ(md->sample_rate, std::nullopt);
  EXPECT_EQ(md->width, std::nullopt);
  EXPECT_EQ(md->component_depth, std::nullopt);
}

TEST(RegXmlReader, CodecNamingAndRefinement) {
  struct Case {
    const char* name;
    std::string coding;
    std::string props;
    std::optional<std::string> codec;
  };
  const std::string hd = "<r1:StoredWidth>1920</r1:StoredWidth><r1:StoredHeight>1080</r1:StoredHeight>";
  // 18,300,000 bytes a second is 146.4 Mbit/s. The table uses this rate at 29.97 and again at 25
  // frames a second, where it must give class 145 and class 220, so the frame rate has to be taken
  // into account before a class is chosen.
  const std::string ntsc_145 =
      hd + "<r1:SampleRate>30000/1001</r1:SampleRate><r1:AverageBytesPerSecond>18300000</r1:AverageBytesPerSecond>";
  const std::string dnxhd = "urn:smpte:ul:060e2b34.0401010a.04010202.71030000";
  // One label can lead to several names. For DNxHD the rate picks the class and 10 bits add the x,
  // while a rate between classes, such as 80 Mbit/s at 25, leaves the bare family name. For
  // AVC-Intra the stored width decides: 1440 gives 50, 1920 gives 100 and 3840 gives 200. The last
  // rows go through the dictionary, ending with a label it does not hold, which is returned whole.
  const Case cases[] = {
      {"DNxHD 145 at 29.97 and 10 bits", dnxhd, ntsc_145 + "<r1:ComponentDepth>10</r1:ComponentDepth>", "DNxHD 145x"},
      {"DNxHD 145 at 29.97 and 8 bits", dnxhd, ntsc_145 + "<r1:ComponentDepth>8</r1:ComponentDepth>", "DNxHD 145"},
      {"the same rate at 25 is class 220", dnxhd,
       hd + "<r1:SampleRate>25/1</r1:SampleRate><r1:AverageBytesPerSecond>18300000</r1:AverageBytesPerSecond>",
       "DNxHD 220"},
      {"DNxHD between classes stays the family", dnxhd,
       hd + "<r1:SampleRate>25/1</r1:SampleRate><r1:AverageBytesPerSecond>10000000</r1:AverageBytesPerSecond>",
       "DNxHD"},
      {"DNxHD 444", dnxhd,
       hd + "<r1:SampleRate>30000/1001</r1:SampleRate><r1:AverageBytesPerSecond>55000000</r1:AverageBytesPerSecond>",
       "DNxHD 444"},
      {"DNxHD by the material-track estimate, between classes", dnxhd, "<r1:SampleRate>0/0</r1:SampleRate>", "DNxHD"},
      {"DNxHR HQ", "urn:smpte:ul:060e2b34.0401010d.04010202.71260000", "", "DNxHR HQ"},
      {"DNxHR 444", "urn:smpte:ul:060e2b34.0401010d.04010202.71240000", "", "DNxHR 444"},
      {"other DNx family", "urn:smpte:ul:060e2b34.0401010d.04010202.71990000", "", "DNx"},
      {"ProRes 422 Proxy", "urn:smpte:ul:060e2b34.0401010d.04010202.03060100", "", "ProRes 422 Proxy"},
      {"ProRes 4444 XQ", "urn:smpte:ul:060e2b34.0401010d.04010202.03060600", "", "ProRes 4444 XQ"},
      {"AVC-Intra 50 at 1440", "urn:smpte:ul:060e2b34.0401010a.04010202.01323001",
       "<r1:StoredWidth>1440</r1:StoredWidth>", "AVC-Intra 50"},
      {"AVC-Intra 100 at 1920", "urn:smpte:ul:060e2b34.0401010a.04010202.01323001",
       "<r1:StoredWidth>1920</r1:StoredWidth>", "AVC-Intra 100"},
      {"AVC-Intra 200 at 3840", "urn:smpte:ul:060e2b34.0401010a.04010202.01323001",
       "<r1:StoredWidth>3840</r1:StoredWidth>", "AVC-Intra 200"},
      {"long-GOP AVC", "urn:smpte:ul:060e2b34.0401010a.04010202.01316000", "", "AVC"},
      {"MPEG-1 before MPEG-2", "urn:smpte:ul:060e2b34.04010103.04010202.01100000", "", "MPEG-1"},
      {"MPEG-2", "urn:smpte:ul:060e2b34.04010103.04010202.01040200", "", "MPEG-2"},
      {"JPEG 2000", "urn:smpte:ul:060e2b34.04010107.04010202.03010100", "", "JPEG 2000"},
      {"VC-1", "urn:smpte:ul:060e2b34.0401010a.04010202.72000000", "", "VC-1"},
      {"uncompressed", "urn:smpte:ul:060e2b34.0401010a.04010201.7f000000", "", "Uncompressed"},
      {"symbol with a keyword", "urn:smpte:ul:060e2b34.0401010a.04010101.01020300", "", "AVC"},
      {"symbol without a keyword is the symbol", "urn:smpte:ul:060e2b34.04010101.0d010201.20000000", "", "SpecialOP"},
      {"private label named by its symbol", "urn:smpte:ul:060e2b34.04010101.0e040201.02040100", "",
       "AvidPrivateCoding"},
      {"label nobody knows", "urn:smpte:ul:060e2b34.04010101.0e040201.02999999", "",
       "urn:smpte:ul:060e2b34.04010101.0e040201.02999999"},
  };
  for (const auto& c : cases) {
    auto md = read(avid_like(picture(c.coding, c.props)));
    ASSERT_TRUE(md.ok()) << c.name;
    EXPECT_EQ(md->codec, c.codec) << c.name;
  }
}

TEST(RegXmlReader, PictureCompressionWinsOverEssenceCoding) {
  // Each of the two labels would give a codec name by itself, DNxHR HQ and ProRes 422 Proxy, so
  // the result shows which element was used.
  auto md =
      read(avid_like("<r1:PictureCompression>urn:smpte:ul:060e2b34.0401010d.04010202.71260000"
                     "</r1:PictureCompression>" +
                     picture("urn:smpte:ul:060e2b34.0401010d.04010202.03060100")));
  ASSERT_TRUE(md.ok());
  EXPECT_EQ(md->codec, "DNxHR HQ");
}

TEST(RegXmlReader, BitRateSources) {
  struct Case {
    const char* name;
    std::string props;
    std::uint64_t size;
    std::optional<std::uint64_t> bit_rate;
  };
  const std::string coding = picture("urn:smpte:ul:060e2b34.0401010a.04010202.71130000");
  // A stated byte rate comes first, then an estimate from size and duration. 1000 frames at 25/1
  // last 40 s, so 50,000,000 bytes give 10,000,000 bits a second; the material track's single
  // second turns 5,000,000 bytes into 40,000,000. A length of zero ends the search with no rate,
  // while a missing length or a 0/0 rate moves on to the material track. The stated +1000 is
  // accepted and gives 8000, but -5 counts as not stated.
  const Case cases[] = {
      {"estimated from the descriptor's length",
       coding + "<r1:SampleRate>25/1</r1:SampleRate><r1:EssenceLength>1000</r1:EssenceLength>", 50'000'000, 10'000'000},
      // The material track (25 frames at 25/1) decides when the descriptor's rate is 0/0.
      {"0/0 sample rate falls back to the material track",
       coding + "<r1:SampleRate>0/0</r1:SampleRate><r1:EssenceLength>1000</r1:EssenceLength>", 5'000'000, 40'000'000},
      {"no length in the descriptor uses the material track", coding + "<r1:SampleRate>25/1</r1:SampleRate>", 5'000'000,
       40'000'000},
      {"zero length gives no estimate and no fallback",
       coding + "<r1:SampleRate>25/1</r1:SampleRate><r1:EssenceLength>0</r1:EssenceLength>", 5'000'000, std::nullopt},
      {"stated rate wins",
       coding + "<r1:SampleRate>25/1</r1:SampleRate><r1:EssenceLength>1000</r1:EssenceLength>"
                "<r1:AverageBytesPerSecond>+1000</r1:AverageBytesPerSecond>",
       50'000'000, 8000},
      {"unreadable stated rate falls back to the estimate",
       coding + "<r1:SampleRate>25/1</r1:SampleRate><r1:EssenceLength>1000</r1:EssenceLength>"
                "<r1:AverageBytesPerSecond>-5</r1:AverageBytesPerSecond>",
       50'000'000, 10'000'000},
  };
  for (const auto& c : cases) {
    auto md = read(avid_like(c.props), c.size);
    ASSERT_TRUE(md.ok()) << c.name;
    EXPECT_EQ(md->bit_rate, c.bit_rate) << c.name;
    // A picture file's rate must land in one field only, whichever source it came from.
    EXPECT_EQ(md->non_picture_bit_rate, std::nullopt) << c.name;
  }
}

// The bare form has no namespace and no ContentStorageObject around the storage. The first
// argument is a whole OperationalPattern element rather than its text, so an empty string leaves
// the element out altogether.
std::string preface_with(const std::string& op, const std::string& packages) {
  return "<Preface>" + op + "<ContentStorage><Packages>" + packages + "</Packages></ContentStorage></Preface>";
}

TEST(RegXmlReader, OperationalPatternNames) {
  struct Case {
    std::string label;
    const char* name;
  };
  // SpecialOP is known only through the fake dictionary. A similar label without an entry, a label
  // cut short and plain text all end as "Unknown".
  const Case cases[] = {
      {"urn:smpte:ul:060e2b34.04010102.0d010201.10030000", "OP-Atom"},
      {"urn:smpte:ul:060e2b34.04010101.0d010201.01010900", "OP1a"},
      {"urn:smpte:ul:060e2b34.04010101.0d010201.01020900", "OP1b"},
      {"urn:smpte:ul:060e2b34.04010101.0d010201.01030900", "OP1c"},
      {"urn:smpte:ul:060e2b34.04010101.0d010201.01040900", "OP1"},
      {"urn:smpte:ul:060e2b34.04010101.0d010201.20000000", "SpecialOP"},
      {"urn:smpte:ul:060e2b34.04010101.0d010201.02010000", "Unknown"},
      {"urn:smpte:ul:060e2b34.04010101", "Unknown"},
      {"not a label", "Unknown"},
  };
  // A document without any package name fails to read, so even a test about something else needs
  // one.
  const std::string pkg = "<MaterialPackage><PackageName>A</PackageName></MaterialPackage>";
  for (const auto& c : cases) {
    auto md = read(preface_with("<OperationalPattern>" + c.label + "</OperationalPattern>", pkg));
    ASSERT_TRUE(md.ok()) << c.label;
    EXPECT_EQ(md->operational_pattern, c.name) << c.label;
  }
  auto none = read(preface_with("", pkg));
  ASSERT_TRUE(none.ok());
  // An absent element leaves the field empty, which callers can tell from "Unknown" for an element
  // whose label was not recognised.
  EXPECT_EQ(none->operational_pattern, "");
}

TEST(RegXmlReader, PackageNamesAreDistinctInFirstAppearanceOrder) {
  struct Case {
    std::string packages;
    const char* name;
  };
  // Order follows the document and not the kind of package, so a source package standing first
  // gives "B / A". A name of blanks alone is skipped. The last case wraps B in an em space and a
  // no-break space, both of which must be trimmed; its literal is split because B is a hex digit
  // and would join the escape before it.
  const Case cases[] = {
      {"<SourcePackage><PackageName>A</PackageName></SourcePackage>"
       "<SourcePackage><PackageName>A</PackageName></SourcePackage>"
       "<MaterialPackage><PackageName>A</PackageName></MaterialPackage>",
       "A"},
      {"<MaterialPackage><PackageName>A</PackageName></MaterialPackage>"
       "<SourcePackage><PackageName> </PackageName></SourcePackage>"
       "<SourcePackage><PackageName>B</PackageName></SourcePackage>",
       "A / B"},
      {"<SourcePackage><PackageName>\xE2\x80\x83"
       "B\xC2\xA0</PackageName></SourcePackage>"
       "<MaterialPackage><PackageName>A</PackageName></MaterialPackage>",
       "B / A"},
  };
  for (const auto& c : cases) {
    auto md = read(preface_with("", c.packages));
    ASSERT_TRUE(md.ok()) << c.packages;
    EXPECT_EQ(md->package_name, c.name);
  }
}

TEST(RegXmlReader, ListsEveryReferenceAndNameOnceHoweverManyThereAre) {
  // A material package naming 112,000 distinct packages (the first 1,000 twice over, with white
  // space and a null reference between), and 20,000 source packages of which every other repeats
  // a name: each list keeps the first appearance of each text.
  std::string refs;
  std::vector<std::string> want_refs;
  // The repeats carry a leading space and a trailing newline, so they match only once trimmed. The
  // amount matters as well: comparing each of 112,000 texts with all those before it would take
  // over six billion comparisons.
  for (int i = 0; i < 112'000; ++i) {
    want_refs.push_back("urn:smpte:umid:ref." + std::to_string(i));
    refs += "<SourceClip><SourcePackageID>" + want_refs.back() + "</SourcePackageID></SourceClip>";
    if (i < 1'000) refs += "<SourceClip><SourcePackageID> " + want_refs.back() + "\n</SourcePackageID></SourceClip>";
    if (i == 500) refs += "<SourceClip><SourcePackageID>" + std::string(kNullRef) + "</SourcePackageID></SourceClip>";
  }
  std::string sources;
  std::vector<std::string> want_names = {"Main"};
  for (int i = 0; i < 20'000; ++i) {
    // An odd number reuses the name before it: 4 and 5 both give S4. That leaves 10,000 distinct
    // names after Main.
    const std::string name = "S" + std::to_string(i % 2 == 0 ? i : i - 1);
    if (i % 2 == 0) want_names.push_back(name);
    sources += "<SourcePackage><PackageName>" + name + "</PackageName></SourcePackage>";
  }
  auto md = read(preface_with(
      "", "<MaterialPackage><PackageName>Main</PackageName><Tracks>" + refs + "</Tracks></MaterialPackage>" + sources));
  ASSERT_TRUE(md.ok()) << md.error().display();
  EXPECT_EQ(md->referenced_package_ids, want_refs);
  std::string joined;
  for (const auto& n : want_names) joined += (joined.empty() ? "" : " / ") + n;
  EXPECT_EQ(md->package_name, joined);
}

// Hashes that crowd texts together, as texts crafted against the table's hash would.
struct OneHash {
  // With one hash value for everything the hash tells nothing apart, so right answers can come
  // only from comparing the texts themselves.
  std::size_t operator()(std::string_view) const { return 7; }
};
struct FirstByteHash {
  // In the test below every text but the empty one begins with u, so this crowds them almost as
  // badly as a constant. The empty text needs its own value because it has no first byte to read.
  std::size_t operator()(std::string_view s) const { return s.empty() ? 0 : static_cast<unsigned char>(s[0]); }
};

// Records what insert says for each text in turn, where true means it was not seen before. The
// flag is read after the last insertion and overwrites the caller's variable, so the test must
// check it before the next call.
template <class Hash>
std::vector<bool> first_appearances(const std::vector<std::string>& texts, bool& crowded) {
  SeenTexts<Hash> seen;
  std::vector<bool> fresh;
  fresh.reserve(texts.size());
  for (const auto& t : texts) fresh.push_back(seen.insert(t));
  crowded = seen.crowded();
  return fresh;
}

TEST(SeenTexts, TellsFirstAppearancesHoweverTheTextsHash) {
  // 20,000 texts, each of the first 5,000 four times over in a shuffled order, the empty text too.
  std::vector<std::string> texts = {""};
  // 7919 and 5,000 share no factor, so each run of 5,000 numbers reaches each remainder once, in
  // scattered order. For example 1 and 5,001 both give 2919.
  for (int i = 0; i < 20'000; ++i) texts.push_back("urn:smpte:umid:" + std::to_string((i * 7919) % 5'000));
  texts.push_back("");
  std::set<std::string> reference;
  std::vector<bool> want;
  want.reserve(texts.size());
  // An ordered set works by comparison and not by hash, which makes it an independent source for
  // the expected answers.
  for (const auto& t : texts) want.push_back(reference.insert(t).second);

  bool crowded = false;
  EXPECT_EQ(first_appearances<std::hash<std::string_view>>(texts, crowded), want);
  // The flag has to tell the cases apart: an ordinary hash must leave it unset, while the two
  // crowding hashes must raise it and still give the same answers.
  EXPECT_FALSE(crowded);
  EXPECT_EQ(first_appearances<OneHash>(texts, crowded), want);
  EXPECT_TRUE(crowded);
  EXPECT_EQ(first_appearances<FirstByteHash>(texts, crowded), want);
  EXPECT_TRUE(crowded);
}

TEST(RegXmlReader, NestedPackagesReadAsEachPackageWalkedOnItsOwn) {
  // Packages inside packages come only from crafted files; what they give must not depend on how
  // the reader walks them.
  auto mp = [](const std::string& name, const std::string& inside) {
    // The name doubles as the package id, which lets a case tell by material_id which of several
    // packages was taken.
    return "<MaterialPackage><PackageName>" + name + "</PackageName><PackageID>" + name + "</PackageID>" + inside +
           "</MaterialPackage>";
  };
  auto sp = [](const std::string& id, const std::string& inside) {
    // Source packages get no name here, so each case needs a named material package for the
    // document to read at all.
    return "<SourcePackage><PackageID>" + id + "</PackageID>" + inside + "</SourcePackage>";
  };
  auto ref = [](const std::string& id) { return "<SourcePackageID>" + id + "</SourcePackageID>"; };
  auto tc = [](const std::string& start) {
    // The start is pasted as text so that a case can pass one that is not a number. At 25 frames a
    // second, 50 comes out as 00000200, two seconds.
    return "<TimelineTrack><EditRate>25/1</EditRate><Timecode><StartTimecode>" + start +
           "</StartTimecode><FramesPerSecond>25</FramesPerSecond></Timecode></TimelineTrack>";
  };
  const std::string essence = "<EssenceDescription><CDCIDescriptor/></EssenceDescription>";
  const std::string tape = "<EssenceDescription><TapeDescriptor/></EssenceDescription>";
  struct Case {
    const char* name;
    std::string packages;
    std::vector<std::string> refs;
    std::optional<std::string> material_id, file_id, timecode;
  };
  // References are gathered in document order, inner packages included: A gives x, then B inside
  // it y and a repeated x, then z, and C adds w. The material id is that of the last such package
  // to open, even one nested in another. An inner package's essence makes its outer package a file
  // package too, and the later one gives the id. A timecode that cannot be read is passed over for
  // the next one inside the material package.
  const Case cases[] = {
      {"a material package inside another",
       mp("A", ref("x") + mp("B", ref("y") + ref("x")) + ref("z")) + mp("C", ref("w")),
       {"x", "y", "z", "w"},
       "C",
       std::nullopt,
       std::nullopt},
      {"references of a source package inside a material package",
       mp("A", sp("s", ref("y")) + ref("x")),
       {"y", "x"},
       "A",
       std::nullopt,
       std::nullopt},
      {"no references outside material packages", sp("s", ref("y")) + mp("A", ""), {}, "A", std::nullopt, std::nullopt},
      {"essence of an inner source package makes both file packages",
       mp("A", "") + sp("outer", sp("inner", essence)),
       {},
       "A",
       "inner",
       std::nullopt},
      {"essence after an inner tape package",
       mp("A", "") + sp("outer", sp("inner", tape) + essence),
       {},
       "A",
       "outer",
       std::nullopt},
      {"essence only before the package", mp("A", "") + sp("f", essence) + sp("t", tape), {}, "A", "f", std::nullopt},
      {"timecode of a package inside the material package",
       mp("A", tc("bad") + sp("s", tc("50"))),
       {},
       "A",
       std::nullopt,
       "00000200"},
      {"timecode of an inner material package before the outer's own",
       mp("A", mp("B", tc("25")) + tc("75")),
       {},
       "B",
       std::nullopt,
       "00000100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto md = read(preface_with("", c.packages));
    ASSERT_TRUE(md.ok()) << md.error().display();
    EXPECT_EQ(md->referenced_package_ids, c.refs);
    EXPECT_EQ(md->material_package_id, c.material_id);
    EXPECT_EQ(md->file_package_id, c.file_id);
    EXPECT_EQ(md->start_timecode, c.timecode);
  }

  // Sixty material packages each inside the one before, a thousand references apiece: every
  // reference once, in document order.
  std::string nested = "<PackageName>deep</PackageName>";
  std::vector<std::string> want;
  // Built from the inside out: level 59 is wrapped first and level 0 last, so level 0 ends up
  // outermost with its references at the front of the document. Only the innermost package has a
  // name. Walking each package's whole content separately would visit the deepest references sixty
  // times, some 1.8 million visits in all instead of 60,000.
  for (int level = 59; level >= 0; --level) {
    std::string refs;
    for (int i = 0; i < 1'000; ++i) refs += ref("r" + std::to_string(level) + "." + std::to_string(i));
    nested = "<MaterialPackage>" + refs + nested + "</MaterialPackage>";
  }
  // Counts upwards, unlike the loop that built the text, because the outermost level is read
  // first.
  for (int level = 0; level < 60; ++level)
    for (int i = 0; i < 1'000; ++i) want.push_back("r" + std::to_string(level) + "." + std::to_string(i));
  auto deep = read(preface_with("", nested));
  ASSERT_TRUE(deep.ok()) << deep.error().display();
  EXPECT_EQ(deep->referenced_package_ids, want);
}

TEST(RegXmlReader, FilePackageAndModifiedDate) {
  // A later file package replaces the earlier one's id and date; material date wins when present.
  const std::string file_pkg =
      "<SourcePackage><PackageID>F1</PackageID><PackageLastModified>2023-05-01T10:20:30.5Z"
      "</PackageLastModified><EssenceDescription><CDCIDescriptor/></EssenceDescription>"
      "</SourcePackage>";
  // Neither an import descriptor nor an empty description marks a file package. Both packages come
  // after F1, so taking one for a file package would replace its id.
  const std::string import_pkg =
      "<SourcePackage><PackageID>I1</PackageID><EssenceDescription><ImportDescriptor/>"
      "</EssenceDescription></SourcePackage>";
  const std::string empty_desc = "<SourcePackage><PackageID>E1</PackageID><EssenceDescription/></SourcePackage>";
  auto md = read(preface_with(
      "", "<MaterialPackage><PackageName>A</PackageName></MaterialPackage>" + file_pkg + import_pkg + empty_desc));
  ASSERT_TRUE(md.ok());
  EXPECT_EQ(md->file_package_id, "F1");
  // The material package has no date here, so the file package's is used, with its fraction kept
  // as the single digit it was written with.
  EXPECT_EQ(md->modified, "2023-05-01 10:20:30.5");
  EXPECT_EQ(md->source_package_ids, (std::vector<std::string>{"F1", "I1", "E1"}));
  // The material package carries a name but no PackageID, which leaves the field empty rather than
  // making the read fail.
  EXPECT_EQ(md->material_package_id, std::nullopt);

  auto material_date =
      read(preface_with("",
                        "<MaterialPackage><PackageName>A</PackageName><PackageLastModified>2023-05-01T10:20:30ZZ"
                        "</PackageLastModified></MaterialPackage>" +
                            file_pkg));
  ASSERT_TRUE(material_date.ok());
  // The material date wins over the file package's. Both closing Zs are dropped, and a time
  // without a fraction gets .000.
  EXPECT_EQ(material_date->modified, "2023-05-01 10:20:30.000");
}

TEST(RegXmlReader, FailuresOfTheDocument) {
  struct Case {
    const char* name;
    std::string doc;
    std::string starts_with;
  };
  // Only the beginning of each message is fixed. A document type declaration is refused even
  // though the rest of that text would read well, and an empty PackageName counts as a missing
  // one.
  const Case cases[] = {
      {"not UTF-8", "<Preface>\xff</Preface>", "MXF native parse failed: RegXML is not UTF-8: "},
      {"not XML", "<Preface><MaterialPackage></Preface>", "MXF native parse failed: RegXML parse: "},
      {"empty", "", "MXF native parse failed: RegXML parse: "},
      {"document type declaration",
       "<!DOCTYPE Preface [<!ENTITY x \"y\">]><Preface><MaterialPackage><PackageName>A</PackageName>"
       "</MaterialPackage></Preface>",
       "MXF native parse failed: RegXML parse: "},
      {"no package name", preface_with("", "<MaterialPackage><PackageName></PackageName></MaterialPackage>"),
       "Missing required metadata field: PackageName"},
  };
  for (const auto& c : cases) {
    auto md = read(c.doc);
    ASSERT_FALSE(md.ok()) << c.name;
    EXPECT_EQ(md.error().display().rfind(c.starts_with, 0), 0u) << c.name << ": " << md.error().display();
  }
}

TEST(RegXmlReader, FieldReaders) {
  pugi::xml_document doc;
  ASSERT_TRUE(
      doc.load_string("<e><a>  7 </a><a>8</a><b></b><c>+12</c><d>-1</d><f>4294967296</f>"
                      "<x:g xmlns:x='u'>4294967295</x:g><h>\xE2\x80\x83text\xE3\x80\x80</h></e>"));
  // The text above holds one element per rule: a appears twice, f is one more than 32 bits can
  // hold, g is the largest value that fits and carries a prefix, and h is wrapped in an em space
  // and an ideographic space.
  const pugi::xml_node e = doc.document_element();
  EXPECT_EQ(child_text(e, "a"), "7");  // the first child of the name decides
  EXPECT_EQ(child_text(e, "b"), std::nullopt);
  EXPECT_EQ(child_text(e, "missing"), std::nullopt);
  EXPECT_EQ(child_text(e, "h"), "text");  // Unicode white space trimmed
  EXPECT_EQ(parse_u32_field(e, "c"), 12u);
  // A minus sign or a value too large gives no value, not one that has wrapped round or been cut
  // to the limit.
  EXPECT_EQ(parse_u32_field(e, "d"), std::nullopt);
  EXPECT_EQ(parse_u32_field(e, "f"), std::nullopt);
  EXPECT_EQ(parse_u32_field(e, "g"), 4294967295u);  // matched by local name

  // A number without a slash stands for itself, and white space is allowed around both parts. A
  // zero denominator gives no value, so no infinite rate can reach the calculations.
  EXPECT_EQ(parse_rational("25/1"), 25.0);
  EXPECT_DOUBLE_EQ(*parse_rational("30000/1001"), 30000.0 / 1001.0);
  EXPECT_EQ(parse_rational(" 50 "), 50.0);
  EXPECT_EQ(parse_rational(" 24 / 2 "), 12.0);
  EXPECT_EQ(parse_rational("1/0"), std::nullopt);
  EXPECT_EQ(parse_rational("a/1"), std::nullopt);
  EXPECT_EQ(parse_rational(""), std::nullopt);

  // Stricter than the rational reader about white space: a trailing blank is refused, and so is a
  // sign with no digits. A leading plus is fine even at the 64-bit maximum, while one more
  // overflows to no value.
  EXPECT_EQ(parse_u64("+18446744073709551615"), 18446744073709551615u);
  EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_u64("1 "), std::nullopt);
  EXPECT_EQ(parse_u64("+"), std::nullopt);
}

TEST(Timecode, Formatting) {
  // fps is the base the timecode counts in, and rate is the edit rate of the track that holds it.
  // The digits are hours, minutes, seconds and frames, two each unless the hours need more.
  struct Case {
    std::uint64_t frames;
    std::uint64_t fps;
    double rate;
    bool drop;
    const char* digits;
  };
  // Frames are rescaled when the track counts faster than the timecode: 90000 at 50/1 on a base of
  // 25 is 45000 frames, or 30 minutes. A rate of 0 leaves the count alone. Drop-frame skips two
  // labels at base 30, or four at base 60, at each minute except every tenth, so ten minutes hold
  // 18000 - 18 = 17982 frames. The 2265731 case is one frame short of 21 hours, 126 such blocks of
  // 17982.
  const Case cases[] = {
      {90000, 25, 25.0, false, "01000000"},
      {45000ull * 2, 25, 50.0, false, "00300000"},         // a 50/1 track counts edit units: rescaled
      {1224000, 30, 30000.0 / 1001.0, false, "11200000"},  // NTSC counts timecode frames already
      {108000, 30, 30000.0 / 1001.0, false, "01000000"},
      {86400, 24, 24000.0 / 1001.0, false, "01000000"},
      {216000, 60, 60000.0 / 1001.0, false, "01000000"},
      {2265731, 30, 30000.0 / 1001.0, true, "20595929"},  // 20:59:59;29
      {1800, 30, 30000.0 / 1001.0, true, "00010002"},     // minute 1 starts at label 2
      {17982, 30, 30000.0 / 1001.0, true, "00100000"},    // the tenth minute keeps its labels
      {3600, 60, 60000.0 / 1001.0, true, "00010004"},
      {1800, 25, 25.0, true, "00011200"},  // drop-frame only exists at 30 and 60
      {5, 25, 0.0, false, "00000005"},
      {9'000'000, 25, 25.0, false, "100000000"},  // hours beyond 99 take three digits
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_timecode(c.frames, c.fps, c.rate, c.drop), c.digits) << c.frames << " @" << c.fps;
}

// The edit rate belongs to the track and the timecode lies deeper, inside a segment, so the reader
// has to connect the two across levels.
std::string timecode_doc(const std::string& edit_rate, const std::string& timecode_props) {
  return preface_with("", "<MaterialPackage><PackageName>A</PackageName><PackageTracks><TimelineTrack><EditRate>" +
                              edit_rate + "</EditRate><TrackSegment><Timecode>" + timecode_props +
                              "</Timecode></TrackSegment></TimelineTrack></PackageTracks></MaterialPackage>");
}

TEST(Timecode, ReadFromTheMaterialPackageTrack) {
  struct Case {
    std::string rate;
    std::string props;
    std::optional<std::string> digits;
  };
  // A track rate that cannot be read only rules out rescaling, and the timecode still comes
  // through. A base of zero or a negative start gives none, since neither can be turned into
  // digits.
  const Case cases[] = {
      {"25/1", "<StartTimecode>90000</StartTimecode><FramesPerSecond>25</FramesPerSecond>", "01000000"},
      {"50/1", "<StartTimecode>90000</StartTimecode><FramesPerSecond>25</FramesPerSecond>", "00300000"},
      {"30000/1001",
       "<StartTimecode>1224000</StartTimecode><FramesPerSecond>30</FramesPerSecond>"
       "<DropFrame>false</DropFrame>",
       "11200000"},
      {"30000/1001",
       "<StartTimecode>2265731</StartTimecode><FramesPerSecond>30</FramesPerSecond>"
       "<DropFrame>true</DropFrame>",
       "20595929"},
      {"bad", "<StartTimecode>90000</StartTimecode><FramesPerSecond>25</FramesPerSecond>", "01000000"},
      {"25/1", "<StartTimecode>90000</StartTimecode><FramesPerSecond>0</FramesPerSecond>", std::nullopt},
      {"25/1", "<StartTimecode>-1</StartTimecode><FramesPerSecond>25</FramesPerSecond>", std::nullopt},
  };
  for (const auto& c : cases) {
    auto md = read(timecode_doc(c.rate, c.props));
    ASSERT_TRUE(md.ok());
    EXPECT_EQ(md->start_timecode, c.digits) << c.rate << " " << c.props;
  }
}

TEST(Timecode, MaterialPackageFirstThenSourcePackages) {
  const std::string source_tc =
      "<SourcePackage><PackageName>T</PackageName><Tracks><TimelineTrack><EditRate>25/1</EditRate>"
      "<Timecode><StartTimecode>25</StartTimecode><FramesPerSecond>25</FramesPerSecond></Timecode>"
      "</TimelineTrack></Tracks></SourcePackage>";
  // The start "x" is not a number, so this package has a timecode element but yields none. The
  // reader must then go on to the source package, whose 25 frames at base 25 make one second.
  const std::string material_bad_tc =
      "<MaterialPackage><PackageName>A</PackageName><Timecode><StartTimecode>x</StartTimecode>"
      "<FramesPerSecond>25</FramesPerSecond></Timecode></MaterialPackage>";
  auto md = read(preface_with("", material_bad_tc + source_tc));
  ASSERT_TRUE(md.ok());
  EXPECT_EQ(md->start_timecode, "00000100");

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(preface_with("", source_tc).c_str()));
  // The search keeps to packages of the name it is given: the same document yields nothing for
  // material packages and T's timecode for source packages. Trying one kind after the other is
  // therefore up to the caller.
  EXPECT_EQ(find_timecode(doc.document_element(), "MaterialPackage"), std::nullopt);
  EXPECT_EQ(find_timecode(doc.document_element(), "SourcePackage"), "00000100");
}

}  // namespace
}  // namespace zelk::mxf::parser
