// A job of a thousand clips in the real window: the page holds only the cards near the view, yet
// wherever the column is scrolled the cards that belong there are on screen, in place, and the
// list reads from the first card to the last.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zelk/mxf/mxf.hpp>

#include "../../../kavri-zelk-core/tests/store_support.hpp"
#include "generated_media.hpp"
#include "window_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using zelk::pipeline::Analysis;
using zelk::gui::AppState;
using zelk::gui::JobState;

// Clip c has 1, 2 or 3 of its three essences (V01, A01, A02), so cards differ in height; the
// clips with fewer than three get the missing-essence warning line.
Analysis long_card(const fs::path& folder, std::size_t clips) {
  Analysis analysis;
  for (std::size_t c = 0; c < clips; ++c) {
    const std::size_t essences = 1 + c % 3;
    const std::string material = fmt::format("urn:smpte:umid:060a2b34.0101.0105.01010f20.13000000.{:08x}", c);
    for (std::size_t e = 0; e < essences; ++e) {
      zelk::mxf::MxfFile f;
      const char* track = e == 0 ? "V01" : e == 1 ? "A01" : "A02";
      f.file_name = fmt::format("CLIP{:04}{}.{:08X}.mxf", c, track, 0x10000000u + c * 4 + e);
      f.path = folder / f.file_name;
      f.track = *zelk::mxf::parse_track_from_filename(f.file_name);
      f.metadata.package_name = fmt::format("A001C{:04}_250101_R1AB", c);
      f.metadata.material_package_id = material;
      f.metadata.file_package_id = fmt::format("{}.{:02}", material, e);
      for (int r = 0; r < 3; ++r) f.metadata.referenced_package_ids.push_back(fmt::format("{}.{:02}", material, r));
      zelk::gui::test::set_essence_fields(f, e == 0);
      analysis.files.push_back(std::move(f));
    }
  }
  return analysis;
}

class LongJobWindow : public zelk::gui::test::AppWindowTest {
 protected:
  static constexpr std::size_t kClips = 1000;

  void SetUp() override {
    ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
    ::setenv("ZELK_MEMORY_DB", (dir_.path() / "zelk.db").c_str(), 1);
    open();
    state_.update([&](AppState& s) {
      zelk::gui::Job job;
      job.id = s.next_job_id++;
      job.folders = {dir_.path() / "CARD"};
      job.state = JobState::Ready{};
      job.analysis = long_card(dir_.path() / "CARD", kClips);
      s.jobs.push_back(std::move(job));
      s.selected_job = s.jobs.back().id;
      s.settings.in_place = true;
    });
    ASSERT_TRUE(window_->settle());
  }
  void TearDown() override { window_.reset(); }

  // Scrolls the analysis column as the user's wheel would and waits until the page answered.
  void scroll_to(const std::string& where) {
    eval("(function(){ var b = " + std::string(kBody) + "; b.scrollTop = " + where + "; return true; })()");
    window_->wait_until([] { return false; }, 150ms);  // the scroll event, then its render
    ASSERT_TRUE(window_->settle());
  }

  // What the column shows: every card in the page with its index, its top in the column's content
  // and its height; the visible band; and checks of what lies at points down the viewport.
  json view() {
    return eval(std::string("(function(){ var b = ") + kBody + R"JS(;
      var base = b.getBoundingClientRect().top - b.scrollTop;
      var cards = Array.from(b.querySelectorAll('.group-card')).map(function (c) {
        var r = c.getBoundingClientRect();
        return {name: c.querySelector('.package-name').textContent, top: r.top - base, height: r.height,
                rows: c.querySelectorAll('.rename-row').length, warned: !!c.querySelector('.essence-warning')};
      });
      var r = b.getBoundingClientRect(), blank = 0;
      for (var y = r.top + 20; y < r.bottom - 20; y += 40) {
        var e = document.elementFromPoint(r.left + r.width / 2, y);
        if (e && e.closest('.group-spacer')) blank++;
      }
      return {cards: cards, top: b.scrollTop, height: b.clientHeight, total: b.scrollHeight, blank: blank};
    })())JS");
  }

  static constexpr const char* kBody = "document.querySelectorAll('.columns > :nth-child(2) .column-body')[0]";
  zelk::testing::EnvGuard env_{"ZELK_MEMORY_DB"};
  zelk::testing::TempDir dir_;
};

int clip_of(const json& card) { return std::stoi(card["name"].get<std::string>().substr(5, 4)); }

TEST_F(LongJobWindow, OnlyCardsNearTheViewAreInThePageAndEveryPlaceShowsItsOwn) {
  double total = 0;
  for (const std::string where : {"0", "b.scrollHeight * 0.37", "b.scrollHeight * 0.5 + 1234", "b.scrollHeight"}) {
    SCOPED_TRACE(where);
    scroll_to(where);
    const json v = view();
    const auto& cards = v["cards"];
    ASSERT_FALSE(cards.empty());
    // A small part of the list, never the whole of it.
    EXPECT_LT(cards.size(), kClips / 10);
    // The viewport never shows a spacer: the cards that belong there are in the page.
    EXPECT_EQ(v["blank"], 0);
    // The list's height stays that of the whole list however the page holds it.
    if (total == 0) total = v["total"].get<double>();
    EXPECT_EQ(v["total"].get<double>(), total);
    // Consecutive clips, each as tall as its rows, each 10px below the last.
    for (std::size_t i = 0; i < cards.size(); ++i) {
      const int clip = clip_of(cards[i]);
      const int rows = 1 + clip % 3;
      EXPECT_EQ(cards[i]["rows"], rows) << cards[i];
      EXPECT_EQ(cards[i]["warned"], rows < 3) << cards[i];
      EXPECT_EQ(cards[i]["height"].get<double>(), 40 + 30 * rows + (rows < 3 ? 16 : 0)) << cards[i];
      if (i > 0) {
        EXPECT_EQ(clip, clip_of(cards[i - 1]) + 1);
        EXPECT_EQ(cards[i]["top"].get<double>(),
                  cards[i - 1]["top"].get<double>() + cards[i - 1]["height"].get<double>() + 10);
      }
    }
    if (where == "0") {
      EXPECT_EQ(clip_of(cards.front()), 0);
    }
    if (where == "b.scrollHeight") {
      // The last clip ends where the column's content ends, above its padding.
      EXPECT_EQ(clip_of(cards.back()), static_cast<int>(kClips) - 1);
      EXPECT_EQ(cards.back()["top"].get<double>() + cards.back()["height"].get<double>(), total - 12);
    }
  }
}

TEST_F(LongJobWindow, ASettingsChangeRenamesTheCardsInView) {
  scroll_to("b.scrollHeight * 0.6");
  const std::string names = ".columns > :nth-child(2) .new-name";
  const json before = texts(names);
  ASSERT_FALSE(before.empty());
  click(".settings-bar input[type=checkbox]");  // the first box: "_Hi/_Lo marker"
  ASSERT_TRUE(window_->settle());
  const json after = texts(names);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    const std::string b = before[i], a = after[i];
    // The marker is on by default: unticking it takes "_Hi" out of every name in view.
    EXPECT_NE(b.find("_Hi"), std::string::npos) << b;
    EXPECT_EQ(a.find("_Hi"), std::string::npos) << a;
  }
}

}  // namespace
