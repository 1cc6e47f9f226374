// The slash, missing-essence, set-up and variables-help dialogs in the real web view: hostile names
// stay text, and clicks reach the operations as a user's would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "quiet_updates.hpp"
#include "store_support.hpp"
#include "webui/gtk/testing.hpp"
#include "webui/gtk/window.hpp"
#include "webui/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using zelk::gui::AppState;

// Parsed as markup, this would add an `img` element to the page; shown as text, it comes back
// character for character.
constexpr const char* kHostile = "<img src=x onerror=alert(1)>";

// Runs the application in a window for each test. Tests put a dialog straight into `state_`, act
// on the page through scripts, and wait on the same signal for the outcome.
class DialogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
    ::setenv("ZELK_MEMORY_DB", (db_.path() / "zelk.db").c_str(), 1);
    webui::gtk::WindowOptions options{"Kavri | Zelk", 1440, 900, 1100, 700, std::nullopt, false};
    auto config = zelk::gui::default_app_config();
    // Shares the fixture's signal with the application, so `set` changes what the window shows and
    // `wait_for` sees what a click did.
    config.state = state_;
    config.update_manager = zelk::gui::test::quiet_update_manager();
    window_ = std::make_unique<webui::gtk::Window>(std::move(options),
                                                   [config] { return webui::component(zelk::gui::App, config); });
    window_->show();
    ASSERT_TRUE(window_->settle());
    std::filesystem::create_directories(ZELK_ARTIFACTS_DIR);
  }
  // Closes the window while the state, the temporary directory and the environment guard still
  // exist.
  void TearDown() override { window_.reset(); }

  // The assertion is fatal only to this helper: if the page doesn't settle, the failure is
  // recorded and the calling test goes on.
  void set(const std::function<void(AppState&)>& fn) {
    state_.update(fn);
    ASSERT_TRUE(window_->settle());
  }
  // Waits up to 10 s for the state, then lets the page settle, so a caller may read the DOM
  // straight afterwards. On a timeout it returns false without settling.
  bool wait_for(const std::function<bool(const AppState&)>& pred) {
    return window_->wait_until([&] { return pred(state_.peek()); }, 10s) && window_->settle();
  }
  // A script without a result records a failure and yields JSON null, so the caller's comparison
  // fails too, with no exception from parsing.
  json eval(const std::string& script) {
    auto r = window_->eval_for_test(script);
    EXPECT_TRUE(r.has_value()) << script;
    return json::parse(r.value_or("null"));
  }
  // Dumping the selector as JSON turns it into a quoted and escaped JavaScript string. The texts
  // come in document order.
  json texts(const std::string& selector) {
    return eval("Array.from(document.querySelectorAll(" + json(selector).dump() + ")).map(e => e.textContent)");
  }
  json classes(const std::string& selector) {
    return eval("Array.from(document.querySelectorAll(" + json(selector).dump() + ")).map(e => e.className)");
  }
  // The nth match (0-based), as a user's click.
  void click(const std::string& selector, int nth = 0) {
    // With too few matches the index gives undefined and the call throws in the page. Returning
    // true gives `eval` a value that JSON can express.
    eval("(function(){ document.querySelectorAll(" + json(selector).dump() + ")[" + std::to_string(nth) +
         "].click(); return true; })()");
  }
  // Call this with the dialog still open: it compares the page with the rendered tree and makes
  // sure no hostile name became an image.
  void matches_render_and_shoot(const std::string& name) {
    auto dom = window_->dump_dom();
    ASSERT_TRUE(dom.has_value());
    EXPECT_TRUE(*dom == webui::to_dom_json(window_->runtime().tree()));
    EXPECT_EQ(eval("document.querySelectorAll('.modal img').length"), 0);
    window_->wait_until([] { return false; }, 300ms);  // let the page paint
    EXPECT_TRUE(window_->snapshot_png(std::string(ZELK_ARTIFACTS_DIR) + "/dialog-" + name + ".png"));
  }

  // Declared first, so it exists before `SetUp` changes the variable and is destroyed after the
  // other members.
  zelk::testing::EnvGuard env_{"ZELK_MEMORY_DB"};
  zelk::testing::TempDir db_;
  webui::Signal<AppState> state_;
  std::unique_ptr<webui::gtk::Window> window_;
};

TEST_F(DialogWindow, SlashDialogPicksARule) {
  set([](AppState& s) {
    zelk::gui::SlashDialog d;
    d.package_name = kHostile;
    d.remaining = {"C/D"};
    // Starts on "combine", the third option, so the click on the second has to move the selection
    // and not just confirm it.
    d.choice = {"combine", " - "};
    d.preview_left = "A_V01.mxf";
    d.preview_combine = "A - B_V01.mxf";
    s.slash_dialog = d;
  });
  EXPECT_EQ(texts(".modal-sub"), json::array({kHostile}));
  click(".slash-option button.option", 1);
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.slash_dialog && s.slash_dialog->choice.mode == "right"; }));
  // The prefix match finds plain and selected options alike, as both class names begin with
  // "slash-option".
  EXPECT_EQ(classes(".modal > div[class^=slash-option]"),
            json::array({"slash-option", "slash-option selected", "slash-option"}));
  // `preview_right` was left unset, hence the empty text in the middle.
  EXPECT_EQ(texts(".slash-preview"), json::array({"A_V01.mxf", "", "A - B_V01.mxf"}));
  matches_render_and_shoot("slash");
}

TEST_F(DialogWindow, SetupOptionsFlipOncePerClick) {
  set([](AppState& s) { s.setup_dialog = zelk::gui::SetupDialog{kHostile, 0, true, false}; });
  EXPECT_EQ(texts(".modal-title"), json::array({std::string("Set up ") + kHostile}));
  // The label's text: the row sees the click, the label then clicks the checkbox, which stops it.
  click(".project-option-name", 1);
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.setup_dialog && s.setup_dialog->learn; }));
  // Gives a second flip time to arrive. If the label's follow-up click counted as well, `learn`
  // would go true and then back to false.
  window_->wait_until([] { return false; }, 200ms);
  ASSERT_TRUE(window_->settle());
  EXPECT_TRUE(state_.peek().setup_dialog->learn);
  EXPECT_EQ(eval("Array.from(document.querySelectorAll('.wizard-angle-row input')).map(e => e.checked)"),
            json::array({true, true}));
  // The checkbox itself.
  click(".wizard-angle-row input", 1);
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.setup_dialog && !s.setup_dialog->learn; }));
  window_->wait_until([] { return false; }, 200ms);
  ASSERT_TRUE(window_->settle());
  EXPECT_FALSE(state_.peek().setup_dialog->learn);
  EXPECT_EQ(classes(".modal > div[class^=slash-option]"), json::array({"slash-option selected", "slash-option"}));
  matches_render_and_shoot("setup");
}

TEST_F(DialogWindow, EssenceDialogListsTheGaps) {
  set([](AppState& s) {
    zelk::gui::Job job;
    job.id = 4;
    job.essence_gaps = {{kHostile, "HiRes", 2, 5}, {kHostile, "LoRes", 1, 4}};
    s.jobs.push_back(job);
    // The dialog belongs to job 4, added just above. No job has the id 9, and a single click at
    // the end must still leave no dialog open.
    s.essence_dialog = zelk::gui::EssenceDialog{4, {9}};
  });
  // Both gaps carry the same name, so two rows show that equal names are not merged.
  EXPECT_EQ(texts(".essence-gap-name"), json::array({kHostile, kHostile}));
  EXPECT_EQ(texts(".essence-gap-detail"),
            json::array({"HiRes — 2 of 5 essences missing", "LoRes — 1 of 4 essences missing"}));
  matches_render_and_shoot("essence");
  click(".modal-actions button");
  ASSERT_TRUE(wait_for([](const AppState& s) { return !s.essence_dialog; }));
}

TEST_F(DialogWindow, VariablesHelpTypesAndInserts) {
  set([](AppState& s) { s.variables_help = kHostile; });
  EXPECT_EQ(eval("document.querySelector('.learn-field input').value"), kHostile);
  // Assigning `value` from a script fires no event, so the input event is sent by hand, bubbling
  // as a typed one does.
  eval(
      "(function(){ var i = document.querySelector('.learn-field input'); i.value = 'X_';"
      " i.dispatchEvent(new Event('input', {bubbles: true})); return true; })()");
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.variables_help == "X_"; }));
  // Row 12, counted from 0, is "{track}", which turns "X_" into "X_{track}".
  click(".learn-channel-row button", 12);
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.variables_help == "X_{track}"; }));
  // The field must follow the state even after its value was set from outside the renderer.
  EXPECT_EQ(eval("document.querySelector('.learn-field input').value"), "X_{track}");
  matches_render_and_shoot("variables-help");
  click(".modal-actions button.primary");
  // Waits for both effects of OK at once: the draft is gone and the settings hold it.
  ASSERT_TRUE(wait_for([](const AppState& s) { return !s.variables_help && s.settings.pattern == "X_{track}"; }));
}

}  // namespace
