#pragma once
// Crafted histories and profiles of a given size for the large-input benchmark and tests: a head,
// one item repeated with a separator between, and a tail.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zelk::bench {

// Writes `head`, then `item` (with `separator` between) until the file holds about `size` bytes,
// then `tail`; the file is written a megabyte at a time, never held whole.
inline void write_repeated(const std::filesystem::path& file, const std::string& head, const std::string& item,
                           const std::string& separator, const std::string& tail, std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << head << item;
  std::string chunk;
  while (chunk.size() < (std::size_t{1} << 20)) chunk += separator + item;
  std::size_t written = head.size() + item.size();
  while (written + chunk.size() + tail.size() < size) {
    out << chunk;
    written += chunk.size();
  }
  out << tail;
}

struct CraftedFile {
  const char* name;
  bool profile;  // a profile file, else a folder's rollback.zelk
  std::string head, item, separator, tail;
  std::size_t size;

  void write(const std::filesystem::path& file) const { write_repeated(file, head, item, separator, tail, size); }
};

// Histories of about `history_size` bytes and profiles of about `profile_size` (keep it under the
// profile limit), each of one shape that once cost many times its size to read.
inline std::vector<CraftedFile> crafted_files(std::size_t history_size, std::size_t profile_size) {
  const std::string run = R"({"runs":[{"created_utc":"t","operation":"copy","entries":[)";
  return {
      {"history {\"runs\":[0,0,...]}", false, R"({"runs":[)", "0", ",", "]}", history_size},
      {"history of many top-level members", false, "{", R"("a":[0])", ",", R"(,"runs":[]})", history_size},
      {"history, entries of non-objects", false, run, "[]", ",", "]}]}", history_size},
      {"history, one path of millions of /a", false, run + R"({"original_path":")", "/a", "",
       R"(.mxf","new_path":"/b.mxf","status":"Done"}]}]})", history_size},
      {"history of empty runs", false, R"({"runs":[)", R"({"created_utc":"","entries":[]})", ",", "]}", history_size},
      {"history, one run of bare entries", false, run, R"({"original_path":"","new_path":"","status":"Done"})", ",",
       "]}]}", history_size},
      {"history, a fault after many entries", false, run,
       R"({"original_path":"/media/card/A001C001_220101_R1AB.V1.mxf","new_path":"/media/card/SHOW_C001.mxf",)"
       R"("status":"Done"})",
       ",", "]}]", history_size},
      // A syntax fault at the end of one long string or key, named from the whole text.
      {"history, a control character ending a long string", false, R"({"runs":[{"created_utc":")", "a", "", "\x01\"}]}",
       history_size},
      {"history, a long string cut short", false, R"({"runs":[{"created_utc":")", "\u00e9", "", "", history_size},
      {"history, a long key without its value", false, R"({"runs":[{")", "k", "", R"("}]})", history_size},
      // Numbers no writer makes, refused at the length limit rather than read whole.
      {"history, one long integer", false, R"({"runs":[{"created_utc":"t","entries":[],"x":)", "1", "", "}]}",
       history_size},
      {"history, a long fraction", false, R"({"runs":[{"created_utc":"t","entries":[],"x":1.)", "5", "", "}]}",
       history_size},
      {"profile version of a long number", true, R"({"version":)", "9", "", "}", profile_size},
      {"profile of top-level members", true, "{", R"("a":0)", ",", "}", profile_size},
      {"profile of empty keys", true, "{", R"("":{})", ",", "}", profile_size},
      {"profile of array items", true, "[1,\"S\",[", "0", ",", "]]", profile_size},
      {"profile version of a long text", true, R"({"version":")", "9", "", R"("})", profile_size},
  };
}

}  // namespace zelk::bench
