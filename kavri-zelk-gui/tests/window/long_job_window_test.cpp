// A job of a thousand clips in the real window: the page holds only the cards near the view, yet
// wherever the column is scrolled the cards that belong there are on screen, in place, and the
// list reads from the first card to the last.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "generated_media.hpp"
#include "store_support.hpp"
#include "window_support.hpp"
#include "zelk/mxf/mxf.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using zelk::gui::AppState;
using zelk::gui::JobState;
using zelk::pipeline::Analysis;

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
  static constexpr std::size_t kOtherClips = 700;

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
      // Another long job and a short one to switch to.
      for (const auto& [name, clips] : {std::pair{"OTHER", kOtherClips}, std::pair{"SHORT", std::size_t{5}}}) {
        zelk::gui::Job other;
        other.id = s.next_job_id++;
        other.folders = {dir_.path() / name};
        other.state = JobState::Ready{};
        other.analysis = long_card(dir_.path() / name, clips);
        s.jobs.push_back(std::move(other));
      }
    });
    ASSERT_TRUE(window_->settle());
    define_blank();
  }
  void TearDown() override { window_.reset(); }

  // Scrolls the analysis column as the user's wheel would and waits until the page answered.
  void scroll_to(const std::string& where) {
    eval("(function(){ var b = " + std::string(kBody) + "; b.scrollTop = " + where + "; return true; })()");
    // The scroll event comes with a later frame, then its render: on a busy machine more than a
    // moment later. A column that never fills its view fails the checks after this wait.
    window_->wait_until([&] { return window_->settle() && view()["blank"] == 0; }, 5s);
    quiet();
  }

  // Some frames for the page to lay out, paint and report, then until the window is quiet.
  void quiet() {
    window_->wait_until([] { return false; }, 150ms);
    ASSERT_TRUE(window_->settle());
  }

  // Selects the job at `index` in the jobs list, as its card would.
  void select(std::size_t index) {
    state_.update([&](AppState& s) { s.selected_job = s.jobs[index].id; });
    quiet();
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
      return {cards: cards, top: b.scrollTop, height: b.clientHeight, total: b.scrollHeight, blank: blank(b)};
    })())JS");
  }

  // From now on, the most points down the viewport that showed a spacer after any change of
  // the column's content, as the page shows each patch: watched() tells, and stops watching.
  void watch() {
    eval(std::string("(function(){ var b = ") + kBody + R"JS(;
      window.__worst = 0;
      window.__watch = new MutationObserver(function () { window.__worst = Math.max(window.__worst, blank(b)); });
      window.__watch.observe(b, {childList: true, subtree: true, attributes: true, characterData: true});
      return true;
    })())JS");
  }
  json watched() { return eval("(function(){ window.__watch.disconnect(); return window.__worst; })()"); }

  void define_blank() {
    // How many points down the column's viewport, 40px apart, show a spacer.
    eval(R"JS((function(){
      window.blank = function (b) {
        var r = b.getBoundingClientRect(), n = 0;
        for (var y = r.top + 20; y < r.bottom - 20; y += 40) {
          var e = document.elementFromPoint(r.left + r.width / 2, y);
          if (e && e.closest('.group-spacer')) n++;
        }
        return n;
      };
      return true;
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

// The missing-essence line of a card reads in line with the card's name and file names, not
// against its border.
TEST_F(LongJobWindow, TheWarningLineOfACardStandsInLineWithItsOtherTexts) {
  const json lefts = eval(R"JS((function(){
    function textLeft(e) { var r = document.createRange(); r.selectNodeContents(e); return r.getBoundingClientRect().left; }
    return Array.from(document.querySelectorAll('.columns > :nth-child(2) .group-card')).filter(function (c) {
      return c.querySelector('.essence-warning');
    }).map(function (c) {
      return [textLeft(c.querySelector('.package-name')), textLeft(c.querySelector('.essence-warning')),
              textLeft(c.querySelector('.rename-row .track'))];
    });
  })())JS");
  ASSERT_FALSE(lefts.empty());
  for (const json& l : lefts) {
    EXPECT_EQ(l[1], l[0]) << l;
    EXPECT_EQ(l[2], l[0]) << l;
  }
}

// The page keeps the column's scroll position, or pulls it back when the content got shorter,
// without a scroll by the user: whatever the list in the column became, the cards at that
// position are on screen, from the first render of that list on.
TEST_F(LongJobWindow, AfterTheListChangedUnderAScrolledColumnTheViewShowsItsCards) {
  struct Case {
    const char* what;
    std::function<void()> change;
    int clips;  // of the job shown afterwards
  };
  const Case cases[] = {
      {"\"Rename in place\" off without a destination, then on again",
       [this] {
         for (int i = 0; i < 2; ++i) {
           eval(
               "(function(){ Array.from(document.querySelectorAll('.settings-bar label'))"
               ".find(l => l.textContent === 'Rename in place').querySelector('input').click(); return true; })()");
           quiet();
         }
       },
       kClips},
      {"the short job, then the long one again",
       [this] {
         select(2);
         select(0);
       },
       kClips},
      {"the other long job", [this] { select(1); }, kOtherClips},
      {"a job that was still being analysed, its analysis done",
       [this] {
         state_.update([&](AppState& s) {
           s.jobs[1].state = JobState::Analyzing{1, 10};
           s.jobs[1].analysis.reset();
         });
         select(1);
         state_.update([&](AppState& s) {
           s.jobs[1].analysis = long_card(dir_.path() / "OTHER", kOtherClips);
           s.jobs[1].state = JobState::Ready{};
         });
         quiet();
       },
       kOtherClips},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    select(0);
    scroll_to("b.scrollHeight * 0.5");
    watch();
    ASSERT_NO_FATAL_FAILURE(c.change());
    // Not even for a frame: the first render of the new list already holds the cards in view.
    EXPECT_EQ(watched(), 0);
    const json v = view();
    const auto& cards = v["cards"];
    ASSERT_FALSE(cards.empty());
    EXPECT_EQ(v["blank"], 0) << v["top"] << " of " << v["total"];
    // The cards in the page cover the visible band, in order.
    const double top = v["top"].get<double>(), bottom = top + v["height"].get<double>();
    if (clip_of(cards.front()) != 0) {
      EXPECT_LE(cards.front()["top"].get<double>(), top) << cards.front();
    }
    const auto& last = cards.back();
    if (clip_of(last) != c.clips - 1) {
      EXPECT_GE(last["top"].get<double>() + last["height"].get<double>(), bottom) << last;
    }
    for (std::size_t i = 1; i < cards.size(); ++i) EXPECT_EQ(clip_of(cards[i]), clip_of(cards[i - 1]) + 1);
  }
}

// A window made much taller shows the cards that now come into view below, without a scroll.
TEST_F(LongJobWindow, AWindowMadeTallerShowsTheCardsThatComeIntoView) {
  auto resize = [&](int width, int height) {
    gtk_window_resize(GTK_WINDOW(window_->gtk_window()), width, height);
    window_->wait_until([&] { return eval("innerHeight") == height; }, 5s);
    quiet();
  };
  resize(1100, 700);
  scroll_to("b.scrollHeight * 0.5");
  resize(1900, 1180);
  const json v = view();
  EXPECT_EQ(v["blank"], 0);
  const auto& last = v["cards"].back();
  EXPECT_GE(last["top"].get<double>() + last["height"].get<double>(),
            v["top"].get<double>() + v["height"].get<double>());
}

// The keyboard scrolls the column the user clicked in, also once the card under the pointer has
// left the page.
TEST_F(LongJobWindow, TheKeyboardKeepsScrollingTheColumnItsCardsChangeUnder) {
  using zelk::gui::test::at;
  scroll_to("3000");
  const std::string body = ".columns > :nth-child(2) .column-body";
  ASSERT_TRUE(xdotool("mousemove " + at(screen_point(body)) + " sleep 0.1 click 1"));
  quiet();
  auto top = [&] { return view()["top"].get<double>(); };
  double last = top();
  // One page at a time, each a while after the last: far past the card that was clicked.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(xdotool("key Next"));
    window_->wait_until([&] { return top() > last + 300; }, 3s);  // the page scrolls smoothly
    quiet();
    const double now = top();
    EXPECT_GT(now, last + 300);
    last = now;
  }
  EXPECT_EQ(view()["blank"], 0);
  for (const char* key : {"End", "Home"}) {
    SCOPED_TRACE(key);
    const bool end = std::string(key) == "End";
    auto there = [&](const json& v) {
      return v["top"].get<double>() == (end ? v["total"].get<double>() - v["height"].get<double>() : 0);
    };
    ASSERT_TRUE(xdotool(std::string("key ") + key));
    window_->wait_until([&] { return there(view()); }, 5s);
    quiet();
    const json v = view();
    EXPECT_TRUE(there(v)) << v["top"] << " of " << v["total"];
    EXPECT_EQ(v["blank"], 0);
  }
}

}  // namespace
