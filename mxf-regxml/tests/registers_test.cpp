// Register import, the labels table and the URN forms of keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support.hpp"
#include "zelk/registers.hpp"

namespace mxf_regxml::test {
namespace {

// The counts are lower bounds, so registers that gain entries still pass. The symbol lookups then
// show which key bytes matter and what an unregistered key gives.
TEST(ImportRegisters, BuildsFromTheEmbeddedRegisters) {
  const MetadataDictionary& dict = dictionary();
  EXPECT_GT(dict.element_count(), 3000u);
  EXPECT_GT(dict.group_count(), 400u);
  EXPECT_GT(dict.type_count(), 400u);
  // Keys as files carry them: byte 6 = 0x53 and another version byte still name the set.
  const Bytes preface_in_file = ul("urn:smpte:ul:060e2b34.02530105.0d010101.01012f00");
  // The lookups take a span of exactly 16 bytes, so the vector behind it must hold at least that
  // many and outlive the call.
  EXPECT_EQ(dict.group_symbol(std::span<const std::uint8_t, 16>(preface_in_file.data(), 16)), "Preface");
  // Here only the eighth byte, 05, is unusual, and the element is still found by the rest of its
  // key.
  const Bytes name_v5 = ul("urn:smpte:ul:060e2b34.01010105.01030302.01000000");
  EXPECT_EQ(dict.element_symbol(std::span<const std::uint8_t, 16>(name_v5.data(), 16)), "PackageName");
  // An unregistered key is no failure: its symbol is the empty string.
  const Bytes unknown = ul("urn:smpte:ul:060e2b34.01010101.0e040101.7f7f7f7f");
  EXPECT_EQ(dict.element_symbol(std::span<const std::uint8_t, 16>(unknown.data(), 16)), "");
}

TEST(ImportRegisters, FailsWithAReason) {
  const std::string_view e = zelk::registers::elements(), g = zelk::registers::groups(), t = zelk::registers::types();
  struct Case {
    const char* name;
    std::vector<std::string_view> texts;
    const char* reason;
  };
  // Texts are taken by position: elements, groups, types. Each case spoils one thing and leaves
  // the other texts good, so the reason must name that defect. An empty Entries element and an
  // absent one give different reasons.
  const Case cases[] = {
      {"too few texts", {e, g}, "got 2"},
      {"not XML", {e, "<GroupsRegister><Entries>", t}, "Groups register is not well-formed XML"},
      {"wrong order", {g, e, t}, "expected <ElementsRegister>"},
      {"no entries", {e, g, "<TypesRegister><Entries/></TypesRegister>"}, "holds no entries"},
      {"no Entries element", {e, g, "<TypesRegister/>"}, "Types register has no Entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = import_registers(c.texts);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
  }
}

TEST(Labels, LookUpRegisterSymbols) {
  struct Case {
    const char* urn;
    std::optional<std::string> symbol;
  };
  // The lookup ignores letter case and the version byte, so 04010102 and 04010101 name the same
  // label. A wrong digit count, other separators or another URN scheme gives nullopt, the same
  // answer as for a well-formed label that isn't registered.
  const Case cases[] = {
      {"urn:smpte:ul:060e2b34.04010102.0d010201.10030000", "MXFOPAtomNTracksNSourceClips"},
      {"URN:SMPTE:UL:060E2B34.04010102.0D010201.10030000", "MXFOPAtomNTracksNSourceClips"},  // any case
      {"urn:smpte:ul:060e2b34.04010101.0d010201.10030000", "MXFOPAtomNTracksNSourceClips"},  // other version
      {"urn:smpte:ul:060e2b34.04010101.01030202.01000000", "PictureEssenceTrack"},
      {"urn:smpte:ul:060e2b34.04010101.0e040201.02040100", std::nullopt},  // Avid's private label
      {"urn:smpte:ul:060e2b34.04010102.0d010201.1003000", std::nullopt},   // a digit short
      {"urn:smpte:ul:060e2b34-04010102-0d010201-10030000", std::nullopt},  // wrong separators
      {"urn:uuid:b3b398a5-1c90-11d4-8053-080036210804", std::nullopt},
      {"OP-Atom", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.urn);
    EXPECT_EQ(labels().lookup(c.urn), c.symbol);
  }
  EXPECT_GT(labels().size(), 3000u);
}

TEST(Labels, FailWithAReason) {
  // The three texts fail at successive stages: parsing, the root element's name, then the count of
  // labels.
  EXPECT_NE(read_labels("<LabelsRegister").error().find("not well-formed"), std::string::npos);
  EXPECT_NE(read_labels("<TypesRegister/>").error().find("expected <LabelsRegister>"), std::string::npos);
  EXPECT_NE(read_labels("<LabelsRegister><Entries/></LabelsRegister>").error().find("no labels"), std::string::npos);
}

TEST(Keys, UrnForms) {
  const auto ul_key = parse_urn("urn:smpte:ul:060e2b34.04010102.0d010201.10030000");
  ASSERT_TRUE(ul_key);
  EXPECT_EQ(ul_urn(*ul_key), "urn:smpte:ul:060e2b34.04010102.0d010201.10030000");
  // The first byte of a label is 06, whose top bit is clear, so auid_urn writes it in stored order
  // as a label.
  EXPECT_EQ(auid_urn(*ul_key), "urn:smpte:ul:060e2b34.04010102.0d010201.10030000");

  // Upper-case digits are accepted on input and written back in lower case.
  const auto uuid_key = parse_urn("urn:uuid:B3B398A5-1C90-11D4-8053-080036210804");
  ASSERT_TRUE(uuid_key);
  EXPECT_EQ(uuid_urn(*uuid_key), "urn:uuid:b3b398a5-1c90-11d4-8053-080036210804");
  // Stored as an AUID, a UUID has its halves swapped; the variant bit tells it from a label.
  Key16 swapped{};
  // Byte 8 of the UUID, 0x80, lands in swapped[0]. Its top bit is set, which no label starting
  // with 06 has, so auid_urn must swap the halves back before printing.
  for (int i = 0; i < 8; ++i) {
    swapped[i] = (*uuid_key)[i + 8];
    swapped[i + 8] = (*uuid_key)[i];
  }
  EXPECT_EQ(auid_urn(swapped), "urn:uuid:b3b398a5-1c90-11d4-8053-080036210804");
}

TEST(ByteSources, FileReadsMatchTheBytesAcrossBufferEdges) {
  // The process id keeps test processes running at the same time off each other's file.
  const auto path = std::filesystem::temp_directory_path() / ("mxf_regxml_source_" + std::to_string(::getpid()));
  Bytes data(30000);
  // i * 7 alone repeats every 256 bytes, which would hide a read misplaced by a multiple of that.
  // The i / 251 term breaks the repeat: bytes 8192 apart differ by 32 or 33.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  {
    // The inner scope closes the stream, so all bytes are in the file before it is opened for
    // reading.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  std::error_code ec;
  auto file = FileByteSource::open(path, ec);
  ASSERT_TRUE(file) << ec.message();
  MemoryByteSource memory(data);
  EXPECT_EQ(file->size(), data.size());
  struct Read {
    std::uint64_t offset;
    std::size_t length;
  };
  // The reads crowd offset 8192: 8180+20 ends at 8200, 8192+1 starts on it, and 100+9000 is longer
  // than 8192 bytes. 29990+10 ends exactly at the file's end, and an empty read is valid even at
  // offset 30000. All go through one source, in this order, with jumps backwards, so state left by
  // one read must not spoil the next.
  const Read reads[] = {{0, 16}, {8180, 20}, {8192, 1}, {100, 9000}, {29990, 10}, {5, 0}, {30000, 0}, {12, 8191}};
  for (const auto& rd : reads) {
    SCOPED_TRACE(std::to_string(rd.offset) + "+" + std::to_string(rd.length));
    Bytes a(rd.length), b(rd.length);
    ASSERT_TRUE(file->read_at(rd.offset, a).ok());
    ASSERT_TRUE(memory.read_at(rd.offset, b).ok());
    EXPECT_EQ(a, b);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), data.begin() + static_cast<std::ptrdiff_t>(rd.offset)));
  }
  for (ByteSource* source : {static_cast<ByteSource*>(&*file), static_cast<ByteSource*>(&memory)}) {
    // From 29990, 11 bytes end at 30001, one past the end.
    Bytes over(11);
    EXPECT_FALSE(source->read_at(29990, over).ok());
    // This offset is 2^64 - 4, and adding 11 wraps round to 7. A bounds check that compared the
    // sum with the size would let it through.
    EXPECT_FALSE(source->read_at(~std::uint64_t{0} - 3, over).ok());
  }
  std::filesystem::remove(path);

  // The path was removed just above, so this open must fail and set ec.
  EXPECT_FALSE(FileByteSource::open(path, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(ByteSources, OpenTakesOnlyARegularFileAndNeverWaitsOnOne) {
  // Opening a FIFO for reading waits for a writer unless told not to: each case would hang here.
  const auto dir = std::filesystem::temp_directory_path() / ("mxf_regxml_open_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Bytes file = mxf_file({preface()});
  {
    std::ofstream out(dir / "clip.mxf", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  ASSERT_EQ(::mkfifo((dir / "fifo.mxf").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "fed.mxf").c_str(), 0600), 0);
  // A writer that holds the FIFO open with a whole MXF file in it: refused all the same.
  const int writer = ::open((dir / "fed.mxf").c_str(), O_RDWR | O_NONBLOCK);
  // On Linux, O_RDWR opens a FIFO at once, whereas O_WRONLY with O_NONBLOCK fails until there is a
  // reader.
  ASSERT_GE(writer, 0);
  // 4096 bytes is PIPE_BUF on Linux: a nonblocking write up to that size goes in whole or not at
  // all, and the empty FIFO has room for it.
  ASSERT_EQ(::write(writer, file.data(), std::min<std::size_t>(file.size(), 4096)),
            static_cast<ssize_t>(std::min<std::size_t>(file.size(), 4096)));
  std::filesystem::create_symlink(dir / "fifo.mxf", dir / "link.mxf");
  std::filesystem::create_directory(dir / "folder.mxf");
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::error_code expected;  // none: it opens
  };
  const Case cases[] = {
      {"regular file", dir / "clip.mxf", {}},
      {"FIFO without a writer", dir / "fifo.mxf", std::make_error_code(std::errc::not_supported)},
      {"FIFO with a writer", dir / "fed.mxf", std::make_error_code(std::errc::not_supported)},
      {"link to a FIFO", dir / "link.mxf", std::make_error_code(std::errc::not_supported)},
      {"character device", "/dev/null", std::make_error_code(std::errc::not_supported)},
      {"folder", dir / "folder.mxf", std::make_error_code(std::errc::is_a_directory)},
  };
  // The writer's descriptor stays open until after this loop, since a FIFO loses its content once
  // its last descriptor is closed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    auto source = FileByteSource::open(c.path, ec);
    // A default error_code is false, so an empty expectation means the source must open, and the
    // next check then also requires ec to be clear.
    EXPECT_EQ(source.has_value(), !c.expected);
    EXPECT_EQ(ec, c.expected) << ec.message();
    if (source) {
      EXPECT_EQ(source->size(), file.size());
    }
  }
  ::close(writer);
  // remove_all deletes the symbolic link itself and does not follow it.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mxf_regxml::test
