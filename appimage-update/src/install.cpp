// Replacing the running AppImage. The new image is written completely to a hidden file beside the
// old one and then renamed over it, so the path always holds a whole image: the old one until the
// rename, the new one after it. The running program keeps its mapped old file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "appimage_update/self_update.hpp"

namespace appimage_update {

namespace {

namespace fs = std::filesystem;

// mkstemp's name: this prefix and six letters or digits.
constexpr std::string_view kStagePrefix = ".zelk-update-";

zelk::Error os_error(int err) {
  return zelk::Error::message(zelk::Error::os_message(std::error_code(err, std::generic_category())));
}

bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool is_stage_name(std::string_view name) {
  if (!name.starts_with(kStagePrefix) || name.size() != kStagePrefix.size() + 6) return false;
  for (char c : name.substr(kStagePrefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// A crash between writing the new image and the rename leaves a full-size staged file. Only our
// own regular files of that exact name are removed, and not one that another install still holds
// locked while it writes.
void remove_leftovers(const fs::path& folder) {
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return;
  DIR* listing = ::fdopendir(::dup(dir.fd));
  if (!listing) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(listing))
    if (is_stage_name(e->d_name)) names.emplace_back(e->d_name);
  ::closedir(listing);
  for (const std::string& name : names) {
    Fd file{::openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) continue;
    ::unlinkat(dir.fd, name.c_str(), 0);
  }
}

// A type-2 AppImage is an ELF executable with 'A' 'I' 2 in the padding of its identification.
bool is_appimage(int fd) {
  std::array<unsigned char, 11> head{};
  if (::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return false;
  return head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[8] == 'A' && head[9] == 'I' &&
         head[10] == 0x02;
}

// The file at `path` itself (not a link) is a regular, executable AppImage.
bool is_installable_file(const fs::path& path) {
  Fd fd{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  struct stat st {};
  return fd.fd >= 0 && ::fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0 &&
         ::access(path.c_str(), X_OK) == 0 && is_appimage(fd.fd);
}

zelk::Error not_an_appimage() {
  const char* env = std::getenv("APPIMAGE");
  return zelk::Error::message(fmt::format("{} is not an AppImage", env ? env : ""));
}

}  // namespace

zelk::Result<fs::path> installable_image(const Release& release) {
  if (release.format != "appimage") return zelk::Error::message("Unsupported update format for the current target");
  const char* env = std::getenv("APPIMAGE");
  if (!env || !*env) return zelk::Error::message("Failed to determine updater package extract path.");
  // Any AppImage sets APPIMAGE for the programs it starts, and a user may set it to anything:
  // only a file that is itself an AppImage may be replaced.
  const fs::path given(env);
  if (!given.is_absolute()) return not_an_appimage();
  std::error_code ec;
  // A link to the image stays a link: the file it names is what gets replaced.
  fs::path image = fs::canonical(given, ec);
  if (ec || !is_installable_file(image)) return not_an_appimage();
  return image;
}

zelk::Result<void> install(const Release& release, const std::vector<std::uint8_t>& package) {
  // Checked again: the download took a while.
  auto located = installable_image(release);
  if (!located) return std::move(located).error();
  const fs::path image = std::move(*located);
  struct stat old_st {};
  if (::stat(image.c_str(), &old_st) != 0) return os_error(errno);

  remove_leftovers(image.parent_path());
  std::string staged = (image.parent_path() / (std::string(kStagePrefix) + "XXXXXX")).string();
  Fd fd{::mkostemp(staged.data(), O_CLOEXEC)};
  if (fd.fd < 0) return os_error(errno);
  // Held until the rename, so that another install's clean-up leaves this file alone.
  ::flock(fd.fd, LOCK_EX);
  auto fail = [&](int err) {
    ::unlink(staged.c_str());
    return os_error(err);
  };
  struct stat new_st {};
  if (::fstat(fd.fd, &new_st) != 0) return fail(errno);
  if (new_st.st_dev != old_st.st_dev) {
    ::unlink(staged.c_str());
    return zelk::Error::message("temp directory is not on the same mount point as the AppImage");
  }
  // Permissions first, so the finished file never exists with other rights than the old image.
  if (::fchmod(fd.fd, old_st.st_mode & 07777) != 0 || !write_all(fd.fd, package) || ::fsync(fd.fd) != 0)
    return fail(errno);
  // Once more just before the rename: writing a large image takes a while, and whatever has
  // taken the image's place meanwhile must not be overwritten unless it is an AppImage too.
  if (!is_installable_file(image)) {
    ::unlink(staged.c_str());
    return not_an_appimage();
  }

  if (::rename(staged.c_str(), image.c_str()) != 0) {
    const int err = errno;
    ::unlink(staged.c_str());
    return zelk::Error::message(fmt::format("failed to persist temporary file: {}",
                                            zelk::Error::os_message(std::error_code(err, std::generic_category()))));
  }
  // Make the rename itself durable; a failure here leaves a complete image either way.
  Fd dfd{::open(image.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dfd.fd >= 0) ::fsync(dfd.fd);
  return zelk::ok();
}

}  // namespace appimage_update
