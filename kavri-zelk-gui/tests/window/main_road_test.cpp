// The main road in the real window: a folder of real MXF media dropped on the jobs column, its
// proposed names, a copy into a destination picked in the native folder chooser, and the rollback;
// and the folders off that road: one with no media, one not there, a destination gone.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "webui/gtk/testing.hpp"
#include "webui/gtk/window.hpp"
#include "webui/runtime.hpp"
#include "window_support.hpp"
#include "zelk/memory.hpp"
#include "zelk/ui_assets.hpp"

// Last: X11's macros (Bool, Status) would break the headers above.
#include <gdk/gdkx.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using zelk::gui::AppState;
using zelk::gui::JobState;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file below a folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = read_bytes(e.path());
  }
  return out;
}

class MainRoad : public zelk::gui::test::AppWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("zelk-main-road-" + std::to_string(rd()));
    media_ = root_ / "Card A001";
    dest_ = root_ / "Dest";
    fs::create_directories(dest_);
    fs::copy(ZELK_FIXTURES_DIR, media_, fs::copy_options::recursive);
    // The fixtures are read-only; the copies belong to the test.
    for (const auto& e : fs::recursive_directory_iterator(media_)) {
      fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
    }
    fs::permissions(media_, fs::perms::owner_write, fs::perm_options::add);
    ::setenv("ZELK_MEMORY_DB", (root_ / "zelk.db").c_str(), 1);
    fs::create_directories(ZELK_ARTIFACTS_DIR);
  }

  void TearDown() override {
    window_.reset();
    if (!old_cwd_.empty()) fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Answers the native folder chooser that the next click opens, as a user would: the chooser
  // opens in the working directory (the test turns recent files off, so it does not open on
  // "Recent"), and its Select button takes the folder it shows.
  std::thread answer_folder_chooser(const fs::path& folder) {
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    old_cwd_ = fs::current_path();
    fs::current_path(folder);
    const unsigned long main_xid = GDK_WINDOW_XID(gtk_widget_get_window(window_->gtk_window()));
    const std::string pid = std::to_string(::getpid());
    return std::thread([main_xid, pid, this] {
      const std::string find =
          "for i in $(seq 1 200); do for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do "
          "if [ \"$w\" != \"" +
          std::to_string(main_xid) +
          "\" ] && "
          "[ \"$(xdotool getwindowpid \"$w\" 2>/dev/null)\" = \"" +
          pid +
          "\" ]; then "
          "echo $w; exit 0; fi; done; sleep 0.1; done; exit 1";
      const std::string cmd = "w=$(sh -c " + shell_quote(find) +
                              ") && sleep 1 && xdotool windowfocus --sync $w && "
                              "sleep 0.3 && xdotool key --delay 100 alt+s";
      chooser_status_ = std::system(cmd.c_str());
    });
  }

  void untick_rename_in_place() {
    eval(
        "(function(){ var l = Array.from(document.querySelectorAll('.settings-bar label'))"
        ".find(l => l.textContent.includes('Rename in place')); l.querySelector('input').click(); return true; })()");
    ASSERT_TRUE(window_->settle());
  }

  // Clicks the destination button and picks dest_ in the chooser it opens; whether it was picked.
  bool choose_destination() {
    std::thread chooser = answer_folder_chooser(dest_);
    click(".settings-bar .btn.danger");
    const bool chosen = wait_for([](const AppState& w) { return w.settings.destination.has_value(); }, 60s);
    chooser.join();
    fs::current_path(old_cwd_);
    return chosen;
  }

  static std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  fs::path root_, media_, dest_, old_cwd_;
  std::atomic<int> chooser_status_{-1};
};

TEST_F(MainRoad, DropAnalyseCopyIntoADestinationAndRollBack) {
  const auto originals = tree_of(media_);
  open();
  // A current project, so that the processed history is kept and shown.
  state_.update([](AppState& w) { w.current_project = "Show"; });
  ASSERT_TRUE(window_->settle());
  screenshot("main-road-1-start");

  EXPECT_TRUE(drop_folder(media_));

  ASSERT_TRUE(wait_for([](const AppState& s) { return s.jobs.size() == 1 && s.jobs[0].state.is<JobState::Ready>(); }));
  const AppState& s = state_.peek();
  EXPECT_EQ(s.jobs[0].folders, std::vector<fs::path>{media_});
  ASSERT_FALSE(s.jobs[0].analysis->files.empty());
  EXPECT_EQ(texts(".job-card .job-title"), json::array({"Card A001"}));
  EXPECT_EQ(texts(".job-card .chip"), json::array({"Ready"}));
  screenshot("main-road-2-analysed");

  // Into a destination, as a copy.
  untick_rename_in_place();
  ASSERT_FALSE(state_.peek().settings.in_place);
  EXPECT_EQ(texts(".settings-bar .btn.danger"), json::array({"Choose destination…"}));
  ASSERT_TRUE(choose_destination()) << "the folder chooser was not answered (status " << chooser_status_ << ")";
  EXPECT_EQ(state_.peek().settings.destination, dest_);
  EXPECT_EQ(texts(".settings-bar .btn.danger"), json::array({"Dest: " + dest_.string()}));

  // The proposed names are shown, one per analysed file, and none conflicts.
  const json shown = texts(".rename-row .new-name");
  ASSERT_EQ(shown.size(), state_.peek().jobs[0].analysis->files.size());
  std::set<std::string> proposed;
  for (const auto& n : shown) {
    const std::string name = n.get<std::string>();
    EXPECT_EQ(name.substr(name.size() - 4), ".mxf") << name;
    proposed.insert(name);
  }
  EXPECT_EQ(proposed.size(), shown.size()) << "two files share a proposed name";
  // Package-name mode with the Lo marker; a package name with a tape combines both sides.
  EXPECT_TRUE(proposed.count("NEWS_D_0416_11h20m00s-02_Lo_V01.mxf"));
  EXPECT_TRUE(proposed.count("DOC_C_0415_09h59m50s-01 - C0415_Lo_A02.mxf"));
  EXPECT_EQ(texts(".rename-row.conflict").size(), 0u);
  EXPECT_EQ(texts(".action-bar .summary-line").size(), 0u) << texts(".action-bar .summary-line").dump();
  screenshot("main-road-3-proposed-names");

  click(".action-bar .btn.primary");
  ASSERT_TRUE(wait_for([](const AppState& w) { return w.jobs[0].state.is<JobState::Done>(); }));
  // The project's history, loaded when the section is unfolded: this run, from the destination.
  click(".history-header .collapse-toggle");
  ASSERT_TRUE(wait_for([](const AppState& w) { return w.history.has_value() && !w.history_loading; }, 30s));
  EXPECT_EQ(texts(".history-entry .chip"), json::array({"Done"}));
  EXPECT_EQ(texts(".history-entry .path"), json::array({"Dest"}));
  EXPECT_EQ(texts(".history-header .summary-line"), json::array({"1 runs"}));
  screenshot("main-road-4-done");

  const auto& report = *state_.peek().jobs[0].report;
  EXPECT_EQ(report.operation, "copy");
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(report.rollback_file, dest_ / "rollback.zelk");
  EXPECT_TRUE(fs::exists(dest_ / "rollback.zelk"));
  ASSERT_EQ(report.completed.size(), proposed.size());
  std::set<std::string> copied;
  for (const auto& [source, target] : report.completed) {
    EXPECT_EQ(target.parent_path(), dest_);
    EXPECT_EQ(read_bytes(target), read_bytes(source)) << target;
    copied.insert(target.filename().string());
  }
  EXPECT_EQ(copied, proposed);
  auto in_dest = tree_of(dest_);
  EXPECT_EQ(in_dest.size(), proposed.size() + 1);
  EXPECT_EQ(tree_of(media_), originals);
  EXPECT_EQ(texts(".job-card.done .rollback-path"),
            json::array({"Rollback file: " + (dest_ / "rollback.zelk").string()}));

  click(".result-actions .btn.danger");
  ASSERT_TRUE(wait_for([](const AppState& w) { return w.jobs[0].state.is<JobState::RolledBack>(); }));
  // The rollback made the shown history stale; the open section loads it again.
  ASSERT_TRUE(wait_for([](const AppState& w) { return w.history.has_value() && !w.history_loading; }, 30s));
  EXPECT_EQ(texts(".history-entry .chip"), json::array({"RolledBack"}));
  screenshot("main-road-5-rolled-back");
  EXPECT_EQ(state_.peek().jobs[0].rollback_message,
            "Rollback complete: " + std::to_string(proposed.size()) + " restored, 0 failed");
  in_dest = tree_of(dest_);
  EXPECT_EQ(in_dest.size(), 1u);
  EXPECT_TRUE(in_dest.count("rollback.zelk"));
  EXPECT_EQ(tree_of(media_), originals);
  EXPECT_EQ(texts(".result-actions .btn.danger").size(), 0u);
}

// At the smallest window, with real clicks: each folder off the main road says what happened.
TEST_F(MainRoad, EmptyMissingAndGoneFoldersSayWhatHappened) {
  {
    // The default project processed other media before: the note would be about those.
    auto store = zelk::memory::MemoryStore::open();
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store->set_media_signature("_default", "OTHER_CLIP|A").ok());
  }
  open(1100, 700);
  auto real_click = [&](const std::string& selector) {
    return xdotool("mousemove " + zelk::gui::test::at(screen_point(selector)) + " sleep 0.1 click 1");
  };

  // A folder with no media: the project dialog, as after any first analysis, without the note.
  const fs::path empty = root_ / "Empty card";
  fs::create_directories(empty);
  EXPECT_TRUE(drop_folder(empty));
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.project_dialog.has_value(); }));
  EXPECT_TRUE(state_.peek().jobs[0].state.is<JobState::Ready>());
  EXPECT_FALSE(state_.peek().project_dialog->media_mismatch);
  EXPECT_EQ(texts(".modal-note"), json::array());
  screenshot("folders-1-empty-folder");
  ASSERT_TRUE(real_click(".modal-actions .btn.danger"));
  ASSERT_TRUE(wait_for([](const AppState& s) { return !s.project_dialog; }));

  // A folder that is not there: the job fails and its card says which folder. Under a project, so
  // that no project dialog is offered for the jobs that follow.
  state_.update([](AppState& w) { w.current_project = "Show"; });
  const fs::path missing = root_ / "Crad A001";
  EXPECT_TRUE(drop_folder(missing));
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.jobs.size() == 2 && s.jobs[1].state.is<JobState::Failed>(); }));
  EXPECT_EQ(texts(".job-card.selectable .chip"), json::array({"Ready", "Failed"}));
  EXPECT_EQ(texts(".job-card.failed .banner.red"), json::array({"folder not found: " + missing.string()}));
  EXPECT_FALSE(state_.peek().project_dialog);
  screenshot("folders-2-source-not-found");

  // A destination picked, then gone (a drive unplugged): said before the run, which never starts.
  // A clip without a '/' in its name, so that no dialog asks about it.
  const fs::path news = root_ / "News card";
  fs::create_directories(news);
  for (const char* name : {"NEWS_D_0416_V01.00AB12CD34.mxf", "NEWS_D_0416_A01.00AB12CD35.mxf"}) {
    fs::copy_file(media_ / "ffmpeg" / name, news / name);
  }
  EXPECT_TRUE(drop_folder(news));
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.jobs.size() == 3 && s.jobs[2].state.is<JobState::Ready>(); }));
  untick_rename_in_place();
  ASSERT_TRUE(choose_destination()) << "the folder chooser was not answered (status " << chooser_status_ << ")";
  ASSERT_EQ(texts(".banner.amber li"), json::array());
  fs::remove_all(dest_);
  // Any change of the settings checks the plan again.
  ASSERT_TRUE(xdotool("mousemove " + zelk::gui::test::at(screen_point(".settings-bar input[type=checkbox]")) +
                      " sleep 0.1 click 1"));
  ASSERT_TRUE(wait_for([](const AppState& s) { return !s.settings.res_marker; }, 5s));
  EXPECT_EQ(texts(".banner.amber li"), json::array({"destination folder does not exist: " + dest_.string()}));
  EXPECT_EQ(texts(".action-bar .summary-line"), json::array({"naming conflicts must be resolved"}));
  EXPECT_EQ(texts(".rename-row.conflict").size(), 0u);
  ASSERT_TRUE(real_click(".action-bar .btn.primary"));
  ASSERT_TRUE(window_->settle());
  EXPECT_TRUE(state_.peek().jobs[2].state.is<JobState::Ready>());
  EXPECT_FALSE(fs::exists(dest_));
  screenshot("folders-3-destination-gone");
}

}  // namespace
