// The application window under X: what the user sees at start, saved as a screenshot.
#include <gtest/gtest.h>

#include <filesystem>

#include "app.hpp"
#include "quiet_updates.hpp"
#include "webui/gtk/testing.hpp"
#include "webui/gtk/window.hpp"
#include "webui/runtime.hpp"
#include "zelk/ui_assets.hpp"

namespace {

using namespace std::chrono_literals;

// Starts the whole application in a real window, compares the page with the rendered tree, then
// samples fonts, styles and window properties. The dialog is mounted and removed before the
// picture is taken, so the screenshot shows the start page.
TEST(AppWindow, OpensStyledAndMatchesTheRender) {
  ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
  webui::gtk::WindowOptions options{
      "Kavri | Zelk", 1440, 900, 1100, 700, webui::gtk::Icon::decode(zelk::assets::icon_png()), false};
  // Checked before `options` is moved into the window; an icon that failed to decode would
  // otherwise surface only at the GTK check further down.
  ASSERT_TRUE(options.icon.has_value());
  webui::Signal<zelk::gui::AppState> state;
  auto config = zelk::gui::default_app_config();
  // The config's copy and the local `state` refer to the same signal, which is how the updates
  // near the end of the test reach the running window.
  config.state = state;
  config.update_manager = zelk::gui::test::quiet_update_manager();
  // Captures the config by value, so the render function keeps its own copy for as long as the
  // window renders.
  webui::gtk::Window window(std::move(options), [config] { return webui::component(zelk::gui::App, config); });
  gtk_window_move(GTK_WINDOW(window.gtk_window()), 0, 0);
  window.show();
  ASSERT_TRUE(window.settle());

  auto dom = window.dump_dom();
  ASSERT_TRUE(dom.has_value());
  // Compared inside EXPECT_TRUE so that a mismatch prints a JSON diff, cut to 2000 characters,
  // instead of both whole trees.
  EXPECT_TRUE(*dom == webui::to_dom_json(window.runtime().tree()))
      << nlohmann::json::diff(*dom, webui::to_dom_json(window.runtime().tree())).dump().substr(0, 2000);

  // The embedded fonts are in use without any network.
  ASSERT_TRUE(window.wait_until(
      [&] { return window.eval_for_test("document.fonts.status").value_or("") == "\"loaded\""; }, 10s));
  // Results come back as JSON text: a boolean is true without quotes, while a string carries its
  // own, as in "\"loaded\"" above. A script without a result becomes "" and matches none of the
  // expected values.
  EXPECT_EQ(
      window.eval_for_test("document.fonts.check('14px Outfit') && document.fonts.check('18px \"Material Icons\"')")
          .value_or(""),
      "true");
  // An element's opacity is 1 unless a style changes it, so 0.4 shows that the stylesheet is
  // applied and not merely present.
  EXPECT_EQ(window.eval_for_test("getComputedStyle(document.querySelector('.header-btn')).opacity").value_or(""),
            "\"0.4\"");
  EXPECT_EQ(window.eval_for_test("getComputedStyle(document.body).backgroundColor").value_or(""),
            "\"rgb(26, 26, 26)\"");
  // The child selector counts direct children of `.columns`, so a `.column` nested deeper would
  // not add to the three.
  EXPECT_EQ(window.eval_for_test("document.querySelectorAll('.columns > .column').length").value_or(""), "3");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window.gtk_window())), "Kavri | Zelk");
  EXPECT_NE(gtk_window_get_icon(GTK_WINDOW(window.gtk_window())), nullptr);

  // A dialog mounts over the page.
  state.update([](zelk::gui::AppState& s) { s.project_dialog.emplace(); });
  // The update changes the state; the page has to catch up before its overlays are counted.
  ASSERT_TRUE(window.settle());
  EXPECT_EQ(window.eval_for_test("document.querySelectorAll('.modal-overlay').length").value_or(""), "1");
  // Takes the dialog off again, or it would cover the page in the screenshot.
  state.update([](zelk::gui::AppState& s) { s.project_dialog.reset(); });
  ASSERT_TRUE(window.settle());

  // The condition never holds, so this waits out the full 300 ms, and its false result is ignored
  // on purpose.
  window.wait_until([] { return false; }, 300ms);  // let the fonts paint
  // Succeeds when the directory already exists, so the window tests can share it in whatever order
  // they run.
  std::filesystem::create_directories(ZELK_ARTIFACTS_DIR);
  const std::string shot = std::string(ZELK_ARTIFACTS_DIR) + "/kavri-zelk-window.png";
  EXPECT_TRUE(window.snapshot_png(shot));
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace

namespace {

using webui::El;
using webui::h;

// `state` serves as a class on the card, a class on the chip and the chip's text. With "done" and
// `selected` set, the card's classes are "job-card selectable done selected".
El card(const char* state, bool selected, const char* title) {
  return h("div")
      .cls(std::string("job-card selectable ") + state + (selected ? " selected" : ""))
      .children(h("div").cls("job-title").text(title), h("div").cls("job-sub").text("JOB:001 · 12 files"),
                h("span").cls(std::string("chip ") + state).text(state),
                h("button").cls("job-remove").title("Remove job").text("✕"));
}

// Every kind of part the views use, drawn with the real stylesheet.
El gallery() {
  // Built step by step, unlike the other columns, because the cards are appended in a loop after
  // the drop zone.
  El jobs = h("div").cls("column-body");
  jobs.child(
      h("div")
          .cls("dropzone dragging")
          .children(h("div").cls("big").text("Drop folders here"), h("div").cls("small").text("or click to browse")));
  const char* states[] = {"analyzing", "ready", "processing", "done", "failed", "rolledback"};
  // Indices 1 and 3 select the "ready" and "done" cards; the gallery test looks up
  // `.job-card.done.selected`, so the latter has to stay selected. The bound 6 is the length of
  // `states` and must change with it.
  for (int i = 0; i < 6; ++i) jobs.child(card(states[i], i == 1 || i == 3, "A001_C002_0101AB"));
  // Holds a plain rename row next to a conflicting one, and a progress bar at 40%, so that both
  // the filled and the empty part of the track show.
  El analysis =
      h("div")
          .cls("column-body")
          .children(
              h("div")
                  .cls("settings-bar")
                  .children(h("label").text("Naming").child(h("select").child(h("option").text("Package name"))),
                            h("label").child(h("input").attr("type", "checkbox").checked(true)).text("_Hi/_Lo marker"),
                            h("label").text("Prefix").child(h("input").attr("type", "text").value("SHOW"))),
              h("div")
                  .cls("banner amber")
                  .children(h("div").cls("banner-title").text("Conflicts"),
                            h("ul").child(h("li").text("/media/a/very/long/path/A001.mxf"))),
              h("div")
                  .cls("group-card")
                  .children(
                      h("div")
                          .cls("group-header")
                          .children(h("span").cls("package-name").text("A001_C002_0101AB"),
                                    h("span").cls("res-badge hires").text("HI"),
                                    h("span").cls("res-badge codec").text("DNxHD")),
                      h("div")
                          .cls("rename-row")
                          .children(h("span").cls("track").text("V1"),
                                    h("span").cls("old-name").text("A001C002_V1.mxf"), h("span").cls("arrow").text("→"),
                                    h("span").cls("new-name").text("SHOW_A001_Hi_V1.mxf")),
                      h("div")
                          .cls("rename-row conflict")
                          .children(h("span").cls("track").text("A1"),
                                    h("span").cls("old-name").text("A001C002_A1.mxf"), h("span").cls("arrow").text("→"),
                                    h("span").cls("new-name").text("SHOW_A001_Hi_A1.mxf"))),
              h("div").cls("progress-track").child(h("div").cls("progress-fill").style("width: 40%;")));
  // Puts the button variants side by side: plain, danger, primary and disabled primary.
  El processed =
      h("div")
          .cls("column-body")
          .children(
              h("div")
                  .cls("history-section")
                  .child(h("div").cls("history-header").child(h("span").cls("summary-line").text("History"))),
              h("div")
                  .cls("action-bar")
                  .children(h("button").cls("btn").text("Cancel"), h("button").cls("btn danger").text("Roll back"),
                            h("button").cls("btn primary").text("Process"),
                            h("button").cls("btn primary").disabled(true).text("Off")));
  // Pairs a selected option with an unselected one and uses a path long enough to wrap, since
  // wrapping is part of what the picture should show.
  El modal =
      h("div")
          .cls("modal-overlay")
          .child(h("div").cls("modal").children(
              h("div").cls("modal-title").text("Package names contain '/'"),
              h("div").cls("modal-sub").text("/media/Avid MediaFiles/MXF/1/some/very/long/path/that/wraps"),
              h("div")
                  .cls("slash-option selected")
                  .children(h("button").cls("btn option").text("Combine"),
                            h("span").cls("slash-preview").text("A - B")),
              h("div")
                  .cls("slash-option")
                  .children(h("button").cls("btn option").text("Take Left"), h("span").cls("slash-preview").text("A")),
              h("div").cls("modal-note").text("Remember applies to this show."),
              h("div")
                  .cls("modal-actions")
                  .children(h("button").cls("btn").text("Cancel"), h("button").cls("btn primary").text("OK"))));
  // Takes the body by value and moves it into the column, so a caller hands over each body once.
  auto column = [](const char* t, El body) {
    return h("div").cls("column").children(h("div").cls("column-header").child(h("h2").text(t)), std::move(body));
  };
  // The gallery doesn't mount the application itself, so `AppStyle` has to bring the stylesheet
  // along; without it the parts would be drawn with the browser's defaults.
  return webui::fragment(
      webui::component(zelk::gui::AppStyle),
      h("div").cls("app").children(
          h("div").cls("columns").children(column("Jobs", std::move(jobs)), column("Analysis", std::move(analysis)),
                                           column("Processed", std::move(processed))),
          std::move(modal)));
}

// Asserts the colours of one card; the rest of the gallery is there to be looked at in the saved
// picture.
TEST(AppWindow, StylesheetGalleryScreenshot) {
  ASSERT_TRUE(webui::gtk::init_test_display());
  // Calls `gallery()` on each render, because it moves its pieces into the tree it returns and
  // keeps none for a second use.
  webui::gtk::Window window({"gallery", 1440, 900, 1100, 700, std::nullopt, false}, [] { return gallery(); });
  window.show();
  ASSERT_TRUE(window.settle());
  // A selected card: accent border, its state colour on the left.
  EXPECT_EQ(window
                .eval_for_test("(function(){var s=getComputedStyle(document.querySelector('.job-card.done.selected'));"
                               "return [s.borderTopColor,s.borderLeftColor];})()")
                .value_or(""),
            R"j(["rgb(47, 126, 137)","rgb(53, 193, 99)"])j");
  window.wait_until([] { return false; }, 300ms);
  std::filesystem::create_directories(ZELK_ARTIFACTS_DIR);
  EXPECT_TRUE(window.snapshot_png(std::string(ZELK_ARTIFACTS_DIR) + "/stylesheet-gallery.png"));
}

}  // namespace
