#pragma once
// The processed column: the project's run history and one card per processed job.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state.hpp"
#include "webui/element.hpp"

namespace zelk::gui {

webui::El ProcessedColumn();

// The History section lists this many of the newest runs and counts the rest; a real
// production records far fewer.
inline constexpr std::size_t kListedHistoryEntries = 100;

// The view record of one processed card.
struct ProcessedItem {
  JobId id = 0;
  std::string title;
  std::string chip_class;
  std::string chip_label;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::vector<std::pair<std::string, std::string>> completed;
  std::vector<std::pair<std::string, std::string>> failures;
  std::vector<std::string> warnings;
  std::optional<std::string> rollback_file;
  // The history file itself: its shown text replaces bytes that are not UTF-8.
  std::optional<std::filesystem::path> rollback_path;
  std::optional<std::string> rollback_message;
  std::vector<std::pair<std::string, std::string>> rollback_failures;  // (path, error text)
  std::optional<std::string> error;
};

// Jobs being processed, processed, rolled back or failed, and jobs with a rollback outcome or
// history notice to show, in list order.
std::vector<ProcessedItem> processed_items(const AppState& state);
// "width: {}%;" of a progress bar.
std::string progress_width(std::uint64_t done, std::uint64_t total);

}  // namespace zelk::gui
