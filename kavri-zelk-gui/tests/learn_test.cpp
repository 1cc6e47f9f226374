// The learn dialog: which cameras and channels it lists, what Apply stores in the settings and the
// project database, and the modal.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "components/learn_dialog.hpp"
#include "dialog_support.hpp"
#include "learn_ops.hpp"

namespace zelk::gui {
namespace {

using mxf::TrackKind;
using test::analysed;
using test::ColumnHost;
using test::make_job;
using test::scanned;
using test::stored;
using test::TempDatabase;
using webui::Signal;
using webui::text_content;

// A package name whose layout gives the camera.
std::string clip(const std::string& camera, const std::string& take = "01") {
  // The take tells packages of one camera apart: takes 01 and 02 of C1 are two packages, but their
  // track 1 is listed as a single channel A01.
  return "SHOW_" + camera + "_0412_10h15m22s-" + take;
}
// The file name has the bare track number, as in A1, while the dialog pads its channel ids to two
// digits, as in A01.
MxfFile audio(const std::string& package, std::uint8_t track) {
  return scanned("/m/" + package + "A" + std::to_string(track) + ".mxf", package, TrackKind::Audio, track);
}
MxfFile video(const std::string& package) { return scanned("/m/" + package + "V1.mxf", package, TrackKind::Video, 1); }

// "C1>key:A01=Boom,A02= | ..." for comparing whole dialogs in one line.
std::string summary(const LearnDialog& d) {
  std::string out;
  for (const auto& cam : d.cameras) {
    if (!out.empty()) out += " | ";
    out += cam.camera + ">" + cam.key + ":";
    for (std::size_t i = 0; i < cam.channels.size(); ++i) {
      // A channel without a label ends at the equals sign, as in A02=, so an empty label differs
      // visibly from a channel that is not listed.
      out += (i ? "," : "") + cam.channels[i].id + "=" + cam.channels[i].label;
    }
  }
  return out;
}

TEST(OpenLearnDialog, CamerasAndChannels) {
  struct Case {
    std::string name;
    std::vector<MxfFile> files;
    std::function<void(Settings&)> set_up;
    std::optional<std::string> dialog;  // none: closed
  };
  // Only audio files with a recognised camera add to the dialog: C3 has just a video and does not
  // appear. Cameras are listed in order whatever the file order, and a channel found in several
  // takes appears once. When no camera is left, or the settings give no naming engine, there is no
  // dialog.
  const std::vector<Case> cases = {
      {"video only", {video(clip("C1"))}, [](Settings&) {}, std::nullopt},
      {"audio without a camera", {audio("PLAIN", 1)}, [](Settings&) {}, std::nullopt},
      {"two cameras, C1 first",
       {audio(clip("C2"), 1), audio(clip("C1"), 2), audio(clip("C1"), 1), audio(clip("C1", "02"), 1),
        video(clip("C3"))},
       [](Settings&) {},
       "C1>C1:A01=,A02= | C2>C2:A01="},
      {"channels by number",
       {audio(clip("C1"), 100), audio(clip("C1"), 2), audio(clip("C1"), 10)},
       [](Settings&) {},
       "C1>C1:A02=,A10=,A100="},
      {"learned key and labels prefilled",
       {audio(clip("C1"), 1), audio(clip("C1"), 2), audio(clip("C2"), 1)},
       [](Settings& s) {
         // Labels are looked up under the learned key, not the camera name: C1 has key CAM1, so
         // A01 gets Boom and the entry filed under C1 is passed over. C2 has no learned key and
         // falls back to its own name.
         s.audio_camera_keys = {{"C1", "CAM1"}};
         s.audio_channel_labels = {{"CAM1", {{"A01", "Boom"}}}, {"C1", {{"A02", "ignored"}}}, {"C2", {{"A01", "Mix"}}}};
       },
       "C1>CAM1:A01=Boom,A02= | C2>C2:A01=Mix"},
      {"no engine", {audio(clip("C1"), 1)}, [](Settings& s) { s.mode = "nonsense"; }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState s = analysed(c.files);
    c.set_up(s.settings);
    s.learn_dialog.emplace();  // an open one is replaced or closed
    Signal<AppState> state(s);
    open_learn_dialog(state);
    const auto& d = state.peek().learn_dialog;
    if (!c.dialog) {
      EXPECT_FALSE(d);
      // The remaining checks dereference the dialog.
      continue;
    }
    ASSERT_TRUE(d);
    EXPECT_EQ(summary(*d), *c.dialog);
    EXPECT_EQ(d->current, 0u);
  }
}

TEST(OpenLearnDialog, NeedsASelectedAnalysedJob) {
  AppState s = analysed({audio(clip("C1"), 1)});
  // The 5 marks this dialog: a newly built one starts at camera 0, so finding 5 afterwards shows
  // that the call left it alone. That differs from an analysed job without audio cameras, where an
  // open dialog is closed.
  s.learn_dialog.emplace().current = 5;
  // The plus turns each lambda into a plain function pointer; without it the three have different
  // types and the list in the loop would not compile.
  for (auto change : {+[](AppState& w) { w.selected_job.reset(); }, +[](AppState& w) { w.selected_job = 9; },
                      +[](AppState& w) { w.jobs[0].analysis.reset(); }}) {
    // Each change works on a new copy of the state, so only one condition is missing at a time.
    Signal<AppState> state(s);
    state.update(change);
    open_learn_dialog(state);
    ASSERT_TRUE(state.peek().learn_dialog);
    EXPECT_EQ(state.peek().learn_dialog->current, 5u);
  }
}

TEST(LearnApply, WhatIsStored) {
  using Keys = std::map<std::string, std::string>;
  using Labels = std::map<std::string, std::map<std::string, std::string>>;
  struct Case {
    std::string name;
    std::function<void(Signal<AppState>&)> edit;  // on the dialog of cameras C1 (A01, A02) and C2 (A01)
    Keys keys;
    Labels labels;
  };
  // Empty maps as the expected result also show that the values learned earlier for camera C9 are
  // gone, since Apply writes both maps anew from the cameras in the dialog.
  const std::vector<Case> cases = {
      {"nothing typed", [](Signal<AppState>&) {}, {}, {}},
      {"key trimmed, label trimmed",
       [](Signal<AppState>& st) {
         learn_camera_key(st, "  CAM1 ");
         // Channels are addressed by position within the current camera, so 1 is A02. Position 5
         // in the next call lies beyond the two channels and is ignored.
         learn_channel_label(st, 1, " Boom ");
         learn_channel_label(st, 5, "past the end");
       },
       {{"C1", "CAM1"}},
       {{"CAM1", {{"A02", "Boom"}}}}},
      {"empty key and key equal to the camera store no key",
       [](Signal<AppState>& st) {
         // Only blanks remain after trimming to nothing, so C1 stores no key and its labels are
         // filed under C1. Typing a camera's own name, as for C2 below, has the same effect.
         learn_camera_key(st, "   ");
         learn_channel_label(st, 0, "Mix");
         learn_next_camera(st);
         learn_camera_key(st, "C2");
         learn_channel_label(st, 0, "Iso");
       },
       {},
       {{"C1", {{"A01", "Mix"}}}, {"C2", {{"A01", "Iso"}}}}},
      {"same key twice: the later camera's labels",
       [](Signal<AppState>& st) {
         // Both cameras file their labels under K and the later one replaces the whole set: C2
         // leaves just A01=Iso, and the A02=Boom of C1 is not merged in.
         learn_camera_key(st, "K");
         learn_channel_label(st, 0, "Mix");
         learn_channel_label(st, 1, "Boom");
         learn_next_camera(st);
         learn_camera_key(st, "K");
         learn_channel_label(st, 0, "Iso");
       },
       {{"C1", "K"}, {"C2", "K"}},
       {{"K", {{"A01", "Iso"}}}}},
      {"a label typed key by key keeps its inner space",
       [](Signal<AppState>& st) {
         // Every call stands for the field's full text after a keystroke. Trimming at this point
         // would turn "Mix " back into "Mix", and the L typed next would give "MixL".
         for (const char* typed : {"M", "Mix", "Mix ", "Mix L", " Mix L "}) learn_channel_label(st, 0, typed);
         ASSERT_EQ(st.peek().learn_dialog->cameras[0].channels[0].label, " Mix L ");  // as typed until Apply
       },
       {},
       {{"C1", {{"A01", "Mix L"}}}}},
      {"a label cleared stores nothing for it",
       [](Signal<AppState>& st) {
         // Clearing the only label must also leave no empty set behind for C1, since the expected
         // map has no entry at all.
         learn_channel_label(st, 0, "Mix");
         learn_channel_label(st, 0, " ");
       },
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    AppState s = analysed({audio(clip("C1"), 1), audio(clip("C1"), 2), audio(clip("C2"), 1)});
    // Learned elsewhere, for a camera this job does not have: dropped by Apply.
    s.settings.audio_camera_keys = {{"C9", "OLD"}};
    s.settings.audio_channel_labels = {{"OLD", {{"A01", "Gone"}}}};
    s.current_project = "Show";
    Signal<AppState> state(s);
    open_learn_dialog(state);
    c.edit(state);
    // Moves on to the last camera, where the modal offers Apply. In the cases that are already on
    // C2 this call changes nothing.
    learn_next_camera(state);
    learn_apply(state);
    const auto& now = state.peek();
    EXPECT_FALSE(now.learn_dialog);
    EXPECT_EQ(now.settings.audio_camera_keys, c.keys);
    EXPECT_EQ(now.settings.audio_channel_labels, c.labels);
    auto row = stored("Show");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->audio_camera_keys, c.keys);
    EXPECT_EQ(row->audio_channel_labels, c.labels);
    // With a project open, the row belongs to that project and the default one stays untouched.
    EXPECT_FALSE(stored("_default"));
  }
}

TEST(LearnApply, ReopenShowsWhatWasLearnedAndApplyStoresItAgain) {
  TempDatabase db;
  Signal<AppState> state(analysed({audio(clip("C1"), 1), audio(clip("C2"), 1)}));
  open_learn_dialog(state);
  learn_camera_key(state, "CAM1");
  learn_channel_label(state, 0, "Boom");
  learn_set_use_labels(state, true);
  learn_next_camera(state);
  learn_apply(state);
  // A copy, not a reference, because the second Apply below changes the state it is compared with.
  const Settings first = state.peek().settings;
  EXPECT_TRUE(first.use_audio_labels);

  open_learn_dialog(state);
  ASSERT_TRUE(state.peek().learn_dialog);
  // The new dialog is filled from the settings the first Apply wrote: CAM1 is found for C1, and
  // Boom is found under CAM1. C2 was left as it was and shows its own name as key.
  EXPECT_EQ(summary(*state.peek().learn_dialog), "C1>CAM1:A01=Boom | C2>C2:A01=");
  EXPECT_TRUE(state.peek().learn_dialog->use_labels);
  // Applied while the first of two cameras is shown: Apply works on the whole dialog, not just on
  // the camera in view.
  learn_apply(state);
  EXPECT_EQ(state.peek().settings.audio_camera_keys, first.audio_camera_keys);
  EXPECT_EQ(state.peek().settings.audio_channel_labels, first.audio_channel_labels);
  // No project is chosen in this test, and the row is found under _default.
  auto row = stored("_default");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->audio_camera_keys, first.audio_camera_keys);
  EXPECT_TRUE(row->use_audio_labels);
}

TEST(LearnApply, CancelForgetsEverything) {
  TempDatabase db;
  Signal<AppState> state(analysed({audio(clip("C1"), 1)}));
  const Settings before = state.peek().settings;
  open_learn_dialog(state);
  learn_camera_key(state, "CAM1");
  learn_channel_label(state, 0, "Boom");
  learn_set_use_labels(state, true);
  close_learn_dialog(state);
  EXPECT_FALSE(state.peek().learn_dialog);
  // Typed values live only in the dialog until Apply, so closing it leaves the settings as they
  // were and writes no row.
  EXPECT_EQ(state.peek().settings.to_project_settings(), before.to_project_settings());
  EXPECT_FALSE(stored("_default"));
  // Operations on a closed dialog do nothing.
  learn_apply(state);
  learn_next_camera(state);
  EXPECT_FALSE(state.peek().learn_dialog);
  EXPECT_FALSE(stored("_default"));
}

// Going back from the first camera or forward from the last stays put: with two cameras, the
// second step forward leaves the index at 1.
TEST(LearnNavigation, StaysWithinTheCamerasAndKeepsTypedValues) {
  Signal<AppState> state(analysed({audio(clip("C1"), 1), audio(clip("C2"), 1)}));
  open_learn_dialog(state);
  learn_prev_camera(state);
  EXPECT_EQ(state.peek().learn_dialog->current, 0u);
  learn_camera_key(state, "typed ");
  learn_next_camera(state);
  learn_next_camera(state);
  EXPECT_EQ(state.peek().learn_dialog->current, 1u);
  learn_prev_camera(state);
  EXPECT_EQ(state.peek().learn_dialog->cameras[0].key, "typed ");  // as typed until Apply
}

TEST(ChannelIdOrder, ByTheNumberAfterTheLetter) {
  struct Case {
    std::string a, b;
    bool before;
  };
  // The result is a strict "less than" on the number after the first letter, so A2 and A02 are
  // equal and neither comes first. A plus sign is accepted, making A+3 sort after A02. What is not
  // a number, such as Ax, A, A-1 or an empty id, counts as 0 and comes before A01. The value
  // 4294967295 still fits.
  const std::vector<Case> cases = {
      {"A02", "A10", true},
      {"A10", "A100", true},
      {"A100", "A02", false},
      {"A2", "A02", false},
      {"A+3", "A02", false},
      {"A+1", "A02", true},
      {"Ax", "A01", true},
      {"A", "A01", true},
      {"A4294967295", "A01", false},
      {"A4294967296", "A01", true},  // past 32 bits counts as 0
      {"", "A01", true},
      {"A-1", "A01", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(channel_id_order(c.a, c.b), c.before) << c.a << " before " << c.b;
  }
}

// ---- the modal ----

TEST(LearnProgress, ShortestFloatWidth) {
  // The first argument counts from 0, so camera 0 of 2 is the first of two and gives 50.
  EXPECT_EQ(learn_progress_width(0, 2), "50");
  // The digits are those of single precision with the division done first: 1/3 is about
  // 0.33333334, and times 100 the nearest float prints as 33.333336. Computing 100/3 directly
  // would print 33.333332, and double would print many more digits.
  EXPECT_EQ(learn_progress_width(0, 3), "33.333336");
  EXPECT_EQ(learn_progress_width(1, 3), "66.66667");
  EXPECT_EQ(learn_progress_width(2, 3), "100");
  // Without cameras the bar is full, and nothing is divided by zero.
  EXPECT_EQ(learn_progress_width(0, 0), "100");
}

// Renders the modal for one test at a time. The host is created late because each test brings its
// own state, so open() or host_.emplace() has to run before any other member is used. Tests of
// states that open_learn_dialog would not produce call emplace themselves with a ready dialog.
class LearnView : public ::testing::Test {
 protected:
  void open(AppState s) {
    host_.emplace(LearnDialogModal, std::move(s));
    open_learn_dialog(host_->state());
    // The dialog was opened through the state and not by an event on the page, so the page has to
    // catch up before a test reads it.
    page().settle();
  }
  ColumnHost& host() { return *host_; }
  webui::TestHost& page() { return host_->host(); }
  std::string fill() { return page().find("div.modal-learn-progress-fill").attr_value("style"); }
  std::string progress() { return text_content(page().find("span.modal-learn-progress-label")); }
  std::optional<ColumnHost> host_;
};

TEST_F(LearnView, ClosedRendersNothing) {
  host_.emplace(LearnDialogModal, analysed({}));
  EXPECT_FALSE(page().exists("div.modal-overlay"));
}

TEST_F(LearnView, OneCamera) {
  TempDatabase db;
  AppState s = analysed({audio(clip("C1"), 1), audio(clip("C1"), 2)});
  s.settings.audio_camera_keys = {{"C1", "CAM1"}};
  s.settings.audio_channel_labels = {{"CAM1", {{"A01", "Boom"}}}};
  s.settings.use_audio_labels = true;
  open(s);
  ASSERT_TRUE(page().exists("div.modal-overlay div.modal.modal-learn"));
  EXPECT_EQ(host().texts("div.modal-title"), std::vector<std::string>{"Learn audio channels"});
  EXPECT_EQ(host().texts("div.modal-sub"),
            std::vector<std::string>{
                "Assign a label to each audio channel per camera/angle. Zelk remembers these for this project."});
  EXPECT_EQ(progress(), "Camera 1 of 1");
  EXPECT_EQ(fill(), "width: 100%");
  EXPECT_EQ(host().texts("div.learn-field label"), std::vector<std::string>{"Camera identifier"});
  EXPECT_EQ(test::text_prop(page().find("div.learn-field input"), "value"), "CAM1");
  EXPECT_EQ(host().texts("span.learn-hint"), std::vector<std::string>{"Auto-detected: C1"});
  EXPECT_EQ(host().texts("div.learn-channels-header span"), (std::vector<std::string>{"Channel", "Label"}));
  EXPECT_EQ(host().texts("span.learn-channel-id"), (std::vector<std::string>{"A01", "A02"}));
  auto labels = page().find_all("div.learn-channel-row input");
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(test::text_prop(*labels[0], "value"), "Boom");
  EXPECT_EQ(test::text_prop(*labels[1], "value"), "");
  EXPECT_EQ(labels[1]->attr_value("placeholder"), "e.g. MixL");
  EXPECT_EQ(text_content(page().find("label.learn-toggle")), "Use learned labels in filenames");
  // A single camera is both first and last: Previous is there but disabled, and Apply takes the
  // place of the button for the next camera.
  EXPECT_EQ(host().texts("div.modal-actions button"), (std::vector<std::string>{"Previous", "Apply", "Cancel"}));
  EXPECT_TRUE(test::flag_prop(page().find_text("button", "Previous"), "disabled"));

  page().input(page().find("div.learn-field input"), " K9 ");
  // Looked up again instead of using labels, whose pointers were taken before the input above
  // changed the state.
  page().input(*page().find_all("div.learn-channel-row input")[1], " Mix ");
  EXPECT_EQ(test::text_prop(page().find("div.learn-field input"), "value"), " K9 ");
  // Both fields show what was typed; Apply trims.
  EXPECT_EQ(test::text_prop(*page().find_all("div.learn-channel-row input")[1], "value"), " Mix ");
  page().check(page().find("label.learn-toggle input"), false);
  page().click(page().find_text("button", "Apply"));
  EXPECT_FALSE(page().exists("div.modal-overlay"));
  auto row = stored("_default");
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->use_audio_labels);
  EXPECT_EQ(row->audio_camera_keys, (std::map<std::string, std::string>{{"C1", "K9"}}));
  // The untouched Boom moves along: it was prefilled from CAM1 and is now stored under the new key
  // K9, next to the trimmed Mix.
  EXPECT_EQ(row->audio_channel_labels["K9"], (std::map<std::string, std::string>{{"A01", "Boom"}, {"A02", "Mix"}}));
}

TEST_F(LearnView, ThreeCameras) {
  TempDatabase db;
  open(analysed({audio(clip("C1"), 1), audio(clip("C2"), 1), audio(clip("C3"), 1)}));
  EXPECT_EQ(progress(), "Camera 1 of 3");
  EXPECT_EQ(fill(), "width: 33.333336%");
  EXPECT_TRUE(test::flag_prop(page().find_text("button", "Previous"), "disabled"));
  EXPECT_EQ(host().texts("div.modal-actions button"), (std::vector<std::string>{"Previous", "Next camera", "Cancel"}));
  page().input(*page().find_all("div.learn-channel-row input")[0], "Boom");
  page().click(page().find_text("button", "Next camera"));
  EXPECT_EQ(progress(), "Camera 2 of 3");
  // The field must show the empty label of C2, not the Boom just typed for C1 in the same
  // position; going back brings Boom up again.
  EXPECT_EQ(test::text_prop(*page().find_all("div.learn-channel-row input")[0], "value"), "");
  EXPECT_FALSE(test::flag_prop(page().find_text("button", "Previous"), "disabled"));
  page().click(page().find_text("button", "Previous"));
  EXPECT_EQ(test::text_prop(*page().find_all("div.learn-channel-row input")[0], "value"), "Boom");
  page().click(page().find_text("button", "Next camera"));
  page().click(page().find_text("button", "Next camera"));
  EXPECT_EQ(progress(), "Camera 3 of 3");
  EXPECT_EQ(fill(), "width: 100%");
  EXPECT_EQ(host().texts("div.modal-actions button"), (std::vector<std::string>{"Previous", "Apply", "Cancel"}));
  page().click(page().find_text("button", "Cancel"));
  EXPECT_FALSE(page().exists("div.modal-overlay"));
  // Boom was typed but the dialog was cancelled, so neither the settings nor the store has it.
  EXPECT_TRUE(host().peek().settings.audio_channel_labels.empty());
  EXPECT_FALSE(stored("_default"));
}

TEST_F(LearnView, CurrentPastTheCamerasShowsNoBody) {
  AppState s = analysed({});
  // One camera but index 4, set directly since navigation stops at the last camera. The label
  // still counts index plus one, giving 5 of 1, the body is left out, and the buttons are those of
  // the last camera.
  s.learn_dialog = LearnDialog{{{"C1", "C1", {}}}, 4, false};
  host_.emplace(LearnDialogModal, s);
  EXPECT_EQ(progress(), "Camera 5 of 1");
  EXPECT_FALSE(page().exists("div.modal-learn-body"));
  EXPECT_EQ(host().texts("div.modal-actions button"), (std::vector<std::string>{"Previous", "Apply", "Cancel"}));
}

TEST_F(LearnView, CameraTextIsShownAsText) {
  const std::string hostile = "<img src=x onerror=alert(1)>";
  AppState s = analysed({});
  s.learn_dialog = LearnDialog{{{hostile, hostile, {{"A01", hostile}}}}, 0, false};
  host_.emplace(LearnDialogModal, s);
  EXPECT_EQ(host().texts("span.learn-hint"), std::vector<std::string>{"Auto-detected: " + hostile});
  EXPECT_EQ(test::text_prop(page().find("div.learn-field input"), "value"), hostile);
  const std::string html = page().html();
  EXPECT_EQ(html.find("<img"), std::string::npos);
  // Finding the escaped form shows that the text really was rendered; the check above would also
  // pass on a page that left it out.
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
}

}  // namespace
}  // namespace zelk::gui
