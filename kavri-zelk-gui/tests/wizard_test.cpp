// The naming-convention wizard: which names it offers, the proposed roles, the angle picker, OK and
// Skip with what they save, and the modal's two faces.
#include <gtest/gtest.h>

#include "components/wizard_dialog.hpp"
#include "dialog_support.hpp"
#include "events.hpp"
#include "wizard_ops.hpp"

namespace zelk::gui {
namespace {

using convention::SegmentRole;
using mxf::TrackKind;
using test::ColumnHost;
using test::make_job;
using test::scanned;
using test::stored;
using test::TempDatabase;
using webui::Signal;
using webui::text_content;

using R = SegmentRole;

// The track number goes into both the path and the scanned file: package "X-1" on track 2 becomes
// "/m/X-1V2.mxf". Files built with the same package name form one group.
MxfFile video(const std::string& package, std::uint8_t track = 1) {
  return scanned("/m/" + package + "V" + std::to_string(track) + ".mxf", package, TrackKind::Video, track);
}
MxfFile audio(const std::string& package, std::uint8_t track) {
  return scanned("/m/" + package + "A" + std::to_string(track) + ".mxf", package, TrackKind::Audio, track);
}

// A field without a value drops out of the proposed name together with its separator: with no
// date, PRJ-S02-C1 becomes "PRJ_S02_C1_V01.mxf". The previews expected below rest on this pattern.
Settings variables_settings() {
  Settings s;
  s.mode = "variables";
  s.pattern = "{project}_{series}_{date}_{camera}_{track}";
  return s;
}

// Binds the shared helper to the settings above. The tests below rely on its single job having id
// 0 and an analysis holding these files.
AppState analysed(std::vector<MxfFile> files) { return test::analysed(std::move(files), variables_settings()); }

// Puts the name on screen before the waiting ones, which gives the order in which the wizard goes
// through them. While the picker is open the sample is empty, so this suits the convention step
// only.
std::vector<std::string> names_of(const WizardDialog& w) {
  std::vector<std::string> out{w.sample};
  out.insert(out.end(), w.remaining.begin(), w.remaining.end());
  return out;
}

std::vector<R> roles_of(const WizardDialog& w) {
  std::vector<R> out;
  for (const auto& s : w.segments) out.push_back(s.role);
  return out;
}

// Each case starts from the variables settings, changes them through set_up, and compares the
// names on offer, in order, with the packages put in.
TEST(WizardAfterAnalysis, OffersOnlyNamesNothingCanRead) {
  struct Case {
    std::string name;
    std::function<void(Settings&)> set_up;
    std::vector<std::string> packages;
    std::vector<std::string> offered;  // empty: no wizard
  };
  // A name is left out when the mode does not need it, when its layout can already be read, or
  // when it has no delimiter to split at. Repeated names are offered once, at their first place.
  const std::vector<Case> cases = {
      {"package-name mode never", [](Settings& s) { s.mode = "package_name"; }, {"PRJ-S02-C1"}, {}},
      {"readable layout left out, dashes offered once",
       [](Settings&) {},
       {"PRJ_S02_230101_C1", "PRJ-S02-C1", "PRJ-S02-C1", "PRJ-S02-C2"},
       {"PRJ-S02-C1", "PRJ-S02-C2"}},
      {"no delimiter left out", [](Settings&) {}, {"NODELIM", "A-B"}, {"A-B"}},
      {"slash rule first", [](Settings&) {}, {"CARD/PRJ-S02-C1", "PRJ-S02-C1"}, {"PRJ-S02-C1"}},
      {"learned convention reads it",
       [](Settings& s) {
         // Three roles fit the three parts of PRJ-S02-C1, so that name is readable now. X-Y has
         // only two parts and is still offered.
         s.convention = NameConvention{U'-', {R::Project, R::Series, R::Camera}};
       },
       {"PRJ-S02-C1", "X-Y"},
       {"X-Y"}},
      {"convention of only Ignore reads nothing",
       [](Settings& s) {
         // The shape fits here too, but a convention that yields no field at all does not count as
         // reading the name.
         s.convention = NameConvention{U'-', {R::Ignore, R::Ignore, R::Ignore}};
       },
       {"PRJ-S02-C1"},
       {"PRJ-S02-C1"}},
      {"all readable", [](Settings&) {}, {"PRJ_S02_230101_C1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings = variables_settings();
    c.set_up(settings);
    std::vector<MxfFile> files;
    for (const auto& p : c.packages) files.push_back(video(p));
    auto w = wizard_after_analysis(settings, 7, files);
    // An empty list stands for no wizard at all, not for a wizard without names.
    if (c.offered.empty()) {
      EXPECT_FALSE(w);
      continue;
    }
    ASSERT_TRUE(w);
    EXPECT_EQ(names_of(*w), c.offered);
    // The job id is passed through as given. Remembering starts ticked, and the angle picker is
    // not part of this automatic offer.
    EXPECT_EQ(w->job_id, 7u);
    EXPECT_TRUE(w->remember);
    EXPECT_FALSE(w->learn_after);
    EXPECT_FALSE(w->angles);
  }
  // Without files there is nothing to offer, even in variables mode.
  EXPECT_FALSE(wizard_after_analysis(variables_settings(), 0, {}));
}

TEST(WizardAfterAnalysis, ReducerOffersOnlyWhileNoWizardIsOpen) {
  AppState s = analysed({});
  Analysis a;
  a.files = {video("PRJ-S02-C1")};
  // Job 0 is the one that analysed() made, so the event finds its job and the reducer opens the
  // wizard.
  apply_event(s, JobEvent{JobEvent::AnalysisFinished{0, a}});
  ASSERT_TRUE(s.wizard_dialog);
  EXPECT_EQ(s.wizard_dialog->sample, "PRJ-S02-C1");

  // The same event would bring the same name again, so the sample is changed to a marker that
  // shows whether the open wizard was replaced.
  s.wizard_dialog->sample = "open";
  apply_event(s, JobEvent{JobEvent::AnalysisFinished{0, a}});
  EXPECT_EQ(s.wizard_dialog->sample, "open");

  // A job removed before its analysis arrived gets none.
  s.wizard_dialog.reset();
  // The wizard was closed first, so the unknown job id 5 is the only reason left for not opening
  // one.
  apply_event(s, JobEvent{JobEvent::AnalysisFinished{5, a}});
  EXPECT_FALSE(s.wizard_dialog);
}

// The learned roles are used when both the delimiter and the number of parts agree with the
// sample. Otherwise the roles are guessed from the parts.
TEST(WizardSegments, LearnedRolesOnlyWhenTheShapeMatches) {
  struct Case {
    std::string name;
    std::string sample;
    std::optional<NameConvention> convention;
    std::vector<std::string> texts;
    std::vector<R> roles;
  };
  // The learned roles differ from the guess at all three places, so the result shows which source
  // was used. Four roles for three parts, or '_' instead of '-', falls back to the guess. A
  // doubled delimiter keeps its empty part, so "A__B" has three parts.
  const std::vector<Case> cases = {
      {"guessed", "PRJ-S02-C1", std::nullopt, {"PRJ", "S02", "C1"}, {R::Project, R::Series, R::Camera}},
      {"learned, same shape",
       "PRJ-S02-C1",
       NameConvention{U'-', {R::Date, R::Take, R::Ignore}},
       {"PRJ", "S02", "C1"},
       {R::Date, R::Take, R::Ignore}},
      {"learned with four roles",
       "PRJ-S02-C1",
       NameConvention{U'-', {R::Date, R::Take, R::Ignore, R::Rx}},
       {"PRJ", "S02", "C1"},
       {R::Project, R::Series, R::Camera}},
      {"learned with '_'",
       "PRJ-S02-C1",
       NameConvention{U'_', {R::Date, R::Take, R::Ignore}},
       {"PRJ", "S02", "C1"},
       {R::Project, R::Series, R::Camera}},
      {"doubled delimiter", "A__B", std::nullopt, {"A", "", "B"}, {R::Project, R::Camera, R::Camera}},
      {"no delimiter", "PLAIN", std::nullopt, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings = variables_settings();
    settings.convention = c.convention;
    // The first pending name becomes the sample and only the others stay in remaining.
    WizardDialog w = make_wizard_dialog(3, {video(c.sample)}, settings, {c.sample, "NEXT-1"});
    EXPECT_EQ(w.sample, c.sample);
    EXPECT_EQ(w.remaining, std::vector<std::string>{"NEXT-1"});
    std::vector<std::string> texts;
    for (const auto& seg : w.segments) texts.push_back(seg.text);
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(roles_of(w), c.roles);
  }
}

TEST(WizardPreview, FromTheSamplesFirstGroup) {
  const Settings settings = variables_settings();
  // Both files belong to one package, but the preview is a single name, here that of the video
  // track.
  const std::vector<MxfFile> files = {video("PRJ-S02-C1"), audio("PRJ-S02-C1", 2)};
  const std::vector<WizardSegment> segs = {{"PRJ", R::Project}, {"S02", R::Series}, {"C1", R::Camera}};
  // The roles fill project, series and camera. No part is a date, so that field is skipped and the
  // track gives V01.
  EXPECT_EQ(wizard_preview(files, settings, "PRJ-S02-C1", segs), "PRJ_S02_C1_V01.mxf");
  // No group of that name: nothing to show.
  EXPECT_EQ(wizard_preview(files, settings, "OTHER-1", segs), "");
  // An engine that cannot be built previews the sample itself.
  Settings broken = settings;
  // The name is in the files this time, so the fallback comes from the unknown mode and not from a
  // missing group.
  broken.mode = "nonsense";
  EXPECT_EQ(wizard_preview(files, broken, "PRJ-S02-C1", segs), "PRJ-S02-C1");
}

// Opening the wizard by hand offers readable names as well, unlike the offer made after an
// analysis. The picker comes first only when the video tracks give at least two angles.
TEST(OpenWizard, AnglePickerOrConventionStep) {
  struct Case {
    std::string name;
    std::vector<MxfFile> files;
    std::vector<std::string> cameras;  // empty: convention step
    std::vector<std::size_t> counts;
    std::vector<std::string> names;
  };
  // Video track 1 is angle A and track 2 is angle B. In the first case A holds two names and B
  // one, while the full list keeps the order of the files and names PRJ-S02-C1 once despite its
  // audio file. In the last case only track 2 counts as an angle, so there is no picker, yet all
  // three names are still offered.
  const std::vector<Case> cases = {
      {"two tracks give A and B, readable names included",
       {video("PRJ-S02-C2", 2), video("PRJ-S02-C1", 1), video("PRJ_S02_230101_C1", 1), audio("PRJ-S02-C1", 1)},
       {"A", "B"},
       {2, 1},
       {"PRJ-S02-C2", "PRJ-S02-C1", "PRJ_S02_230101_C1"}},
      {"one track: straight to the first name", {video("X-1", 1), video("X-2", 1)}, {}, {}, {"X-1", "X-2"}},
      {"track 0 and audio-only groups are no angle",
       {video("X-1", 0), audio("X-2", 1), video("X-3", 2)},
       {},
       {},
       {"X-1", "X-2", "X-3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Signal<AppState> state(analysed(c.files));
    open_wizard(state);
    const auto& w = state.peek().wizard_dialog;
    ASSERT_TRUE(w);
    EXPECT_EQ(w->job_id, 0u);
    // No cameras expected means the wizard is already at its first name, so the picker checks are
    // skipped.
    if (c.cameras.empty()) {
      EXPECT_FALSE(w->angles);
      EXPECT_EQ(names_of(*w), c.names);
      continue;
    }
    ASSERT_TRUE(w->angles);
    // During the picker no name is on screen yet. All names wait in remaining, where cancelling
    // the picker can find them.
    EXPECT_EQ(w->sample, "");
    EXPECT_TRUE(w->segments.empty());
    EXPECT_EQ(w->remaining, c.names);
    std::vector<std::string> cameras;
    std::vector<std::size_t> counts;
    std::vector<bool> selected;
    for (const auto& a : *w->angles) {
      cameras.push_back(a.camera);
      counts.push_back(a.names.size());
      selected.push_back(a.selected);
    }
    EXPECT_EQ(cameras, c.cameras);
    EXPECT_EQ(counts, c.counts);
    // Only the first angle starts ticked.
    EXPECT_EQ(selected, (std::vector<bool>{true, false}));
  }
}

TEST(OpenWizard, WhichJobAndWhenItCloses) {
  // The selected job without analysis: the first analysed one.
  AppState s = analysed({video("X-1")});
  Job pending = make_job(1, JobState::Analyzing{});
  // The pending job goes in front, which moves the analysed job with id 0 to index 1. The updates
  // below use that index.
  s.jobs.insert(s.jobs.begin(), pending);
  s.selected_job = 1;
  Signal<AppState> state(s);
  open_wizard(state);
  ASSERT_TRUE(state.peek().wizard_dialog);
  // Job 1 is selected but has no analysis, so the wizard belongs to job 0.
  EXPECT_EQ(state.peek().wizard_dialog->job_id, 0u);

  // No delimited name closes an open wizard.
  state.update([](AppState& w) { w.jobs[1].analysis->files = {video("PLAIN")}; });
  open_wizard(state);
  EXPECT_FALSE(state.peek().wizard_dialog);

  // No analysed job: an open wizard stays.
  state.update([](AppState& w) {
    // Neither job has an analysis now. The marker name shows that the call left the wizard alone
    // and did not rebuild it.
    w.jobs[1].analysis.reset();
    w.wizard_dialog.emplace().sample = "kept";
  });
  open_wizard(state);
  ASSERT_TRUE(state.peek().wizard_dialog);
  EXPECT_EQ(state.peek().wizard_dialog->sample, "kept");
}

TEST(WizardAngles, ContinueGoesThroughTheSelectedAngles) {
  // Tracks 1 and 2 alternate, so angle A holds A-1 and A-2, and B holds B-1 and B-2.
  Signal<AppState> state(analysed({video("A-1", 1), video("B-1", 2), video("A-2", 1), video("B-2", 2)}));
  open_wizard(state);
  // This flag is set while the picker is open and has to survive the change to the convention
  // step, since it is read when the wizard ends.
  state.update([](AppState& s) { s.wizard_dialog->learn_after = true; });
  // A starts ticked, so one toggle leaves no angle chosen.
  wizard_toggle_angle(state, 0);  // A off
  wizard_toggle_angle(state, 9);  // past the end: nothing
  wizard_confirm_selection(state);
  ASSERT_TRUE(state.peek().wizard_dialog->angles);  // nothing chosen: the picker stays

  wizard_toggle_angle(state, 1);  // B on
  wizard_confirm_selection(state);
  const auto& w = *state.peek().wizard_dialog;
  EXPECT_FALSE(w.angles);
  // Only the names of angle B are left, with B-1 as the sample and B-2 waiting.
  EXPECT_EQ(names_of(w), (std::vector<std::string>{"B-1", "B-2"}));
  EXPECT_TRUE(w.learn_after);

  // Cancel of the picker goes on to every name.
  open_wizard(state);
  wizard_dialog_skip(state);
  // The names come in the order of the files, not grouped by angle.
  EXPECT_EQ(names_of(*state.peek().wizard_dialog), (std::vector<std::string>{"A-1", "B-1", "A-2", "B-2"}));

  // The job removed meanwhile: Continue closes.
  open_wizard(state);
  // The wizard finds its files through the job, so with the job gone it has no names to go on
  // with.
  state.update([](AppState& s) { s.jobs.clear(); });
  wizard_confirm_selection(state);
  EXPECT_FALSE(state.peek().wizard_dialog);
}

// OK puts the convention into the current settings in all cases. The remember box only decides
// whether it is also stored, and the current project decides under which name.
TEST(WizardOk, LearnsSavesAndMovesOn) {
  struct Case {
    std::string name;
    std::optional<std::string> project;
    bool remember;
    std::string saved_under;  // empty: nothing saved
  };
  // Without a current project the row goes under "_default", the same place as when that project
  // is chosen outright.
  const std::vector<Case> cases = {
      {"remember, project current", "Show", true, "Show"},
      {"remember, no project", std::nullopt, true, "_default"},
      {"remember, _default", "_default", true, "_default"},
      {"unticked", "Show", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case keeps a row saved by one case from satisfying the next.
    TempDatabase db;
    AppState s = analysed({video("PRJ-S02-C1"), video("QRS-S03-C2")});
    s.current_project = c.project;
    Signal<AppState> state(s);
    open_wizard(state);
    wizard_set_remember(state, c.remember);
    // The guess for C1 is Camera. One step changes it, so the learned convention differs from what
    // guessing alone would give.
    wizard_cycle_role(state, 2);  // Camera -> Rx
    wizard_dialog_ok(state);

    const NameConvention learned{U'-', {R::Project, R::Series, R::Rx}};
    EXPECT_EQ(state.peek().settings.convention, learned);
    // The next name takes the learned roles, and starts remembering again.
    const auto& next = state.peek().wizard_dialog;
    ASSERT_TRUE(next);
    // The second name has the same delimiter and three parts, so it takes the learned roles
    // without a click.
    EXPECT_EQ(next->sample, "QRS-S03-C2");
    EXPECT_EQ(roles_of(*next), learned.segments);
    EXPECT_TRUE(next->remember);
    // C2 has the changed role, for which the pattern has no place, so only project, series and
    // track remain.
    EXPECT_EQ(next->preview, "QRS_S03_V01.mxf");

    // Looking under both names also catches a row saved in the wrong place. This has to come
    // before the second OK, because that step has remember ticked again.
    for (const std::string project : {"Show", "_default"}) {
      auto row = stored(project);
      if (project == c.saved_under) {
        ASSERT_TRUE(row);
        EXPECT_EQ(row->convention, learned);
        // The row carries the mode beside the convention, so the stored settings can use what was
        // learned.
        EXPECT_EQ(row->mode, "variables");
      } else {
        EXPECT_FALSE(row) << project;
      }
    }
    wizard_dialog_ok(state);
    EXPECT_FALSE(state.peek().wizard_dialog);
    // The last name closes the wizard. No learn dialog follows, because learn_after was not set.
    EXPECT_FALSE(state.peek().learn_dialog);
  }
}

// The learn dialog depends on learn_after and on reaching the end of the names, not on whether a
// convention was learned: Skip opens it too, but saves nothing.
TEST(WizardOk, EndingsAndTheLearnDialog) {
  // The video on track 1 makes angle A and the one on track 2 makes angle B, so this list opens
  // the picker.
  const std::vector<MxfFile> files = {video("SHOW_C1_0412_10h15m22s", 1), audio("SHOW_C1_0412_10h15m22s", 1),
                                      video("PRJ-S02-C2", 2)};
  struct Case {
    std::string name;
    void (*finish)(Signal<AppState>&);
    bool learn_after;
    bool learn_opens;
    bool saved;
  };
  const std::vector<Case> cases = {
      {"OK on the last name", wizard_dialog_ok, true, true, true},
      {"Skip on the last name", wizard_dialog_skip, true, true, false},
      {"not asked for", wizard_dialog_ok, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    Signal<AppState> state(analysed(files));
    open_wizard(state);  // the picker: A and B
    state.update([&](AppState& s) { s.wizard_dialog->learn_after = c.learn_after; });
    // Turning A off and B on leaves one name, so a single OK or Skip already ends the wizard.
    wizard_toggle_angle(state, 0);
    wizard_toggle_angle(state, 1);
    wizard_confirm_selection(state);
    ASSERT_EQ(state.peek().wizard_dialog->sample, "PRJ-S02-C2");
    c.finish(state);
    EXPECT_FALSE(state.peek().wizard_dialog);
    EXPECT_EQ(state.peek().learn_dialog.has_value(), c.learn_opens);
    EXPECT_EQ(stored("_default").has_value(), c.saved);
    // Settings and store change together here because remember keeps its ticked default.
    EXPECT_EQ(state.peek().settings.convention.has_value(), c.saved);
  }

  // A sample without a delimiter: closed, nothing learned or saved, no learn dialog, the rest dropped.
  TempDatabase db;
  Signal<AppState> state(analysed(files));
  state.update([](AppState& s) {
    // Set by hand, since open_wizard does not offer a name without a delimiter. Both flags are on
    // and a name is waiting, so it is the missing delimiter that stops the saving, the next step
    // and the learn dialog.
    s.wizard_dialog = WizardDialog{"PLAIN", {"PRJ-S02-C2"}, {}, "", std::nullopt, 0, true, true};
  });
  wizard_dialog_ok(state);
  EXPECT_FALSE(state.peek().wizard_dialog);
  EXPECT_FALSE(state.peek().settings.convention);
  EXPECT_FALSE(state.peek().learn_dialog);
  EXPECT_FALSE(stored("_default"));
}

TEST(WizardOk, JobRemovedWhileOpen) {
  TempDatabase db;
  Signal<AppState> state(analysed({video("PRJ-S02-C1"), video("QRS-S03-C2")}));
  open_wizard(state);
  // A copy is needed, since the state it comes from is changed before the comparison.
  const std::string preview = state.peek().wizard_dialog->preview;
  state.update([](AppState& s) { s.jobs.clear(); });
  // The preview is built from the job's files, which are gone, so only the role can change.
  wizard_cycle_role(state, 0);  // the role changes, the preview stays
  EXPECT_EQ(state.peek().wizard_dialog->segments[0].role, R::Series);
  EXPECT_EQ(state.peek().wizard_dialog->preview, preview);
  // Learning needs just the segments and still works. The waiting QRS-S03-C2 is dropped, because
  // the next step would need the job's files.
  wizard_dialog_ok(state);
  EXPECT_FALSE(state.peek().wizard_dialog);
  const NameConvention learned{U'-', {R::Series, R::Series, R::Camera}};
  EXPECT_EQ(state.peek().settings.convention, learned);
  // No project is current, so the convention lands under "_default".
  auto row = stored("_default");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->convention, learned);
}

TEST(WizardRoles, CyclingWrapsAndRecomputesThePreview) {
  Signal<AppState> state(analysed({video("PRJ-S02-XYZ")}));
  open_wizard(state);
  // XYZ does not look like any known field, so the guess is Ignore, the last role in the cycle.
  ASSERT_EQ(roles_of(*state.peek().wizard_dialog), (std::vector<R>{R::Project, R::Series, R::Ignore}));
  EXPECT_EQ(state.peek().wizard_dialog->preview, "PRJ_S02_V01.mxf");
  // One step past Ignore wraps round to Project.
  wizard_cycle_role(state, 2);
  EXPECT_EQ(state.peek().wizard_dialog->segments[2].role, R::Project);
  // Two parts are Project now, PRJ and XYZ, and the later one gives the value.
  EXPECT_EQ(state.peek().wizard_dialog->preview, "XYZ_S02_V01.mxf");
  // The three segments have indexes 0 to 2, so index 3 changes nothing.
  wizard_cycle_role(state, 3);  // no such segment
  EXPECT_EQ(state.peek().wizard_dialog->segments[2].role, R::Project);
}

// The labels are checked by enum value from 0 to 7, so a role added or moved in the enum needs a
// change here as well.
TEST(RoleLabels, OnePerRole) {
  std::vector<std::string> labels;
  labels.reserve(8);
  for (int r = 0; r < 8; ++r) labels.emplace_back(role_label(static_cast<R>(r)));
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Project", "Series", "Date", "Camera", "RX/EP", "Timecode", "Take", "Ignore"}));
}

// ---- the modal ----

class WizardView : public ::testing::Test {
 protected:
  // The host is made here and not in the fixture's constructor because it needs the starting
  // state. Call this before host() or page(), which read the optional without checking it.
  void open(AppState s) {
    host_.emplace(WizardDialogModal, std::move(s));
    host().host().settle();
  }
  ColumnHost& host() { return *host_; }
  webui::TestHost& page() { return host_->host(); }
  std::optional<ColumnHost> host_;
};

TEST_F(WizardView, ClosedRendersNothing) {
  open(analysed({}));
  EXPECT_FALSE(page().exists("div.modal-overlay"));
}

TEST_F(WizardView, AnglePicker) {
  open(analysed({video("A-1", 1), video("B-1", 2), video("B-2", 2)}));
  open_wizard(host().state());
  page().settle();
  EXPECT_EQ(host().texts("div.modal-title"), std::vector<std::string>{"Project Wizard — files to analyse"});
  EXPECT_EQ(host().texts("div.modal-sub"),
            std::vector<std::string>{"Choose which camera angles the wizard should look at. One angle is usually "
                                     "enough to work out the naming — the convention applies to the whole project."});
  auto rows = page().find_all("div.modal div.slash-option");
  ASSERT_EQ(rows.size(), 2u);
  // Angle A is ticked from the start, and the row's class shows it.
  EXPECT_EQ(rows[0]->attr_value("class"), "slash-option selected");
  EXPECT_EQ(rows[1]->attr_value("class"), "slash-option");
  EXPECT_EQ(host().texts("label.wizard-angle-row span.project-option-name"),
            (std::vector<std::string>{"Camera A", "Camera B"}));
  // B-1 and B-2 are both on track 2, so the second row counts two names.
  EXPECT_EQ(host().texts("span.wizard-angle-count"), (std::vector<std::string>{"1 name(s)", "2 name(s)"}));
  EXPECT_EQ(host().texts("div.modal-actions button"), (std::vector<std::string>{"Continue", "Cancel"}));
  EXPECT_FALSE(test::flag_prop(page().find_text("button.btn.primary", "Continue"), "disabled"));

  // A click on the checkbox toggles once: the row's handler does not run as well.
  page().click(*page().find_all("label.wizard-angle-row input")[0]);
  page().check(*page().find_all("label.wizard-angle-row input")[0], false);
  EXPECT_FALSE(host().peek().wizard_dialog->angles->at(0).selected);
  EXPECT_FALSE(test::flag_prop(*page().find_all("label.wizard-angle-row input")[0], "checked"));
  // With no angle left, Continue is disabled.
  EXPECT_TRUE(test::flag_prop(page().find_text("button.btn.primary", "Continue"), "disabled"));

  // A click on the row itself, outside the checkbox, goes through the row's own handler.
  page().click(*page().find_all("div.modal div.slash-option")[1]);
  EXPECT_TRUE(host().peek().wizard_dialog->angles->at(1).selected);
  page().click(page().find_text("button", "Continue"));
  EXPECT_EQ(host().texts("div.modal-title"), std::vector<std::string>{"New naming convention"});
  EXPECT_EQ(host().peek().wizard_dialog->sample, "B-1");

  // Opening again replaces the convention step with a fresh picker, so Cancel can be tried.
  open_wizard(host().state());
  page().settle();
  page().click(page().find_text("button", "Cancel"));
  // Cancel goes on to all names, so the first one is A-1 although only B was chosen before.
  EXPECT_EQ(host().peek().wizard_dialog->sample, "A-1");
}

TEST_F(WizardView, ConventionStep) {
  TempDatabase db;
  open(analysed({video("PRJ-S02-C1"), video("X-1"), video("Y-1")}));
  open_wizard(host().state());
  page().settle();
  // The three texts are the prompt, the sample and the preview, in that order. Asking for div
  // leaves out the remember label, which has the same class.
  EXPECT_EQ(host().texts("div.modal div.modal-sub"),
            (std::vector<std::string>{
                "Zelk can't read this package name. Confirm what each part means — click a part's label to change it.",
                "PRJ-S02-C1", "Preview: PRJ_S02_C1_V01.mxf"}));
  auto rows = page().find_all("div.modal div.slash-option");
  ASSERT_EQ(rows.size(), 3u);
  for (const auto* row : rows) EXPECT_EQ(row->attr_value("class"), "slash-option selected");
  EXPECT_EQ(host().texts("div.slash-option button.btn.option"),
            (std::vector<std::string>{"Project", "Series", "Camera"}));
  EXPECT_EQ(page().find("div.slash-option button.btn.option").attr_value("title"),
            "Click to change what this part means");
  EXPECT_EQ(host().texts("div.slash-option span.slash-preview"), (std::vector<std::string>{"PRJ", "S02", "C1"}));
  // X-1 and Y-1 are still waiting, which gives the 2.
  EXPECT_EQ(host().texts("div.modal-note"),
            std::vector<std::string>{"2 more unreadable package name(s) after this one — OK steps through them, "
                                     "Skip leaves this one as-is."});
  const auto& remember = page().find("div.modal-actions label.modal-sub");
  EXPECT_EQ(remember.attr_value("style"), "display: flex; align-items: center; gap: 6px; margin-right: auto;");
  EXPECT_EQ(text_content(remember), "Remember for this show");
  EXPECT_TRUE(test::flag_prop(page().find("div.modal-actions label.modal-sub input"), "checked"));
  EXPECT_EQ(host().texts("div.modal-actions button"), (std::vector<std::string>{"OK", "Skip"}));

  page().click(page().find_text("button.btn.option", "Series"));
  EXPECT_EQ(host().texts("div.slash-option button.btn.option"),
            (std::vector<std::string>{"Project", "Date", "Camera"}));
  page().click(page().find_text("button.btn.option", "Camera"));
  EXPECT_EQ(host().texts("div.slash-option button.btn.option"), (std::vector<std::string>{"Project", "Date", "RX/EP"}));
  // S02 now fills the date field instead of the series, so it is still in the name. C1 has lost
  // its place in the pattern.
  EXPECT_EQ(host().texts("div.modal div.modal-sub")[2], "Preview: PRJ_S02_V01.mxf");

  page().check(page().find("div.modal-actions label.modal-sub input"), false);
  EXPECT_FALSE(host().peek().wizard_dialog->remember);
  page().click(page().find_text("button", "OK"));
  EXPECT_EQ(host().peek().wizard_dialog->sample, "X-1");
  // OK moved on to X-1, but with the box cleared nothing was stored.
  EXPECT_FALSE(stored("_default"));
  page().click(page().find_text("button", "Skip"));
  EXPECT_EQ(host().peek().wizard_dialog->sample, "Y-1");
  // Y-1 is the last name, so there is no count to show.
  EXPECT_FALSE(page().exists("div.modal-note"));
  // The box is ticked anew at each step, so this OK stores the convention although the first one
  // did not.
  page().click(page().find_text("button", "OK"));  // remembered this time
  EXPECT_FALSE(page().exists("div.modal-overlay"));
  EXPECT_TRUE(stored("_default"));
}

TEST_F(WizardView, SamplesWithoutPartsOrPreview) {
  AppState s = analysed({video("PLAIN")});
  // Built directly, because open_wizard would not offer a name without a delimiter.
  s.wizard_dialog = make_wizard_dialog(0, s.jobs[0].analysis->files, s.settings, {"PLAIN"});
  open(s);
  EXPECT_FALSE(page().exists("div.slash-option"));
  // No part has a role, so the track is the only field with a value.
  EXPECT_EQ(host().texts("div.modal div.modal-sub")[2], "Preview: V01.mxf");

  host().update(
      [](AppState& w) { w.wizard_dialog = make_wizard_dialog(0, w.jobs[0].analysis->files, w.settings, {"GONE-1"}); });
  // GONE-1 matches no file of the job, which leaves the preview empty. The parts come from the
  // name alone and are still shown.
  EXPECT_EQ(host().texts("div.modal div.modal-sub")[2], "Preview: ");
  EXPECT_EQ(host().texts("div.slash-option span.slash-preview"), (std::vector<std::string>{"GONE", "1"}));
}

TEST_F(WizardView, SampleIsShownAsText) {
  // The single '-' splits this into two parts, each with markup of its own, so both the sample
  // line and the part labels are tested.
  const std::string hostile = "<img src=x onerror=alert(1)>-<b>x</b>";
  AppState s = analysed({video(hostile)});
  s.wizard_dialog = make_wizard_dialog(0, s.jobs[0].analysis->files, s.settings, {hostile});
  open(s);
  EXPECT_EQ(host().texts("div.modal div.modal-sub")[1], hostile);
  EXPECT_EQ(host().texts("div.slash-option span.slash-preview"),
            (std::vector<std::string>{"<img src=x onerror=alert(1)>", "<b>x</b>"}));
  const std::string html = page().html();
  // The raw tags must be missing from the page's HTML, while the escaped form checked last proves
  // that the name was written out and not just dropped.
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
}

}  // namespace
}  // namespace zelk::gui
