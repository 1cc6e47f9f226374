// Native choosers and links: what a component asks of the window shell, and the shell's side of
// it (`Platform`).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace webui {

struct FileFilter {
  std::string name;                   // "Zelk profile"
  std::vector<std::string> patterns;  // "*.zelkprofile.json"
};

struct ChooserRequest {
  enum class Kind { Folder, Folders, OpenFile, SaveFile };
  Kind kind = Kind::Folder;
  std::string title;                        // empty: the platform's default
  std::optional<std::string> start_folder;  // none: the platform's default
  std::string suggested_name;               // SaveFile only
  std::optional<FileFilter> filter;
};

// Native services of the window shell. Called on the UI thread.
class Platform {
 public:
  virtual ~Platform() = default;
  // Blocks until the user confirms (the chosen paths) or cancels (nothing).
  virtual std::optional<std::vector<std::string>> choose(const ChooserRequest& request) = 0;
  // Opens a link that leaves the application in the user's default browser.
  virtual void open_uri(const std::string& uri) = 0;
};

// Choosers; nothing when the user cancels or when another chooser is already open.
std::optional<std::string> choose_folder(std::string title = {});
std::vector<std::string> choose_folders(std::string title = {});
std::optional<std::string> choose_file(FileFilter filter, std::string title = {});
std::optional<std::string> choose_save_path(FileFilter filter, std::string suggested_name, std::string title = {});
void open_uri(const std::string& uri);

}  // namespace webui
