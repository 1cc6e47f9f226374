// Headers built byte by byte: damage, hostile structure and the value forms the reader relies on.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support.hpp"

namespace mxf_regxml::test {
namespace {

// Uses uid(2), the storage preface() names, so a file built from both is connected from the root
// down. The packages need not exist in the file.
Bytes content_storage(std::initializer_list<Bytes> packages) {
  return local_set(key::kContentStorage, {{tag::kInstanceUid, uid(2)}, {tag::kPackages, batch(packages)}});
}

// The item order matters to the tests: name, unregistered item, then ID. The ID repeats `n`, so
// package 10 reads as 0a throughout, and the unregistered bytes would show up as 010203 if they
// were ever written.
Bytes material_package(std::uint8_t n, const Bytes& name) {
  return local_set(key::kMaterialPackage, {{tag::kInstanceUid, uid(n)},
                                           {tag::kPackageName, name},
                                           {tag::kUnregistered, Bytes{1, 2, 3}},
                                           {tag::kPackageId, Bytes(32, n)}});
}

// The dark set is stored between the two packages and no batch names it, so the reader has to step
// over it to reach package 11.
Bytes good_file() {
  return mxf_file({preface(), content_storage({uid(10), uid(11)}), material_package(10, utf16(u"First")),
                   local_set(key::kDarkSet, {{tag::kInstanceUid, uid(12)}}), material_package(11, utf16(u"Second"))});
}

TEST(ConvertCrafted, WritesThePrefaceTreeInStoredOrder) {
  auto r = convert_bytes(good_file());
  ASSERT_TRUE(r.ok()) << r.error();
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(r->c_str()));
  // Cutting four characters works only while the root's prefix and colon take four, one more than
  // the "r7:" of the package elements below.
  EXPECT_EQ(std::string_view(doc.document_element().name()).substr(4), "Preface");
  const std::string xml = *r;
  const auto first = xml.find("<r7:PackageName>First</r7:PackageName>");
  const auto second = xml.find("<r7:PackageName>Second</r7:PackageName>");
  ASSERT_NE(first, std::string::npos) << xml;
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  // Name before ID, as stored; the unregistered dynamic tag is left out.
  EXPECT_LT(first, xml.find("<r7:PackageID>urn:smpte:umid:0a0a0a0a.0a0a0a0a.0a0a0a0a.0a0a0a0a.0a0a0a0a.0a0a0a0a."
                            "0a0a0a0a.0a0a0a0a</r7:PackageID>"));
  EXPECT_EQ(xml.find("010203"), std::string::npos);
}

// Compares two runs byte for byte, which would catch output that depends on hash order, addresses
// or state left over from an earlier conversion.
TEST(ConvertCrafted, IsDeterministic) {
  const Bytes file = good_file();
  auto a = convert_bytes(file);
  auto b = convert_bytes(file);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
}

TEST(ConvertCrafted, WhereTheSetsLieInTheHeaderDoesNotChangeTheRegXml) {
  // The header is read in pieces of 128 KiB; dark sets in front push the same tree up to, across
  // and past the end of the first piece, and the end of a later one.
  auto padded = [](std::size_t dark_bytes) {
    std::vector<Bytes> sets = {preface()};
    for (std::size_t left = dark_bytes; left > 0;) {
      const std::size_t n = std::min<std::size_t>(left, 60000);  // an item holds less than 64 KiB
      sets.push_back(local_set(key::kDarkSet, {{tag::kUnregistered, Bytes(n, 7)}}));
      left -= n;
    }
    sets.push_back(content_storage({uid(10), uid(11)}));
    sets.push_back(material_package(10, utf16(u"First")));
    sets.push_back(material_package(11, utf16(u"Second")));
    return mxf_file(sets);
  };
  const auto expected = convert_bytes(padded(0));
  ASSERT_TRUE(expected.ok()) << expected.error();
  const std::size_t piece = std::size_t{128} * 1024;
  for (const std::size_t dark : {piece / 2, piece - 300, piece - 120, piece - 40, piece, 2 * piece - 150, 3 * piece}) {
    SCOPED_TRACE(dark);
    const auto r = convert_bytes(padded(dark));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, *expected);
  }
}

TEST(ConvertCrafted, StringsAreWellFormedUtf8Text) {
  struct Case {
    const char* name;
    Bytes utf16;
    std::string expected;
  };
  // The lone high surrogate is followed by an ordinary A, which must survive and not be swallowed
  // as the missing half. In the odd-sized value the last byte has no partner and is dropped. The
  // expected texts are split after \xbd because A and B are hex digits and would otherwise extend
  // the escape.
  const Case cases[] = {
      {"markup is escaped", utf16(u"a<b>&\"c\""), "a&lt;b&gt;&amp;\"c\""},
      {"stops at a NUL", cat({utf16(u"Name"), Bytes{0, 0}, utf16(u"junk")}), "Name"},
      {"non-ASCII", utf16(u"Kamera \u00e9\u4e2d"), "Kamera \xc3\xa9\xe4\xb8\xad"},
      {"surrogate pair", utf16(u"\U0001F3AC"), "\xf0\x9f\x8e\xac"},
      {"lone surrogate", Bytes{0xd8, 0x00, 0x00, 0x41},
       "\xef\xbf\xbd"
       "A"},
      {"control character", Bytes{0x00, 0x01, 0x00, 0x42},
       "\xef\xbf\xbd"
       "B"},
      {"odd byte count", Bytes{0x00, 0x43, 0x00}, "C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = convert_bytes(mxf_file({preface(), content_storage({uid(10)}), material_package(10, c.utf16)}));
    ASSERT_TRUE(r.ok()) << r.error();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(r->c_str())) << *r;
    // Searches the raw XML, not the parsed document, because parsing would undo the escapes under
    // test.
    EXPECT_NE(r->find("<r7:PackageName>" + c.expected + "</r7:PackageName>"), std::string::npos) << *r;
  }
}

TEST(ConvertCrafted, UnknownOrMissingReferencesAreLeftOut) {
  // The content storage names a package that is not in the file, and one that is a dark set.
  auto r = convert_bytes(
      mxf_file({preface(), content_storage({uid(30), uid(12), uid(10)}),
                local_set(key::kDarkSet, {{tag::kInstanceUid, uid(12)}}), material_package(10, utf16(u"Only"))}));
  ASSERT_TRUE(r.ok()) << r.error();
  // The two unusable references come first in the batch, so finding this name shows that the walk
  // goes on past them.
  EXPECT_NE(r->find("Only"), std::string::npos);
}

TEST(ConvertCrafted, DamagedOrHostileInputFailsWithAReason) {
  const Bytes good = good_file();
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;  // part of the failure text
  };
  Bytes truncated(good.begin(), good.end() - 10);
  Bytes cut_primer = good;
  Bytes ber9 = good;
  Bytes ber_huge = good;
  {
    // Partition pack (16 + 4 + value) then fill (16 + 4 + 7): the primer key follows.
    const std::size_t partition = 20 + (good[17] << 16 | good[18] << 8 | good[19]);
    const std::size_t primer = partition + 27;
    ber9[primer + 16] = 0x89;
    ber_huge[primer + 16] = 0x88;
    ber_huge.insert(ber_huge.begin() + static_cast<std::ptrdiff_t>(primer) + 17, {0xff, 0xff, 0xff, 0xff, 0xff});
    cut_primer[primer + 16 + 4 + 3] = 0x7f;  // the primer's entry count, far beyond its length
  }
  const Bytes cycle = mxf_file(
      {preface(), local_set(key::kContentStorage, {{tag::kInstanceUid, uid(2)}, {tag::kPackages, batch({uid(1)})}})});
  const Bytes self = mxf_file(
      {preface(), local_set(key::kContentStorage, {{tag::kInstanceUid, uid(2)}, {tag::kPackages, batch({uid(2)})}})});
  // A chain of content storages, each holding the next: far deeper than any real header.
  std::vector<Bytes> chain = {preface()};
  for (std::uint8_t i = 2; i < 200; ++i) {
    chain.push_back(
        local_set(key::kContentStorage,
                  {{tag::kInstanceUid, uid(i)}, {tag::kPackages, batch({uid(static_cast<std::uint8_t>(i + 1))})}}));
  }
  const Bytes deep = mxf_file(chain);
  const Bytes long_item =
      mxf_file({preface(), klv(key::kContentStorage, cat({be16(tag::kInstanceUid), be16(400), uid(2)}))});
  // A header byte count that ends five bytes before the last set does.
  const Bytes whole_header = mxf_file({preface(), content_storage({})});
  const std::size_t metadata_at = 20 + (whole_header[17] << 16 | whole_header[18] << 8 | whole_header[19]) + 27;
  const Bytes cut_header = mxf_file({preface(), content_storage({})}, whole_header.size() - metadata_at - 5);
  const std::string text = "This is not MXF. Just some notes about the shoot, saved with the wrong name.";

  const Case cases[] = {
      {"empty", {}, "not an MXF file"},
      {"plain text", Bytes(text.begin(), text.end()), "not an MXF file"},
      {"truncated", truncated, "runs past the end of the file"},
      {"nine-byte BER length", ber9, "BER length of 9 bytes"},
      {"BER length beyond the file", ber_huge, "runs past the end of the file"},
      {"primer count beyond its length", cut_primer, "primer pack declares"},
      {"item longer than its set", long_item, "more than the set holds"},
      {"header byte count past the file", mxf_file({preface()}, 1u << 30), "runs past the end of the file"},
      {"set past the header byte count", cut_header, "runs past the end of the header metadata"},
      {"no Preface", mxf_file({content_storage({})}), "no Preface"},
      {"reference cycle", cycle, "cycle"},
      {"set holding itself", self, "cycle"},
      {"absurd nesting", deep, "nest deeper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = convert_bytes(c.bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
  }
}

TEST(ConvertCrafted, EveryPrefixOfARealHeaderFailsCleanlyOrConverts) {
  // Cutting a real file anywhere inside its header must never crash or read out of bounds.
  const Bytes file = read_bytes(fixtures_dir() / "ffmpeg/NEWS_D_0416_A01.00AB12CD35.mxf");
  // Keeps the prefix iterators below inside the file, as they reach up to offset 8,190.
  ASSERT_GT(file.size(), 8192u);
  // Seven is coprime to the 2, 4, 8 and 16 byte fields, so the 1,171 cuts fall at varied places
  // within them; the first prefix is empty. Each prefix is a vector of its own, so a memory
  // checker can notice a read past its end.
  for (std::size_t n = 0; n < 8192; n += 7) {
    const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    auto r = convert_bytes(prefix);
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

// With 1,000 bytes in front, positions taken from the start of the file instead of from the
// partition pack would miss the sets.
TEST(ConvertCrafted, ARunInBeforeThePartitionIsSkipped) {
  const Bytes file = cat({Bytes(1000, 0x20), good_file()});
  auto r = convert_bytes(file);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE(r->find("First"), std::string::npos);
}

TEST(ConvertCrafted, AByteCountReachingIntoTheNextPartitionEndsTheHeaderThere) {
  // Writers that count the fill before the primer pack too overshoot by that fill (27 bytes here).
  const Bytes exact = good_file();
  // The header byte count mxf_file() would compute itself: everything after the partition pack and
  // the 27-byte fill.
  const std::size_t metadata = exact.size() - 20 - (exact[17] << 16 | exact[18] << 8 | exact[19]) - 27;
  const Bytes body_partition = klv(ul("urn:smpte:ul:060e2b34.02050101.0d010201.01030400"), Bytes(88, 0));
  // The inflated count ends 27 bytes into the body partition, past its key and length and 7 bytes
  // into its value. The reader must therefore stop at that key and not treat the packet as a set
  // cut short.
  Bytes file =
      cat({mxf_file({preface(), content_storage({uid(10), uid(11)}), material_package(10, utf16(u"First")),
                     local_set(key::kDarkSet, {{tag::kInstanceUid, uid(12)}}), material_package(11, utf16(u"Second"))},
                    metadata + 27),
           body_partition});
  auto r = convert_bytes(file);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE(r->find("Second"), std::string::npos);
}

TEST(ConvertCrafted, FailureLeavesTheOutputAsItWas) {
  const Bytes good = good_file();
  const Bytes file(good.begin(), good.end() - 10);
  // Calls the converter directly, because the point is what happens to the caller's string when it
  // fails.
  MemoryByteSource source(file);
  std::string out = "kept";
  EXPECT_FALSE(convert_header_to_regxml(source, out, dictionary()).ok());
  EXPECT_EQ(out, "kept");
}

TEST(ConvertCrafted, HostileSizesFailBeforeTheyTakeTheMemory) {
  // One Preface of 40 items of 65,527 modes: 2.6 MB of header that would write 200 MB of RegXML.
  const Bytes blow_up = enumeration_blow_up(40);
  const Bytes moderate =
      mxf_file({preface({{kChannelStatusMode, channel_status_modes(100)}})}, 0, {channel_status_mode_primer()});
  const Bytes many_sets = registered_sets(262);     // 17 MB
  const Bytes wide_primer = large_primer(950'000);  // 17 MB
  // No value bytes at all, yet each set kept costs its bookkeeping: 5 MB of header.
  const Bytes countless_sets = empty_sets(300'000);
  const Bytes some_empty_sets = empty_sets(1'000);
  // Four header bytes an element: 2 MB of header that the reader would need 50 MB to hold.
  const Bytes countless_items = empty_url_items(500'000);
  const Bytes some_items = empty_url_items(1'000);
  struct Case {
    const char* name;
    const Bytes& bytes;
    const char* outcome;  // part of the failure text, or of the document when it converts
    bool converts;
  };
  const Case cases[] = {
      {"one set writing far past the output cap", blow_up, "the RegXML grows past 16777216 bytes", false},
      {"the same items in moderation", moderate, "ChannelStatusMode_", true},
      {"more than 16 MiB of sets", many_sets, "more than 16 MiB of sets", false},
      {"a primer of more than 16 MiB", wide_primer, "the primer pack is larger than 16 MiB", false},
      {"300,000 empty sets", countless_sets, "more than 16 MiB of sets", false},
      {"1,000 empty sets", some_empty_sets, "Preface>", true},
      {"500,000 empty items", countless_items, "the RegXML grows past 400000 elements", false},
      {"1,000 empty items", some_items, ":URL></r", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = convert_bytes(c.bytes);
    ASSERT_EQ(r.ok(), c.converts) << (r.ok() ? std::string("converted") : std::string(r.error()));
    if (c.converts) {
      EXPECT_NE(r->find(c.outcome), std::string::npos);
    } else {
      EXPECT_NE(r.error().find(c.outcome), std::string::npos) << r.error();
    }
  }
}

// What the converter reads of a file, in bytes.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(ByteSource& inner) : inner_(inner) {}
  std::uint64_t size() const override { return inner_.size(); }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // Counts what is asked for before the read happens, so failed reads count too. Asking for the
    // size costs nothing.
    read_ += out.size();
    return inner_.read_at(offset, out);
  }
  std::uint64_t bytes_read() const { return read_; }

 private:
  // Borrowed, so the wrapped source must outlive this one.
  ByteSource& inner_;
  std::uint64_t read_ = 0;
};

TEST(ConvertCrafted, EveryReferenceOfAPackageIsWrittenInStoredOrder) {
  // The reader lists them; repeats are written as stored.
  auto r = convert_bytes(referencing_package(3'000, 1'000));
  ASSERT_TRUE(r.ok()) << r.error();
  std::size_t count = 0;
  std::size_t at = 0;
  for (std::size_t n = 0; n < 3'000; ++n, ++count) {
    at = r->find(":SourcePackageID>" + package_ref(n % 1'000) + "</r", at);
    if (at == std::string::npos) break;
  }
  EXPECT_EQ(count, 3'000u);
}

TEST(ConvertCrafted, AGigabyteHeaderByteCountCostsOnlyTheBytesThatHoldSets) {
  // A file of 1.1 GB (sparse on disk) whose partition pack claims 1 GiB of header metadata: a few
  // real sets, then zeros or a single essence element that fills the claimed header.
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "mxf-regxml-claimed-header";
  std::filesystem::create_directories(dir);
  for (const bool essence : {false, true}) {
    SCOPED_TRACE(essence ? "an essence element after the sets" : "zeros after the sets");
    const auto path = dir / "claimed.mxf";
    // The claim of 1,073,741,824 bytes stays below the file size of 1,100,000,000, so the check
    // for a header running past the end of the file does not end the test early.
    write_claimed_header_file(path, std::uint64_t{1} << 30, 1'100'000'000, essence);
    std::error_code ec;
    auto file = FileByteSource::open(path, ec);
    ASSERT_TRUE(file) << ec.message();
    CountingSource source(*file);
    std::string out;
    auto r = convert_header_to_regxml(source, out, dictionary());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NE(out.find(">Big<"), std::string::npos);
    // Less than 1 MiB read for 1 GiB claimed: the converter has to pass over the essence by its
    // length and must not scan through the zeros.
    EXPECT_LT(source.bytes_read(), 1u << 20);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mxf_regxml::test
