// The project dialog in the real window: opened from the header, a hostile project name stays text.
#include <gtest/gtest.h>

#include <filesystem>

#include <webui/gtk/testing.hpp>
#include <webui/gtk/window.hpp>
#include <webui/runtime.hpp>

#include "../support.hpp"
#include "app.hpp"

namespace {

using namespace std::chrono_literals;

TEST(ProjectDialogWindow, OpensFromTheHeaderAndShowsNamesAsText) {
  ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
  zelk::gui::test::TempDatabase db;
  const std::string hostile = "<img src=x onerror=alert(1)>";
  {
    auto store = zelk::memory::MemoryStore::open();
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store->save(hostile, zelk::memory::ProjectSettings::defaults()).ok());
    ASSERT_TRUE(store->save("_default", zelk::memory::ProjectSettings::defaults()).ok());
  }
  webui::Signal<zelk::gui::AppState> state;
  auto config = zelk::gui::default_app_config();
  config.state = state;
  webui::gtk::Window window({"Kavri | Zelk", 1440, 900, 1100, 700, std::nullopt, false},
                            [config] { return webui::component(zelk::gui::App, config); });
  window.show();
  ASSERT_TRUE(window.settle());

  window.eval_for_test("document.querySelector('.project-display').click()");
  ASSERT_TRUE(window.wait_until([&] { return state.peek().project_dialog.has_value(); }, 5s));
  ASSERT_TRUE(window.settle());

  auto dom = window.dump_dom();
  ASSERT_TRUE(dom.has_value());
  EXPECT_TRUE(*dom == webui::to_dom_json(window.runtime().tree()))
      << nlohmann::json::diff(*dom, webui::to_dom_json(window.runtime().tree())).dump().substr(0, 2000);
  EXPECT_EQ(window.eval_for_test("document.querySelectorAll('.modal img, img[src=x]').length").value_or(""), "0");
  EXPECT_EQ(window.eval_for_test("Array.from(document.querySelectorAll('.project-option-name'))"
                                 ".map(function(e){return e.textContent;})")
                .value_or(""),
            nlohmann::json({"Default", hostile}).dump());
  EXPECT_EQ(window.eval_for_test("document.querySelector('.project-option.selected .project-option-name').textContent")
                .value_or(""),
            "\"Default\"");

  window.wait_until([] { return false; }, 300ms);  // let the fonts paint
  std::filesystem::create_directories(ZELK_ARTIFACTS_DIR);
  EXPECT_TRUE(window.snapshot_png(std::string(ZELK_ARTIFACTS_DIR) + "/project-dialog.png"));
}

}  // namespace
