// Replacing the running AppImage. The new image is written completely to a private directory
// beside the old one and then renamed over it, so the path always holds a whole image: the old
// one until the rename, the new one after it. The running program keeps its mapped old file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "appimage_update/self_update.hpp"

namespace appimage_update {

namespace {

namespace fs = std::filesystem;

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

// Removes the private directory and whatever is left in it, on every way out.
struct TempDir {
  fs::path path;
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

zelk::Result<void> install(const Release& release, const std::vector<std::uint8_t>& package) {
  if (release.format != "appimage") return zelk::Error::message("Unsupported update format for the current target");
  const char* env = std::getenv("APPIMAGE");
  if (!env || !*env) return zelk::Error::message("Failed to determine updater package extract path.");

  std::error_code ec;
  // A link to the image is kept as a link; the file it names is replaced.
  fs::path image = fs::canonical(env, ec);
  if (ec) return zelk::Error::message(zelk::Error::os_message(ec));
  struct stat old_st{};
  if (::stat(image.c_str(), &old_st) != 0) return os_error(errno);
  if (!S_ISREG(old_st.st_mode)) return zelk::Error::message(fmt::format("'{}' is not a regular file", image.string()));

  std::string templ = (image.parent_path() / ".zelk-update-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return os_error(errno);
  TempDir dir{templ};
  struct stat dir_st{};
  if (::stat(dir.path.c_str(), &dir_st) != 0) return os_error(errno);
  if (dir_st.st_dev != old_st.st_dev)
    return zelk::Error::message("temp directory is not on the same mount point as the AppImage");

  fs::path staged = dir.path / "new.AppImage";
  int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno);
  // Permissions first, so the finished file never exists with other rights than the old image.
  bool ok = ::fchmod(fd, old_st.st_mode & 07777) == 0 && write_all(fd, package) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return os_error(err);

  if (::rename(staged.c_str(), image.c_str()) != 0)
    return zelk::Error::message(fmt::format("failed to persist temporary file: {}",
                                            zelk::Error::os_message(std::error_code(errno, std::generic_category()))));
  // Make the rename itself durable; a failure here leaves a complete image either way.
  int dfd = ::open(image.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return zelk::ok();
}

}  // namespace appimage_update
