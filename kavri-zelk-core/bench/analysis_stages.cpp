// Where the time of an analysis goes, per file: reading the header bytes, converting them to
// RegXML, and reading the RegXML back, averaged over every MXF file below the given folder (each
// file read twice, and the faster pass counted, so the page cache is warm for both).
// Run by scripts/bench-analysis.sh.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include "mxf_regxml/byte_source.hpp"
#include "mxf_regxml/convert.hpp"

#include "mxf/dictionary_internal.hpp"
#include "zelk/pipeline.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The file as the converter sees it, with the time spent reading.
class TimedSource final : public mxf_regxml::ByteSource {
 public:
  // Keeps a reference only, so the inner source must outlive this one.
  explicit TimedSource(mxf_regxml::ByteSource& inner) : inner_(inner) {}
  std::uint64_t size() const override { return inner_.size(); }
  mxf_regxml::Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    const auto start = Clock::now();
    auto r = inner_.read_at(offset, out);
    // The clock runs around the inner call alone, so the converter's own work between reads stays
    // out of the sum.
    read_ += seconds_since(start);
    bytes_ += out.size();
    return r;
  }
  double read_seconds() const { return read_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  mxf_regxml::ByteSource& inner_;
  double read_ = 0;
  std::uint64_t bytes_ = 0;
};

// Sums over all files of one pass, times in seconds; the division by the number of files comes at
// printing.
struct Stages {
  double read = 0, convert = 0, read_back = 0;
  std::uint64_t bytes = 0, regxml = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace zelk::mxf::parser;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const DictionaryOutcome& dict = SHARED_DICT.get();
  if (!dict.ok()) {
    std::fprintf(stderr, "%s\n", dict.error.c_str());
    return 1;
  }
  const LoadedDictionary& loaded = *dict.loaded;
  const auto files = zelk::pipeline::collect_mxf_files(argv[1]);
  Stages best[2];
  for (Stages& pass : best) {
    for (const auto& path : files) {
      std::error_code ec;
      const auto start = Clock::now();
      auto file = mxf_regxml::FileByteSource::open(path, ec);
      if (!file) continue;
      const double opened = seconds_since(start);
      TimedSource source(*file);
      std::string regxml;
      const bool converted = mxf_regxml::convert_header_to_regxml(source, regxml, loaded.metadata).ok();
      const double convert = seconds_since(start);
      pass.read += opened + source.read_seconds();
      pass.convert += convert - opened - source.read_seconds();
      pass.bytes += source.bytes();
      pass.regxml += regxml.size();
      if (!converted) continue;
      const auto back = Clock::now();
      (void)parse_regxml_in_place(regxml, file->size(),
                                  [&loaded](std::string_view urn) { return label_name(loaded, urn); });
      pass.read_back += seconds_since(back);
    }
  }
  const Stages& s =
      best[1].read + best[1].convert + best[1].read_back < best[0].read + best[0].convert + best[0].read_back ? best[1]
                                                                                                              : best[0];
  const double n = files.empty() ? 1.0 : static_cast<double>(files.size());
  std::printf("%zu files, per file: %llu bytes read, %llu bytes of RegXML\n", files.size(),
              static_cast<unsigned long long>(static_cast<double>(s.bytes) / n),
              static_cast<unsigned long long>(static_cast<double>(s.regxml) / n));
  std::printf("%-28s %10s\n", "stage", "us per file");
  std::printf("%-28s %10.1f\n", "read (open and reads)", s.read * 1e6 / n);
  std::printf("%-28s %10.1f\n", "convert to RegXML", s.convert * 1e6 / n);
  std::printf("%-28s %10.1f\n", "read back (RegXML reader)", s.read_back * 1e6 / n);
  std::printf("%-28s %10.1f\n", "total", (s.read + s.convert + s.read_back) * 1e6 / n);
  return 0;
}
