#pragma once
// Shared helpers of the application tests: temporary folders, a temporary project database, and
// scanned-file records built by hand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "events.hpp"
#include "settings_store.hpp"
#include "state.hpp"
#include "store_support.hpp"
#include "webui/runtime.hpp"
#include "webui/test_host.hpp"

namespace zelk::gui::test {

namespace fs = std::filesystem;

using zelk::testing::TempDir;

// Points ZELK_MEMORY_DB at a fresh file for the life of the object.
class TempDatabase {
 public:
  TempDatabase() : file_(dir_ / "zelk.db") { ::setenv("ZELK_MEMORY_DB", file_.c_str(), 1); }
  const fs::path& file() const { return file_; }

 private:
  zelk::testing::EnvGuard env_{"ZELK_MEMORY_DB"};
  TempDir dir_;
  fs::path file_;
};

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scanned file as the reader would give it, for a package at a folder.
inline MxfFile scanned(const fs::path& path, const std::string& package, mxf::TrackKind kind, std::uint8_t track,
                       std::optional<std::string> codec = std::nullopt) {
  MxfFile f;
  f.path = path;
  f.file_name = path.filename().string();
  f.metadata.package_name = package;
  f.metadata.codec = std::move(codec);
  f.track.kind = kind;
  f.track.number = track;
  f.track.file_id = "0A0B0C0D";
  return f;
}

// A sender and a function that returns what has arrived since the last call.
inline auto test_channel() {
  auto [tx, rx] = webui::channel<JobEvent>();
  auto shared = std::make_shared<JobReceiver>(std::move(rx));
  auto drain = [shared] {
    std::vector<JobEvent> out;
    while (auto e = shared->try_recv()) out.push_back(std::move(*e));
    return out;
  };
  return std::pair{tx, drain};
}

// One column rendered headless with the state and the job-event sender as context values. Worker
// events are applied by pump(), as the reducer task would.
class ColumnHost {
 public:
  explicit ColumnHost(webui::El (*column)(), AppState initial = {})
      : state_(std::move(initial)), channel_(webui::channel<JobEvent>()), host_([this, column] {
          webui::provide_context(state_);
          webui::provide_context(channel_.first);
          return webui::component(column);
        }) {
    host_.settle();
  }

  webui::TestHost& host() { return host_; }
  webui::Signal<AppState>& state() { return state_; }
  const AppState& peek() const { return state_.peek(); }
  const JobSender& sender() const { return channel_.first; }
  void update(const std::function<void(AppState&)>& fn) {
    state_.update(fn);
    host_.settle();
  }

  // Applies arrived events until `done` holds; false after the timeout.
  bool pump_until(const std::function<bool(const AppState&)>& done,
                  std::chrono::seconds timeout = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      bool any = false;
      while (auto e = channel_.second.try_recv()) {
        any = true;
        state_.update([&](AppState& s) { apply_event(s, std::move(*e)); });
      }
      if (any) host_.settle();
      if (done(state_.peek())) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::vector<std::string> texts(std::string_view selector) const {
    std::vector<std::string> out;
    for (const webui::El* el : host_.find_all(selector)) out.push_back(webui::text_content(*el));
    return out;
  }

 private:
  webui::Signal<AppState> state_;
  std::pair<JobSender, JobReceiver> channel_;
  SettingsStore settings_store_;  // as in the window: the controls' saves wait for their render
  webui::TestHost host_;
};

inline Job make_job(JobId id, JobState state, std::vector<fs::path> folders = {"/media/card"}) {
  Job job;
  job.id = id;
  job.state = std::move(state);
  job.folders = std::move(folders);
  return job;
}

}  // namespace zelk::gui::test
