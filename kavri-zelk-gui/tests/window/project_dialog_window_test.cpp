// The project dialog in the real window: the last project restored at start, the dialog opened from
// the header, a hostile project name kept as text, and a project created through the page.
#include "../support.hpp"
#include "window_support.hpp"

namespace zelk::gui::test {
namespace {

// The store is filled before the window opens, because the project shown at start comes from what
// was already saved. After that the test drives the page by script, waits on the shared state
// signal, and checks that page text and state agree. A fresh handle on the store at the end shows
// that the creation was saved.
class ProjectDialogWindow : public AppWindowTest {};

TEST_F(ProjectDialogWindow, RestoredProjectHostileNameAndCreate) {
  ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
  TempDatabase db;
  const std::string hostile = "<img src=x onerror=alert(1)>";
  {
    // The inner scope ends this handle before open() starts the application.
    auto store = MemoryStore::open();
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store->save(hostile, ProjectSettings::defaults()).ok());
    ASSERT_TRUE(store->save(kDefaultProject, ProjectSettings::defaults()).ok());
    ASSERT_TRUE(store->set_last_project(hostile).ok());
  }
  open();
  EXPECT_EQ(state_.peek().current_project, hostile);
  EXPECT_EQ(eval("document.querySelector('.project-display').firstChild.textContent"), json(hostile));

  click(".project-display");
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.project_dialog.has_value(); }));
  auto dom = window_->dump_dom();
  ASSERT_TRUE(dom.has_value());
  EXPECT_TRUE(*dom == webui::to_dom_json(window_->runtime().tree()))
      << json::diff(*dom, webui::to_dom_json(window_->runtime().tree())).dump().substr(0, 2000);
  EXPECT_EQ(texts(".project-option-name"), json({"Default", hostile}));
  EXPECT_EQ(texts(".project-option.selected .project-option-name"), json({hostile}));
  // A name parsed as markup would leave an img element behind, so zero matches means it stayed
  // text.
  EXPECT_EQ(eval("document.querySelectorAll('.modal img, img[src=x]').length"), json(0));
  screenshot("project-dialog");

  // Assigning value from script fires no input event, so one is dispatched by hand.
  eval(
      "(function(){ var i = document.querySelector('.project-new input'); i.value = ' Show B ';"
      "i.dispatchEvent(new Event('input', {bubbles: true})); return true; })()");
  // The state keeps the spaces as typed; creating the project turns " Show B " into "Show B".
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.project_dialog && s.project_dialog->new_name == " Show B "; }));
  click(".project-new button");
  ASSERT_TRUE(wait_for([](const AppState& s) { return !s.project_dialog; }));
  EXPECT_EQ(state_.peek().current_project, "Show B");
  EXPECT_EQ(eval("document.querySelector('.project-display').firstChild.textContent"), json("Show B"));
  // The default project comes first although it was saved second, and is listed as "_default", not
  // as the dialog's "Default".
  EXPECT_EQ(*MemoryStore::open()->list_projects(), (std::vector<std::string>{"_default", hostile, "Show B"}));
}

}  // namespace
}  // namespace zelk::gui::test
