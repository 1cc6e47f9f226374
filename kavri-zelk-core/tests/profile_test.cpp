/*
 * Checks a ProjectProfile on its way to and from a JSON file: the exact bytes written, how an
 * existing target is replaced, which texts are accepted or refused, and what kind of error each
 * failure carries. The tests share two inputs, a fixed profile with awkward characters and a
 * compact settings text that is spliced into hand-written JSON. Files are written only below a
 * temporary folder that each test makes for itself, so the tests do not depend on their order.
 * Expected errors are compared as whole texts, so a changed word or column in a message fails
 * here.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "store_support.hpp"
#include "zelk/json.hpp"
#include "zelk/profile.hpp"

namespace zelk::profile {
namespace {

using memory::ProjectSettings;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The reference files are only read. Output goes to the temporary folder under the same file name,
// so a failing test cannot overwrite what it is compared with.
const fs::path kData = fs::path(ZELK_SOURCE_DIR) / "kavri-zelk-core/tests/data";

// The name holds a two-byte UTF-8 letter, quotes and a slash, so saving it exercises escaping and
// raw non-ASCII text together. Many tests compare against a fresh call, so it has to return equal
// profiles every time.
ProjectProfile learned() { return {1, "Caf\xC3\xA9 \"Nord\" / S2", testing::learned_settings()}; }

// Compact text of value-initialised settings, which is why the accepted forms expect a profile
// with {} as its settings. Callers rely on it being one JSON object that ends in its closing
// brace: one case cuts off that last character to append another member.
std::string settings_text() { return *json::dump(memory::to_json(ProjectSettings{}), json::Style::Compact); }

TEST(ProjectProfileFile, SavedBytesMatchTheReferenceFiles) {
  TempDir dir;
  const struct {
    ProjectProfile profile;
    const char* reference;
  } cases[] = {
      {{1, "_default", ProjectSettings::defaults()}, "default.zelkprofile.json"},
      {learned(), "learned.zelkprofile.json"},
  };
  for (const auto& c : cases) {
    const fs::path out = dir / c.reference;
    ASSERT_TRUE(c.profile.save(out).ok()) << c.reference;
    // The saved file and to_json are both held against the same bytes, so save may add nothing of
    // its own, not even a final newline that to_json lacks.
    const std::string expected = read_file(kData / c.reference);
    EXPECT_EQ(read_file(out), expected) << c.reference;
    EXPECT_EQ(*c.profile.to_json(), expected) << c.reference;

    // Loads the reference and not the file just saved, so reading is checked independently of
    // writing.
    auto loaded = ProjectProfile::load(kData / c.reference);
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();
    EXPECT_EQ(*loaded, c.profile) << c.reference;
  }
}

// Only the characters that cannot be part of one file name turn into '_', one for one; dots and
// spaces stay. "../../etc/Show" has three slashes and so gets three underscores.
TEST(ProjectProfileFile, SuggestedNameStaysOneFileName) {
  EXPECT_EQ(suggested_file_name("_default"), "_default.zelkprofile.json");
  EXPECT_EQ(suggested_file_name("Show S2"), "Show S2.zelkprofile.json");
  // A name from an imported profile must not lead the save dialog into another folder.
  EXPECT_EQ(suggested_file_name("../../etc/Show"), ".._.._etc_Show.zelkprofile.json");
  // The explicit length 3 is needed: built from the literal alone, the string would stop at the
  // NUL and hold just "a".
  EXPECT_EQ(suggested_file_name(std::string("a\0b", 3)), "a_b.zelkprofile.json");
}

TEST(ProjectProfileFile, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "show.zelkprofile.json";
  // The filler makes leftovers visible: if a shorter text were written over it without truncating,
  // a tail of x would remain and the comparison below would fail.
  write_file(target, std::string(10000, 'x'));
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(learned().save(target).ok());
  EXPECT_EQ(read_file(target), *learned().to_json());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // A file newly created in the target's place would get its mode from the process defaults, so
  // this shows that the old file's permission bits are carried over.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Through a link the linked file is replaced and the link stays.
  const fs::path real = dir / "real.json";
  write_file(real, "old");
  fs::create_symlink(real, dir / "link.json");
  ASSERT_TRUE(learned().save(dir / "link.json").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  EXPECT_EQ(read_file(real), *learned().to_json());

  // A target that cannot be replaced: the error is an IO error, the target is left as it was and
  // the folder holds nothing new.
  fs::create_directory(dir / "taken");
  // The file inside gives the folder content that can be checked afterwards, so a save that
  // removed or emptied the folder would be noticed.
  write_file(dir / "taken/keep", "k");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink(dir / "fifo", dir / "fifo-link");
  // The messages name the path as the caller gave it: for fifo-link that is the link, not the FIFO
  // behind it. The last case also shows that save does not create a missing parent folder.
  const struct {
    fs::path path;
    std::string display;
  } failures[] = {
      {dir / "taken", "IO error: " + (dir / "taken").string() + " is not a regular file"},
      {dir / "fifo", "IO error: " + (dir / "fifo").string() + " is not a regular file"},
      {dir / "fifo-link", "IO error: " + (dir / "fifo-link").string() + " is not a regular file"},
      {dir / "missing/show.zelkprofile.json", "IO error: No such file or directory (os error 2)"},
  };
  for (const auto& f : failures) {
    auto saved = learned().save(f.path);
    ASSERT_FALSE(saved.ok()) << f.path;
    EXPECT_EQ(saved.error().kind(), Error::Kind::Io);
    EXPECT_EQ(saved.error().display(), f.display);
  }
  // Directory iteration has no defined order, hence the sort. The list is complete: a leftover
  // temporary file or a newly made "missing" folder would appear as an extra name.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fifo", "fifo-link", "link.json", "real.json", "show.zelkprofile.json",
                                             "taken"}));
  EXPECT_EQ(read_file(dir / "taken/keep"), "k");
  // symlink_status does not follow links. With plain status, fifo-link would be reported as the
  // FIFO it points to and the next check could not tell whether the link survived.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "fifo")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "fifo-link")));
}

// A writable file in a folder the user may not write to gets the new text in place. Run as an
// ordinary user in a child process, since the superuser may write anywhere.
TEST(ProjectProfileFile, SaveWritesInPlaceInAFolderThatCannotTakeANewFile) {
  TempDir dir;
  const fs::path folder = dir / "shared";
  fs::create_directory(folder);
  const fs::path target = folder / "show.zelkprofile.json";
  // Three modes set the scene: the file is writable by everyone, the outer folder can be entered
  // by the other user, and the inner folder can be entered but takes no new entries. Renaming a
  // temporary file into place is therefore impossible.
  write_file(target, std::string(10000, 'x'));
  ::chmod(target.c_str(), 0666);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(folder.c_str(), 0555);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code, because a failed expectation recorded here would stay
  // in the child's memory. It leaves by _exit so that no destructor runs, and the temporary folder
  // still belongs to the parent.
  if (child == 0) {
    // The group has to be changed first: once the user id is dropped, the process may no longer
    // change its group. When the tests already run as an ordinary user, nothing is switched.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    if (::access(folder.c_str(), W_OK) == 0) ::_exit(4);  // the folder must really be closed
    auto saved = learned().save(target);
    if (!saved.ok()) ::_exit(1);
    auto back = ProjectProfile::load(target);
    ::_exit(back.ok() && *back == learned() ? 0 : 2);
  }
  int status = 0;
  // The parent waits before it opens the folder again, otherwise the child could find it writable
  // and exit with 4. Write permission is then restored so that the folder's content can be
  // removed.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: save failed, 2: read back differs, 3/4: no closed folder";
  EXPECT_EQ(read_file(target), *learned().to_json());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(ProjectProfileFile, TextThatCannotBeWrittenTouchesNoFile) {
  TempDir dir;
  const fs::path target = dir / "p.zelkprofile.json";
  write_file(target, "previous");
  ProjectProfile bad = learned();
  // A lone 0xE9 byte starts a multi-byte sequence in UTF-8 that never follows, so the name cannot
  // be written as JSON text.
  bad.project = "Caf\xE9";
  auto text = bad.to_json();
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind(), Error::Kind::Json);
  // The text has to be produced before the target is opened. Opening first would truncate the
  // file, and "previous" would be lost although the save failed.
  auto saved = bad.save(target);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), text.error());
  EXPECT_EQ(read_file(target), "previous");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ProjectProfileFile, AcceptedForms) {
  const std::string s = settings_text();
  const ProjectProfile plain{1, "S", {}};
  std::string numbers = "0";
  // Gives 100001 numbers in all, the leading 0 and 100000 ones.
  for (int i = 0; i < 100000; ++i) numbers += ",1";
  // The nesting case sits exactly on the limit: the outer object is level 1 and the 126 arrays
  // reach level 127. One level more is refused in RefusedProfiles.
  const struct {
    const char* name;
    std::string text;
    ProjectProfile profile;
  } cases[] = {
      {"object", R"({"version":1,"project":"S","settings":)" + s + "}", plain},
      {"version 0", R"({"version":0,"project":"S","settings":)" + s + "}", {0, "S", {}}},
      {"members in another order, a comment skipped",
       R"({"comment":{"any":[1,2]},"settings":)" + s + R"(,"project":"S","version":1})", plain},
      {"array form", R"([1,"S",)" + s + "]", plain},
      {"white space around",
       " \n\t"
       R"({"version":1,"project":"S","settings":)" +
           s + "}\n\n",
       plain},
      {"name kept as given", R"({"version":1,"project":"  S  ","settings":)" + s + "}", {1, "  S  ", {}}},
      // Skipped members are only checked, never built, whatever they hold.
      {"a skipped member of many numbers",
       R"({"numbers":[)" + numbers + R"(],"version":1,"project":"S","settings":)" + s + "}", plain},
      {"a skipped member nested to the limit",
       R"({"deep":)" + std::string(126, '[') + std::string(126, ']') + R"(,"version":1,"project":"S","settings":)" + s +
           "}",
       plain},
      {"a skipped member inside settings",
       R"({"version":1,"project":"S","settings":)" + s.substr(0, s.size() - 1) + R"(,"later":{"x":[[],{}]}}})", plain},
  };
  for (const auto& c : cases) {
    auto profile = ProjectProfile::from_json(c.text);
    ASSERT_TRUE(profile.ok()) << c.name << ": " << profile.error().display();
    EXPECT_EQ(*profile, c.profile) << c.name;
  }
}

// Each text marks with '@' the place a positioned message points at; the mark is removed before reading.
TEST(ProjectProfileFile, RefusedProfiles) {
  const std::string s = settings_text();
  // Brackets that follow the refused one. The error must still point at level 128, so the reader
  // has to stop there and not descend first.
  const std::string deep(10000, '[');
  struct Case {
    const char* name;
    std::string text;
    Error::Kind kind;
    std::string message;  // " at line 1 column N" is added for a marked text
  };
  // A newer version is reported ahead of other faults: the cases with 5000000000 and
  // 18446744073709551616 also lack settings or hold a wrong project, yet only the version is
  // named. It is printed digit for digit even when no 64-bit integer can hold it. A version of the
  // wrong type is an ordinary Json error, and a long text is quoted only up to 40 characters.
  const std::vector<Case> cases = {
      {"version 2", R"({"version":2,"project":"S","settings":)" + s + "}", Error::Kind::Message,
       "profile version 2 is newer than this Zelk supports (1)"},
      {"version beyond 32 bits", R"({"version":5000000000,"project":"S"})", Error::Kind::Message,
       "profile version 5000000000 is newer than this Zelk supports (1)"},
      {"version beyond 64 bits", R"({"version":18446744073709551616,"project":5})", Error::Kind::Message,
       "profile version 18446744073709551616 is newer than this Zelk supports (1)"},
      {"version beyond 64 bits in array form", R"([18446744073709551616123])", Error::Kind::Message,
       "profile version 18446744073709551616123 is newer than this Zelk supports (1)"},
      {"version as a long text", R"({"version":")" + std::string(1 << 20, '9') + R"("@,"project":"S"})",
       Error::Kind::Json, "invalid type: string \"" + std::string(40, '9') + "\"\u2026, expected u32"},
      {"version 2 in array form", R"([2,"S",)" + s + "]", Error::Kind::Message,
       "profile version 2 is newer than this Zelk supports (1)"},
      {"version as text", R"({"version":"1"@,"project":"S","settings":)" + s + "}", Error::Kind::Json,
       R"(invalid type: string "1", expected u32)"},
      {"version as decimal", R"({"version":1.0@,"project":"S","settings":)" + s + "}", Error::Kind::Json,
       "invalid type: floating point `1.0`, expected u32"},
      {"negative version", R"({"version":-1@,"project":"S","settings":)" + s + "}", Error::Kind::Json,
       "invalid value: integer `-1`, expected u32"},
      {"no version", R"({"project":"S","settings":)" + s + "}@", Error::Kind::Json, "missing field `version`"},
      {"no settings", R"({"version":1,"project":"S"}@)", Error::Kind::Json, "missing field `settings`"},
      {"settings without slash_remembered",
       R"({"version":1,"project":"S","settings":{"mode":"m","pattern":"p","prefix":"","res_marker":true,)"
       R"("in_place":true,"operation":"copy","slash_mode":"combine","slash_separator":"","convention":null,)"
       R"("audio_channel_labels":{},"audio_camera_keys":{},"use_audio_labels":false}@})",
       Error::Kind::Json, "missing field `slash_remembered`"},
      {"project twice", R"({"version":1,"project":"S","project"@:"T","settings":)" + s + "}", Error::Kind::Json,
       "duplicate field `project`"},
      {"project a number", R"({"version":1,"project":5@,"settings":)" + s + "}", Error::Kind::Json,
       "invalid type: integer `5`, expected a string"},
      {"array of two", R"([1,"S"]@)", Error::Kind::Json,
       "invalid length 2, expected struct ProjectProfile with 3 elements"},
      {"array of four", R"([1,"S",)" + s + ",4]@", Error::Kind::Json,
       "invalid length 4, expected fewer elements in array"},
      {"a string", R"("profile"@)", Error::Kind::Json,
       R"(invalid type: string "profile", expected struct ProjectProfile)"},
      {"deep nesting", std::string(127, '[') + "[@" + deep, Error::Kind::Json, "recursion limit exceeded"},
      {"deep nesting inside settings",
       R"({"version":1,"project":"S","settings":)" + std::string(126, '[') + "[@" + deep, Error::Kind::Json,
       "recursion limit exceeded"},
      {"trailing garbage", R"({"version":1,"project":"S","settings":)" + s + "} x@", Error::Kind::Json,
       "trailing characters"},
      {"two values", R"({"version":1,"project":"S","settings":)" + s + "}{@}", Error::Kind::Json,
       "trailing characters"},
      {"cut short", R"({"version":1,"project":"S"@)", Error::Kind::Json, "EOF while parsing an object"},
      {"empty", "@", Error::Kind::Json, "EOF while parsing a value"},
      {"a number out of range", R"({"version":1e400@})", Error::Kind::Json, "number out of range"},
      {"a number out of range in a skipped member", R"({"x":[-1e400@],"version":1})", Error::Kind::Json,
       "number out of range"},
      {"a trailing comma", R"({"version":1,"project":"S",}@)", Error::Kind::Json, "trailing comma"},
      {"a member without its colon", R"({"version" 1@})", Error::Kind::Json, "expected `:`"},
      {"a key that is no string", R"({"version":1,2@:3})", Error::Kind::Json, "key must be a string"},
      {"two members without a comma", R"({"version":1 "project"@:"S"})", Error::Kind::Json, "expected `,` or `}`"},
      {"a bad escape in a skipped member", R"({"x":"\q@"})", Error::Kind::Json, "invalid escape"},
      {"a raw control character", "{\"x\":\"\x01@\"}", Error::Kind::Json,
       "control character (\\u0000-\\u001F) found while parsing a string"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    std::string message = c.message;
    // The index of the mark equals the number of bytes before it, which is the 1-based column of
    // the last byte read. In {"version":1.0@ the mark is at index 14, so column 14 is expected;
    // the empty text gives column 0. Only the first '@' is removed, so none may stand earlier in a
    // case's text. Cases without a mark expect a message without a position.
    if (const auto mark = text.find('@'); mark != std::string::npos) {
      text.erase(mark, 1);
      message += " at line 1 column " + std::to_string(mark);
    }
    auto profile = ProjectProfile::from_json(text);
    ASSERT_FALSE(profile.ok()) << c.name;
    EXPECT_EQ(profile.error().kind(), c.kind) << c.name;
    EXPECT_EQ(profile.error().display(), std::string(Error::prefix(c.kind)) + message) << c.name;
  }
}

TEST(ProjectProfileFile, FilesOverSixteenMebibytesAreRefusedUnread) {
  TempDir dir;
  // The largest accepted file: a real profile padded with white space.
  const fs::path largest = dir / "largest.zelkprofile.json";
  const std::string text = *learned().to_json();
  write_file(largest, text + std::string(kMaxFileSize - text.size(), ' '));
  auto loaded = ProjectProfile::load(largest);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  EXPECT_EQ(*loaded, learned());

  const fs::path larger = dir / "larger.zelkprofile.json";
  // The content is no valid JSON either, so getting a Message error and not a Json one shows that
  // the size is judged before the text is parsed.
  write_file(larger, "{");
  fs::resize_file(larger, kMaxFileSize + 1);  // sparse: a few bytes on disk
  auto refused = ProjectProfile::load(larger);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), Error::Kind::Message);
  EXPECT_EQ(refused.error().display(), "profile " + larger.string() + " is larger than 16 MiB");
}

TEST(ProjectProfileFile, LoadFailuresAreIoErrors) {
  TempDir dir;
  const std::string good = *learned().to_json();
  // The byte needs an ordinary literal of its own, since escapes are not processed in raw strings.
  // The empty settings would be refused as well, but the encoding error has to come first.
  write_file(dir / "latin1.json", R"({"version":1,"project":"Caf)"
                                  "\xE9"
                                  R"(","settings":{}})");
  write_file(dir / "cut-utf8.json", good.substr(0, good.find("\xC3\xBC") + 1));
  const struct {
    fs::path path;
    std::string display;
  } cases[] = {
      {dir / "latin1.json", "IO error: stream did not contain valid UTF-8"},
      {dir / "cut-utf8.json", "IO error: stream did not contain valid UTF-8"},
      {dir / "absent.json", "IO error: No such file or directory (os error 2)"},
      {dir.path(), "IO error: Is a directory (os error 21)"},
  };
  // Opening a folder for reading succeeds on Linux and only the read fails, so the last case
  // covers an error that arises after the open.
  for (const auto& c : cases) {
    auto profile = ProjectProfile::load(c.path);
    ASSERT_FALSE(profile.ok()) << c.path;
    EXPECT_EQ(profile.error().kind(), Error::Kind::Io) << c.path;
    EXPECT_EQ(profile.error().display(), c.display) << c.path;
  }
}

TEST(ProjectProfileFile, AFifoChosenForImportIsRefusedWithoutWaitingForAWriter) {
  TempDir dir;
  const fs::path fifo = dir / "fifo.zelkprofile.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Runs on its own thread so that a load that blocks can be noticed by the timed wait below.
  auto loading = std::async(std::launch::async, [&] { return ProjectProfile::load(fifo); });
  if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let the blocked reader go, or the test would never end.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // The non-blocking open fails when no reader holds the FIFO, so there may be nothing to close.
    // Closing the writer gives the reader its end of file; without that, the destructor of the
    // future would wait forever for the thread.
    if (writer >= 0) ::close(writer);
    FAIL() << "loading a FIFO waits for a writer";
  }
  auto profile = loading.get();
  ASSERT_FALSE(profile.ok());
  // The same kind of error as for an empty text: with no writer there is nothing to read, and the
  // parser is what refuses it.
  EXPECT_EQ(profile.error().kind(), Error::Kind::Json);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
}  // namespace zelk::profile
