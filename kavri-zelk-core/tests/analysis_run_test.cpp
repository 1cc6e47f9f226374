/*
 * Runs the path from source folders to parsed metadata against real directory trees and media
 * fixtures. The tests first cover which files a walk collects and in what order, then the check
 * that says why a folder cannot be scanned, then whole analyses with their progress calls, and
 * last the reading of single files. Each test builds its own temporary tree, so they share nothing
 * but the fixtures. Expected paths are compared relative to that tree, since its name differs on
 * each run. Two tests depend on permissions and fork a child with another user id when run as
 * root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "zelk/pipeline.hpp"

namespace zelk::pipeline {
namespace {

namespace fs = std::filesystem;

const fs::path kMedia = ZELK_FIXTURES_DIR;
const fs::path kGoodVideo = kMedia / "ffmpeg/DOC_C_0415_09hV01.1C2D3E4F.mxf";
const fs::path kGoodAudio = kMedia / "ffmpeg/DOC_C_0415_09hA01.1C2D3E50.mxf";
const fs::path kTruncated = kMedia / "bad/TRUNCATED_V01.0BADF00D.mxf";

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string, which holds the
    // real directory name afterwards.
    std::string pattern = (fs::temp_directory_path() / "zelk-analysis-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // Removal needs write and search permission on the root, so the owner's rights are added back
    // first. Only the root is treated: a test that closes a subfolder must open it again itself.
    // Errors go to ec because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // The default content is no MXF at all, which is enough for the tests that only collect names.
  fs::path touch(const fs::path& relative, const std::string& content = "x") const {
    fs::path p = path_ / relative;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  fs::path copy(const fs::path& from, const fs::path& relative) const {
    fs::path p = path_ / relative;
    fs::create_directories(p.parent_path());
    // Without copy options this throws when the target already exists, so a name used twice in one
    // tree is noticed.
    fs::copy_file(from, p);
    return p;
  }

 private:
  fs::path path_;
};

// Works on the text of the paths alone. Links are not resolved, so the result shows by which path
// a file was reached.
std::vector<std::string> relative(const std::vector<fs::path>& paths, const fs::path& base) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(p.lexically_relative(base).string());
  return out;
}

using Strings = std::vector<std::string>;

TEST(CollectMxfFiles, KeepsMxfInAnyCaseSortedByComponents) {
  TempDir dir;
  dir.touch("clip.MXF");
  dir.touch("clip2.Mxf");
  dir.touch("notes.txt");
  // Neither ".mxf" nor "mxf" has an extension for std::filesystem, so both are missing from the
  // expected list.
  dir.touch(".mxf");
  dir.touch("mxf");
  // As plain strings "a-b/x.mxf" would come before "a/z.mxf", because '-' sorts below '/'.
  // Compared component by component, "a" comes before "a-b", and that is the order expected.
  dir.touch("a-b/x.mxf");
  dir.touch("a/b/x.mxf");
  dir.touch("a/z.mxf");
  // The byte 0xff is not valid UTF-8, and the file must still be collected with its name
  // unchanged.
  dir.touch("odd\xff.mXf");
  fs::create_directories(dir.path() / "folder.mxf");  // a directory is no file, whatever its name
  EXPECT_EQ(relative(collect_mxf_files(dir.path()), dir.path()),
            (Strings{"a/b/x.mxf", "a/z.mxf", "a-b/x.mxf", "clip.MXF", "clip2.Mxf", "odd\xff.mXf"}));
}

TEST(CollectMxfFiles, RootItselfIsTheFirstEntry) {
  TempDir dir;
  const fs::path file = dir.touch("one_V01.mxf");
  // A root that is a file is returned as it is, but the extension still counts: "one.txt" gives an
  // empty list, and so does a missing root, without an error.
  EXPECT_EQ(collect_mxf_files(file), (std::vector<fs::path>{file}));
  EXPECT_TRUE(collect_mxf_files(dir.touch("one.txt")).empty());
  EXPECT_TRUE(collect_mxf_files(dir.path() / "missing").empty());
  // A link given as the root is followed, and its own path is kept.
  fs::create_directory_symlink(dir.path(), dir.path() / "via-link");
  EXPECT_EQ(relative(collect_mxf_files(dir.path() / "via-link"), dir.path()), (Strings{"via-link/one_V01.mxf"}));
}

TEST(CollectMxfFiles, FollowsLinksAndStopsAtLoops) {
  TempDir outside;
  const fs::path elsewhere = outside.touch("elsewhere_V01.mxf");
  outside.touch("shared/s.mxf");
  TempDir dir;
  dir.touch("top/a.mxf");
  fs::create_symlink(elsewhere, dir.path() / "top/link_V01.mxf");
  // The target does not exist, so this entry must be left out although its name ends in ".mxf".
  fs::create_symlink(dir.path() / "top/nothing.mxf", dir.path() / "top/broken.mxf");
  fs::create_directory_symlink(dir.path(), dir.path() / "top/loop");                   // back to an ancestor
  fs::create_directory_symlink(outside.path() / "shared", dir.path() / "top/shared");  // not a loop
  EXPECT_EQ(relative(collect_mxf_files(dir.path()), dir.path()),
            (Strings{"top/a.mxf", "top/link_V01.mxf", "top/shared/s.mxf"}));
}

// Each directory is listed once, under the first of its paths in sorted order; files, links to
// files included, are listed once per entry.
TEST(CollectMxfFiles, WalksEachFolderOnceWhateverLinksLeadToIt) {
  struct Link {
    const char* at;
    const char* to;  // relative to the tree
  };
  // In the first case eight different paths lead from d0 to d3, two choices at each of three
  // steps. The clip is expected once, under the first of them in sorted order, a/a/a.
  const struct Case {
    const char* name;
    const char* root;  // the walk starts here
    std::vector<const char*> files;
    std::vector<Link> links;
    Strings listed;
  } cases[] = {
      {"a chain of folders each linking twice to the next",
       "d0",
       {"d3/clip_V01.mxf"},
       {{"d0/a", "d1"}, {"d0/b", "d1"}, {"d1/a", "d2"}, {"d1/b", "d2"}, {"d2/a", "d3"}, {"d2/b", "d3"}},
       {"d0/a/a/a/clip_V01.mxf"}},
      {"a folder linked from its sibling",
       "card",
       {"card/A/clip_V01.mxf"},
       {{"card/B", "card/A"}},
       {"card/A/clip_V01.mxf"}},
      {"a link that sorts before the folder it names",
       "card",
       {"card/Z/clip_V01.mxf"},
       {{"card/A", "card/Z"}},
       {"card/A/clip_V01.mxf"}},
      {"two links to one file",
       "card",
       {"card/clip_V01.mxf"},
       {{"card/one_V01.mxf", "card/clip_V01.mxf"}, {"card/two_V01.mxf", "card/clip_V01.mxf"}},
       {"card/clip_V01.mxf", "card/one_V01.mxf", "card/two_V01.mxf"}},
      {"links back up the tree",
       "card",
       {"card/sub/clip_V01.mxf"},
       {{"card/sub/up", "card"}, {"card/sub/self", "card/sub"}},
       {"card/sub/clip_V01.mxf"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Files come first, so that the directories holding them exist when the links are made.
    for (const char* f : c.files) dir.touch(f);
    for (const auto& l : c.links) {
      fs::create_directories((dir.path() / l.at).parent_path());
      // In the chain case d1 does not exist yet when d0/a is linked to it, so the second branch is
      // taken. On POSIX both calls make the same kind of link, and it works once d1 is created for
      // its own links.
      if (fs::is_directory(dir.path() / l.to))
        fs::create_directory_symlink(dir.path() / l.to, dir.path() / l.at);
      else
        fs::create_symlink(dir.path() / l.to, dir.path() / l.at);
    }
    EXPECT_EQ(relative(collect_mxf_files(dir.path() / c.root), dir.path()), c.listed) << c.name;
  }
}

TEST(CollectMxfFiles, SkipsUnreadableFolders) {
  TempDir dir;
  dir.touch("open/a.mxf");
  dir.touch("closed/b.mxf");
  // mkdtemp makes a directory only its owner can enter. The child running under another user id
  // needs read and search permission here and on "open", or it would find nothing at all.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.path() / "open", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.path() / "closed", fs::perms::none);
  const Strings expected{"open/a.mxf"};
  if (::geteuid() != 0) {
    EXPECT_EQ(relative(collect_mxf_files(dir.path()), dir.path()), expected);
  } else {
    // Permissions do not bind root: scan as an unprivileged user in a child process.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      // The group is changed first, because a process that has given up root may no longer change
      // it.
      const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
      // A failed assertion in the child would not reach the parent, so the verdict travels as the
      // exit status. The child must leave through _exit: a normal return would run the TempDir
      // destructor and delete the tree the parent still uses.
      const bool same = dropped && relative(collect_mxf_files(dir.path()), dir.path()) == expected;
      ::_exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED comes first because a child killed by a signal has no exit status to read.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The folder must be readable again before TempDir can remove what is in it.
  fs::permissions(dir.path() / "closed", fs::perms::owner_all);
}

// A mistyped path, or a folder the user may not look into, is said before any scan.
TEST(CheckSourceFolder, SaysWhyAFolderCannotBeScanned) {
  TempDir dir;
  dir.touch("card/a_V01.mxf");
  const fs::path empty = dir.path() / "empty";
  fs::create_directories(empty);
  const fs::path file = dir.touch("notes.txt");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  // A link to itself can never be resolved, which gives a different system error from the dangling
  // link: "cannot be read" instead of "not found".
  fs::create_symlink(dir.path() / "loop", dir.path() / "loop");
  const std::string d = dir.path().string();
  struct Case {
    const char* name;
    fs::path folder;
    std::string error;  // empty: it can be scanned
  };
  // A folder without media and a file that is not MXF both pass, as the check only asks whether a
  // scan can start. A path below a file counts as not found, like one below a missing folder. The
  // error numbers in the texts are those of Linux.
  const Case cases[] = {
      {"a folder of media", dir.path() / "card", ""},
      {"an empty folder", empty, ""},
      {"one MXF file", dir.path() / "card/a_V01.mxf", ""},
      {"any other file", file, ""},
      {"mistyped", dir.path() / "crad", "folder not found: " + d + "/crad"},
      {"below a folder that is not there", dir.path() / "gone/reel", "folder not found: " + d + "/gone/reel"},
      {"below a file", file / "reel", "folder not found: " + d + "/notes.txt/reel"},
      {"a dangling link", dir.path() / "dangling", "folder not found: " + d + "/dangling"},
      {"a link to itself", dir.path() / "loop",
       "folder cannot be read: " + d + "/loop: Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_source_folder(c.folder);
    // Success is mapped to an empty text, so one comparison covers both outcomes and a failure
    // prints the message received.
    EXPECT_EQ(checked.ok() ? std::string() : checked.error().display(), c.error);
  }

  // A folder the user may not list; permissions do not bind root, so asked as another user.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.path() / "card", fs::perms::none);
  const std::string closed = "folder cannot be read: " + d + "/card: Permission denied (os error 13)";
  // The same lambda runs in this process or in the child, so both branches test the same call. It
  // has to run after the child has changed its user.
  auto closed_text = [&] {
    auto checked = check_source_folder(dir.path() / "card");
    return checked.ok() ? std::string() : checked.error().display();
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(closed_text(), closed);
  } else {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
      ::_exit(dropped && closed_text() == closed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  fs::permissions(dir.path() / "card", fs::perms::owner_all);
}

struct Recorder {
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  void operator()(std::size_t done, std::size_t total) { calls.emplace_back(done, total); }
};

TEST(Analyze, EmptyFolderCallsNoProgress) {
  TempDir dir;
  Recorder progress;
  // The missing folder adds no entry to the failures: only files that were found and could not be
  // read belong there.
  auto analysis = analyze({dir.path(), dir.path() / "missing"}, progress);
  EXPECT_TRUE(analysis.files.empty());
  EXPECT_TRUE(analysis.failures.empty());
  EXPECT_TRUE(progress.calls.empty());
}

TEST(Analyze, ReportsEveryFileAndKeepsFailuresApart) {
  TempDir dir;
  dir.copy(kGoodAudio, "1_A01.mxf");
  // The damaged file sorts between the two good ones, so the test also shows that the analysis
  // goes on after a failure.
  const fs::path damaged = dir.copy(kTruncated, "2_V01.mxf");
  dir.copy(kGoodVideo, "3_V01.mxf");
  Recorder progress;
  // The lambda refers to the recorder, so the calls end up in it even if the callable itself is
  // copied.
  auto analysis = analyze({dir.path()}, [&](std::size_t done, std::size_t total) { progress(done, total); });
  // The failed file counts as done too: the second call is {2, 3}, and the last one reaches the
  // total.
  EXPECT_EQ(progress.calls, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
  ASSERT_EQ(analysis.files.size(), 2u);
  EXPECT_EQ(analysis.files[0].file_name, "1_A01.mxf");
  EXPECT_EQ(analysis.files[1].file_name, "3_V01.mxf");
  ASSERT_EQ(analysis.failures.size(), 1u);
  EXPECT_EQ(analysis.failures[0].first, damaged);
  // Only the start of the message is compared; rfind with position 0 matches nowhere else.
  EXPECT_EQ(analysis.failures[0].second.rfind("MXF native parse failed: MXF to RegXML conversion: ", 0), 0u)
      << analysis.failures[0].second;
}

TEST(Analyze, FoldersKeepTheirGivenOrderAndOverlapsAreReadTwice) {
  TempDir dir;
  dir.copy(kGoodAudio, "b/x_A01.mxf");
  dir.copy(kGoodVideo, "a/y_V01.mxf");
  Recorder progress;
  auto analysis = analyze({dir.path() / "b", dir.path() / "a", dir.path()}, progress);
  std::vector<fs::path> order;
  for (const auto& f : analysis.files) order.push_back(f.path);
  // "b" was given before "a" and stays first. The third folder contains both and is sorted within
  // itself, so its files follow as a, then b. That makes two files read twice, hence the total of
  // 4.
  EXPECT_EQ(relative(order, dir.path()), (Strings{"b/x_A01.mxf", "a/y_V01.mxf", "a/y_V01.mxf", "b/x_A01.mxf"}));
  EXPECT_EQ(progress.calls.back(), (std::pair<std::size_t, std::size_t>{4, 4}));
}

TEST(ExtractMetadata, FailuresNameTheirStep) {
  TempDir dir;
  struct Case {
    const char* name;
    fs::path path;
    std::string text;  // the whole display text, or its start when it ends in ": "
  };
  const Case cases[] = {
      {"missing file", dir.path() / "gone_V01.mxf", "IO error: No such file or directory (os error 2)"},
      {"text file", dir.touch("notes_V01.mxf", "not MXF at all\n"),
       "MXF native parse failed: MXF to RegXML conversion: "},
      // 256 kB of header whose one set would write 20 MB of RegXML: stopped at its cap, as written.
      {"RegXML past its cap",
       dir.copy(fs::path(ZELK_SOURCE_DIR) / "mxf-regxml/tests/corpus/enumeration-growth-in-one-set", "grow_V01.mxf"),
       "MXF native parse failed: MXF to RegXML conversion: the RegXML grows past 9444416 bytes"},
      {"no track letter", dir.copy(kGoodAudio, "Clip.mxf"),
       "Failed to parse metadata: Cannot parse track info from filename: Clip.mxf"},
      {"name not UTF-8", dir.copy(kGoodAudio, "clip\xff_A01.mxf"), "Failed to parse metadata: Invalid filename"},
  };
  for (const auto& c : cases) {
    auto file = mxf::parser::extract_metadata_native(c.path);
    // The error may only be read from a failed result, so an unexpected success ends the test
    // here.
    ASSERT_FALSE(file.ok()) << c.name;
    const std::string text = file.error().display();
    // An expected text ending in ": " stands for a message whose rest comes from the converter, so
    // only its start is compared.
    if (c.text.ends_with(": "))
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.name << ": " << text;
    else
      EXPECT_EQ(text, c.text) << c.name;
  }
}

TEST(ExtractMetadata, FailedDictionaryFailsEveryFileButSizeComesFirst) {
  // There is no dictionary, only the reason it could not be loaded, and that reason must appear in
  // the error of a file that is otherwise good.
  const mxf::parser::DictionaryOutcome failed{nullptr, "loading SMPTE labels: broken"};
  auto good = mxf::parser::extract_metadata_native(kGoodVideo, failed);
  ASSERT_FALSE(good.ok());
  EXPECT_EQ(good.error().display(), "MXF native parse failed: loading SMPTE labels: broken");
  // With both the file and the dictionary missing, the file's own error wins, so a missing file is
  // not blamed on the dictionary.
  auto missing = mxf::parser::extract_metadata_native(kMedia / "no-such_V01.mxf", failed);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "IO error: No such file or directory (os error 2)");
}

TEST(ExtractMetadata, LinkKeepsItsOwnPathAndName) {
  TempDir dir;
  // The link is named V02 while its target is named V01, so the track number shows which of the
  // two names was parsed.
  fs::create_symlink(kGoodVideo, dir.path() / "LINK_V02.mxf");
  auto file = mxf::parser::extract_metadata_native(dir.path() / "LINK_V02.mxf");
  ASSERT_TRUE(file.ok()) << file.error().display();
  EXPECT_EQ(file->path, dir.path() / "LINK_V02.mxf");
  EXPECT_EQ(file->file_name, "LINK_V02.mxf");
  EXPECT_EQ(file->track.number, 2);
  // The target's name carries the part "1C2D3E4F" and the link's does not, so no id may be found.
  EXPECT_EQ(file->track.file_id, std::nullopt);
  // This text is in neither name, so it shows that the content was read through the link.
  EXPECT_EQ(file->metadata.package_name, "DOC_C_0415_09h59m50s-01 / C0415");
}

}  // namespace
}  // namespace zelk::pipeline
