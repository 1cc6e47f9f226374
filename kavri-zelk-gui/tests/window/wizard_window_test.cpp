// The wizard's angle picker in a real page: a click on a row's text or on its checkbox toggles the
// angle exactly once.
#include <gtest/gtest.h>

#include "app.hpp"
#include "webui/gtk/testing.hpp"
#include "webui/gtk/window.hpp"
#include "webui/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using zelk::gui::AppState;

// Picker state is seeded by hand, and each click is checked twice, in the signal's state and in
// the page's own checkboxes.
TEST(WizardWindow, AngleRowClicksToggleOnce) {
  ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
  AppState initial;
  zelk::gui::WizardDialog picker;
  picker.remaining = {"A-1", "B-1"};
  // A starts ticked and B does not, so the clicks below turn B on, then A off, then A on again.
  picker.angles = std::vector<zelk::gui::WizardAngle>{{"A", {"A-1"}, true}, {"B", {"B-1"}, false}};
  initial.wizard_dialog = picker;
  webui::Signal<AppState> state(initial);
  auto config = zelk::gui::default_app_config();
  // The page and the test share this signal, which is how selected() sees what a click in the page
  // has changed.
  config.state = state;
  webui::gtk::Window window({"wizard", 1200, 800, 1100, 700, std::nullopt, false},
                            [config] { return webui::component(zelk::gui::App, config); });
  window.show();
  ASSERT_TRUE(window.settle());

  auto selected = [&] {
    std::vector<bool> out;
    for (const auto& a : *state.peek().wizard_dialog->angles) out.push_back(a.selected);
    return out;
  };
  auto page_checked = [&] {
    // The script's string comes back in JSON form, which is why the expected values below carry
    // their own quotes.
    return window
        .eval_for_test("Array.from(document.querySelectorAll('.wizard-angle-row input')).map(i => i.checked).join()")
        .value_or("");
  };
  auto click = [&](const std::string& js_element) {
    window.eval_for_test("(function(){ " + js_element + ".click(); return true; })()");
    // The predicate is false throughout, so this waits the whole 200 ms and gives a late second
    // toggle time to show up.
    window.wait_until([] { return false; }, 200ms);
    ASSERT_TRUE(window.settle());
  };

  // The camera name inside the row's label.
  click("document.querySelectorAll('.wizard-angle-row .project-option-name')[1]");
  // B went from false to true. A double toggle would have ended at {true, false} again.
  EXPECT_EQ(selected(), (std::vector<bool>{true, true}));
  EXPECT_EQ(page_checked(), "\"true,true\"");

  // The checkbox itself.
  click("document.querySelectorAll('.wizard-angle-row input')[0]");
  EXPECT_EQ(selected(), (std::vector<bool>{false, true}));
  EXPECT_EQ(page_checked(), "\"false,true\"");

  // The row's padding, outside the label.
  click("document.querySelectorAll('.modal .slash-option')[0]");
  EXPECT_EQ(selected(), (std::vector<bool>{true, true}));
  EXPECT_EQ(page_checked(), "\"true,true\"");
}

}  // namespace
