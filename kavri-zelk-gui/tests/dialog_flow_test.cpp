// The offers after an analysis, as the page shows them: the slash question first, the missing-essence
// warning once it is answered.
#include <gtest/gtest.h>

#include "app.hpp"
#include "dialog_support.hpp"
#include "support.hpp"

namespace zelk::gui {
namespace {

using test::finish_analysis;
using test::scanned;
using test::with_jobs;

struct Page {
  webui::Signal<AppState> state;
  webui::TestHost host;

  explicit Page(AppState initial)
      : state(std::move(initial)), host([this] {
          AppConfig c;
          c.state = state;
          return webui::component(App, c);
        }) {
    host.settle();
  }

  std::vector<std::string> mounted() const {
    std::vector<std::string> out;
    for (const auto* e : host.find_all("div.modal-overlay")) out.push_back(e->attr_value("data-dialog"));
    return out;
  }
  void click(const char* selector, const char* text) { host.click(host.find_text(selector, text)); }
};

// A clip named with '/' whose video references an essence that was not scanned.
Analysis slash_clip_with_gap(const std::string& package) {
  Analysis a;
  MxfFile video = scanned("/m/" + package.substr(0, 1) + "V01.mxf", package, mxf::TrackKind::Video, 1);
  video.metadata.file_package_id = package + "-v";
  video.metadata.referenced_package_ids = {package + "-v", package + "-a"};
  a.files.push_back(video);
  return a;
}

TEST(DialogFlow, SlashFirstThenMissingEssencesJobByJob) {
  test::TempDatabase db;
  AppState s = with_jobs({1, 2});
  finish_analysis(s, 1, slash_clip_with_gap("A/B"));
  finish_analysis(s, 2, slash_clip_with_gap("C/D"));
  // Job 2's question replaced job 1's; both jobs wait for the warning.
  ASSERT_TRUE(s.slash_dialog);
  EXPECT_EQ(s.slash_dialog->job_id, 2u);
  ASSERT_TRUE(s.essence_dialog);
  EXPECT_EQ(s.essence_dialog->current, 1u);

  Page page(std::move(s));
  EXPECT_EQ(page.mounted(), std::vector<std::string>{"slash"});
  page.click(".modal-actions button", "Apply to All");
  EXPECT_EQ(page.mounted(), std::vector<std::string>{"essence"});
  EXPECT_EQ(webui::text_content(page.host.find(".essence-gap-name")), "A/B");
  EXPECT_EQ(webui::text_content(page.host.find(".modal-note")),
            "1 more job(s) with incomplete packages after this one.");
  page.click(".modal-actions button", "OK");
  EXPECT_EQ(webui::text_content(page.host.find(".essence-gap-name")), "C/D");
  EXPECT_FALSE(page.host.exists(".modal-note"));
  page.click(".modal-actions button", "OK");
  EXPECT_TRUE(page.mounted().empty());
  EXPECT_TRUE(page.state.peek().jobs[0].slash_choices.empty());
  EXPECT_EQ(page.state.peek().jobs[1].slash_choices.size(), 1u);
}

}  // namespace
}  // namespace zelk::gui
