/*
 * Tests how package names containing a slash are found, asked about and turned into file names.
 * Finishing an analysis can open a dialog for the first such name; the answer stores a rule per
 * name on the job, moves on to the next name or closes, and Remember also puts the rule into the
 * project's settings. Later tests render the dialog in a ColumnHost and drive the same answers
 * through its buttons. Tests that give an answer create a TempDatabase first, since remembering
 * writes to the project store.
 */
#include <gtest/gtest.h>

#include <functional>

#include "components/slash_dialog.hpp"
#include "dialog_support.hpp"
#include "events.hpp"
#include "plan_view.hpp"
#include "slash_ops.hpp"
#include "support.hpp"

namespace zelk::gui {
namespace {

using mxf::TrackKind;
using test::child_outlines;
using test::ColumnHost;
using test::finish_analysis;
using test::scanned;
using test::TempDatabase;
using test::with_jobs;

// Builds one video file per package name, repeats included. The running number keeps paths
// distinct even when names repeat: {"A/B", "A/B"} gives /m/F0V01.mxf and /m/F1V01.mxf, both with
// package A/B.
Analysis analysis_of(const std::vector<std::string>& packages) {
  Analysis a;
  int n = 0;
  for (const auto& package : packages) {
    a.files.push_back(scanned("/m/F" + std::to_string(n++) + "V01.mxf", package, TrackKind::Video, 1));
  }
  return a;
}

TEST(SlashNames, DistinctNamesWithSlashInOrderOfFirstAppearance) {
  // Names are compared whole, so "A/B / X" is a name of its own and not a repeat of "A/B", while
  // the second "A/B" is dropped.
  const Analysis a = analysis_of({"PLAIN", "A/B", "A/B", "C/D", "A/B / X"});
  EXPECT_EQ(slash_package_names(a.files), (std::vector<std::string>{"A/B", "C/D", "A/B / X"}));
  EXPECT_TRUE(slash_package_names(analysis_of({"A_B", "C-D"}).files).empty());
}

TEST(SlashNames, OfferAfterAnalysis) {
  TempDatabase db;
  struct Case {
    std::string name;
    std::function<void(AppState&)> set_up;
    std::function<void(AppState&)> run;
    std::optional<std::string> package;  // of the dialog afterwards, none when closed
    // Names still to ask about after the one shown. For A/B, A/B, C/D the repeat is dropped and
    // A/B is on screen, which leaves only C/D, so 1.
    std::size_t remaining = 0;
    JobId job = 0;
  };
  const std::vector<Case> cases = {
      {"names A/B, A/B, C/D", [](AppState&) {},
       [](AppState& s) {
         finish_analysis(s, 1, analysis_of({"A/B", "A/B", "C/D"}));
       },
       "A/B", 1, 1},
      {"remembered rule", [](AppState& s) { s.settings.slash_remembered = true; },
       [](AppState& s) { finish_analysis(s, 1, analysis_of({"A/B"})); }, std::nullopt},
      {"variables mode", [](AppState& s) { s.settings.mode = "variables"; },
       [](AppState& s) { finish_analysis(s, 1, analysis_of({"A/B"})); }, std::nullopt},
      {"no slash names keep the open dialog", [](AppState&) {},
       [](AppState& s) {
         finish_analysis(s, 1, analysis_of({"A/B"}));
         finish_analysis(s, 2, analysis_of({"PLAIN"}));
       },
       "A/B", 0, 1},
      {"another job's names replace the open dialog", [](AppState&) {},
       [](AppState& s) {
         finish_analysis(s, 1, analysis_of({"A/B", "C/D"}));
         finish_analysis(s, 2, analysis_of({"X/Y"}));
       },
       "X/Y", 0, 2},
      {"a removed job's names discard the open dialog", [](AppState&) {},
       [](AppState& s) {
         finish_analysis(s, 1, analysis_of({"A/B"}));
         finish_analysis(s, 7, analysis_of({"X/Y"}));
       },
       std::nullopt},
      {"a failed analysis leaves the dialog", [](AppState&) {},
       [](AppState& s) {
         finish_analysis(s, 1, analysis_of({"A/B"}));
         apply_event(s, JobEvent{JobEvent::AnalysisFinished{2, ErrorText{"IO error: gone"}}});
       },
       "A/B", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only jobs 1 and 2 exist, so the analysis finished for job 7 in the table stands for a job
    // removed while it was being analysed.
    AppState s = with_jobs({1, 2});
    c.set_up(s);
    c.run(s);
    // An assertion and not an expectation, since the checks below read through the optional.
    // Closed cases stop at the continue, so their remaining and job values are never compared.
    ASSERT_EQ(s.slash_dialog.has_value(), c.package.has_value());
    if (!c.package) continue;
    EXPECT_EQ(s.slash_dialog->package_name, *c.package);
    EXPECT_EQ(s.slash_dialog->remaining.size(), c.remaining);
    EXPECT_EQ(s.slash_dialog->job_id, c.job);
    EXPECT_EQ(s.slash_dialog->choice, (SlashChoice{"combine", " - "}));
  }
}

TEST(SlashNames, PreviewsOfEachRule) {
  Settings settings;
  // Set apart from the choice's "~" below, so that the combined preview shows which of the two
  // separators was used.
  settings.slash_separator = "+";
  const Analysis a = analysis_of({"LEFT/RIGHT"});
  const SlashDialog d = make_slash_dialog(3, a.files, settings, {"LEFT/RIGHT"}, SlashChoice{"right", "~"});
  EXPECT_EQ(d.choice, (SlashChoice{"right", "~"}));
  EXPECT_EQ(d.preview_left, "LEFT_V01.mxf");
  EXPECT_EQ(d.preview_right, "RIGHT_V01.mxf");
  // The settings' separator, not the choice's.
  EXPECT_EQ(d.preview_combine, "LEFT+RIGHT_V01.mxf");
  EXPECT_TRUE(d.remaining.empty());
  EXPECT_EQ(d.job_id, 3u);

  // No file carries this package name, so there is nothing to preview and the text is empty.
  EXPECT_EQ(slash_preview(a.files, settings, "NO/GROUP", "left"), "");
  Settings broken = settings;
  // An unknown mode gives no new name to show, and the preview falls back to the package name
  // itself.
  broken.mode = "neither";
  EXPECT_EQ(slash_preview(a.files, broken, "LEFT/RIGHT", "left"), "LEFT/RIGHT");
}

TEST(SlashNames, Answers) {
  TempDatabase db;
  const SlashChoice right{"right", " - "};
  struct Case {
    std::string name;
    std::function<void(webui::Signal<AppState>&)> answer;
    // Runs once the dialog is open and before the answer, so a case can drop the analysis or the
    // job underneath it.
    std::function<void(AppState&)> before;  // after the dialog opened
    // The rules expected on the job afterwards. OK records only the name shown, while Apply to All
    // and Remember record the remaining names as well. Not compared when the job has been removed.
    std::map<std::string, SlashChoice> choices;
    std::optional<std::string> next;  // the next dialog's name
  };
  const std::vector<Case> cases = {
      {"ok on the first of two", slash_dialog_ok, [](AppState&) {}, {{"A/B", right}}, "C/D"},
      {"apply to all", slash_dialog_apply_all, [](AppState&) {}, {{"A/B", right}, {"C/D", right}}, std::nullopt},
      {"remember", slash_dialog_remember, [](AppState&) {}, {{"A/B", right}, {"C/D", right}}, std::nullopt},
      {"ok after the analysis was dropped",
       slash_dialog_ok,
       [](AppState& s) { s.jobs[0].analysis.reset(); },
       {{"A/B", right}},
       std::nullopt},
      {"ok on a removed job", slash_dialog_ok, [](AppState& s) { s.jobs.clear(); }, {}, std::nullopt},
      {"remember on a removed job", slash_dialog_remember, [](AppState& s) { s.jobs.clear(); }, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState initial = with_jobs({1});
    finish_analysis(initial, 1, analysis_of({"A/B", "C/D"}));
    ASSERT_TRUE(initial.slash_dialog);
    // Moves off the default "combine", so the stored rules and the next dialog can match only if
    // they took over this choice.
    initial.slash_dialog->choice.mode = "right";
    c.before(initial);
    webui::Signal<AppState> state(std::move(initial));
    c.answer(state);
    const AppState& s = state.peek();
    // The removed-job cases leave no job to look at; for them the check is that the answer closes
    // the dialog without needing one.
    if (!s.jobs.empty()) {
      EXPECT_EQ(s.jobs[0].slash_choices, c.choices);
    }
    ASSERT_EQ(s.slash_dialog.has_value(), c.next.has_value());
    if (c.next) {
      EXPECT_EQ(s.slash_dialog->package_name, *c.next);
      EXPECT_EQ(s.slash_dialog->choice, right);  // the next name starts on the same rule
      EXPECT_TRUE(s.slash_dialog->remaining.empty());
    }
    // Settings change only on Remember.
    const bool remembered = c.name.starts_with("remember");
    EXPECT_EQ(s.settings.slash_remembered, remembered);
    EXPECT_EQ(s.settings.slash_mode, remembered ? "right" : "combine");
  }
}

TEST(SlashNames, RememberSavesForTheProjectAndStopsTheDialog) {
  TempDatabase db;
  AppState initial = with_jobs({1, 2});
  initial.current_project = "Show";
  finish_analysis(initial, 1, analysis_of({"A/B"}));
  initial.slash_dialog->choice = {"right", "|"};
  webui::Signal<AppState> state(std::move(initial));
  slash_dialog_remember(state);

  // Reads through a store of its own, so the checks see the row in the database and not the
  // settings held in state.
  auto store = MemoryStore::open();
  ASSERT_TRUE(store.ok());
  auto saved = store->get("Show");
  ASSERT_TRUE(saved.ok() && saved->has_value());
  EXPECT_EQ((*saved)->slash_mode, "right");
  EXPECT_EQ((*saved)->slash_separator, "|");
  EXPECT_TRUE((*saved)->slash_remembered);
  // The rule belongs to "Show" alone; the default project must not have gained a row from it.
  auto other = store->get(kDefaultProject);
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(other->has_value());

  // Job 2 brings a new slash name, yet no dialog may open, because the remembered rule already
  // covers it.
  state.update([](AppState& s) { finish_analysis(s, 2, analysis_of({"X/Y"})); });
  EXPECT_FALSE(state.peek().slash_dialog);
}

TEST(SlashNames, AnsweredNamesPlanWithTheirRule) {
  TempDatabase db;
  AppState s = with_jobs({1});
  finish_analysis(s, 1, analysis_of({"A/B", "C/D"}));
  s.slash_dialog->choice.mode = "left";
  webui::Signal<AppState> state(std::move(s));
  slash_dialog_ok(state);  // A/B → left, C/D left undecided
  const AppState& after = state.peek();
  // A name without a stored choice follows the settings: A/B has "left" and becomes A_V01.mxf,
  // while C/D is combined with " - " and becomes C - D_V01.mxf.
  const PlanView view = compute_plan_view(*after.jobs[0].analysis, after.settings, after.jobs[0].slash_choices, false);
  std::vector<std::string> names;
  // Each package has one file here, so the first item of a group is its whole result.
  for (const auto& g : view.groups) names.push_back(g.items.at(0).new_name);
  EXPECT_EQ(names, (std::vector<std::string>{"A_V01.mxf", "C - D_V01.mxf"}));
}

// ---- the view ----

SlashDialog dialog_with(std::string mode, std::size_t remaining) {
  // Fills the dialog by hand, without analysis or planning, so the view is tested alone. The three
  // previews cover an ordinary name, an empty text and the package name itself. The remaining
  // names are all alike because the view tests need only their number.
  SlashDialog d;
  d.package_name = "A/B";
  d.remaining.assign(remaining, "N/M");
  d.choice = {std::move(mode), " - "};
  d.preview_left = "A_V01.mxf";
  d.preview_right = "";
  d.preview_combine = "A/B";
  d.job_id = 1;
  return d;
}

// The classes in page order, left, right, combine, so the position of "selected" tells which rule
// is picked.
std::vector<std::string> row_classes(ColumnHost& col) {
  std::vector<std::string> out;
  for (const auto* row : col.host().find_all(".modal div.slash-option")) out.push_back(row->attr_value("class"));
  return out;
}

TEST(SlashDialogView, ClosedRendersNothing) {
  ColumnHost col(SlashDialogModal);
  EXPECT_FALSE(col.host().exists("div.modal-overlay"));
}

TEST(SlashDialogView, TreeOfAnOpenDialog) {
  AppState s;
  s.slash_dialog = dialog_with("combine", 0);
  ColumnHost col(SlashDialogModal, s);
  EXPECT_EQ(child_outlines(col.host().find("div.modal-overlay")), std::vector<std::string>{"div.modal"});
  EXPECT_EQ(
      child_outlines(col.host().find("div.modal")),
      (std::vector<std::string>{"div.modal-title", "div.modal-sub", "div.slash-option#left", "div.slash-option#right",
                                "div.slash-option.selected#combine", "div.modal-actions"}));
  EXPECT_EQ(child_outlines(col.host().find("div.slash-option")),
            (std::vector<std::string>{"button.btn.option", "span.slash-preview"}));
  EXPECT_EQ(col.texts("div.modal-title"), std::vector<std::string>{"'/' found in package name"});
  EXPECT_EQ(col.texts("div.modal-sub"), std::vector<std::string>{"A/B"});
  EXPECT_EQ(col.texts(".slash-option button.btn.option"),
            (std::vector<std::string>{"Take Left", "Take Right", "Combine"}));
  // An empty preview and the name itself are shown like any other.
  EXPECT_EQ(col.texts(".slash-option span.slash-preview"), (std::vector<std::string>{"A_V01.mxf", "", "A/B"}));
  EXPECT_EQ(row_classes(col), (std::vector<std::string>{"slash-option", "slash-option", "slash-option selected"}));
  // With no names remaining there is nothing to count, so the note is left out entirely.
  EXPECT_FALSE(col.host().exists(".modal-note"));
  EXPECT_EQ(col.texts(".modal-actions button.btn.primary"),
            (std::vector<std::string>{"OK", "Apply to All", "Remember"}));
  EXPECT_EQ(col.host().find_text(".modal-actions button", "Remember").attr_value("title"),
            "Use for all '/' names in this job and remember as this show's default (ZLK-0014)");
}

TEST(SlashDialogView, NoteCountsTheRemainingNames) {
  AppState s;
  s.slash_dialog = dialog_with("left", 3);
  ColumnHost col(SlashDialogModal, s);
  EXPECT_EQ(col.texts("div.modal div.modal-note"),
            std::vector<std::string>{
                "3 more package name(s) with '/' after this one — OK steps through them, Apply to All uses this "
                "choice for everything, Remember also saves it as this show's default."});
}

TEST(SlashDialogView, PickingARuleMovesTheSelectionOnly) {
  AppState s;
  s.slash_dialog = dialog_with("combine", 1);
  ColumnHost col(SlashDialogModal, s);
  // Picking a rule changes only the mode: the separator stays " - ", the previews are not worked
  // out again, and the dialog stays open until a button answers it.
  col.host().click(col.host().find_text("button.option", "Take Right"));
  EXPECT_EQ(row_classes(col), (std::vector<std::string>{"slash-option", "slash-option selected", "slash-option"}));
  EXPECT_EQ(col.texts("span.slash-preview"), (std::vector<std::string>{"A_V01.mxf", "", "A/B"}));
  EXPECT_EQ(col.peek().slash_dialog->choice, (SlashChoice{"right", " - "}));
}

TEST(SlashDialogView, ButtonsAnswerAndStepThroughNames) {
  TempDatabase db;
  AppState s = with_jobs({1});
  // Three names: A/B is shown, C/D and E/F wait. OK stores "left" for A/B and steps to C/D with
  // the same rule picked, then Apply to All stores it for C/D and E/F.
  finish_analysis(s, 1, analysis_of({"A/B", "C/D", "E/F"}));
  ColumnHost col(SlashDialogModal, s);
  col.host().click(col.host().find_text("button.option", "Take Left"));
  col.host().click(col.host().find_text(".modal-actions button", "OK"));
  EXPECT_EQ(col.texts(".modal-sub"), std::vector<std::string>{"C/D"});
  EXPECT_EQ(row_classes(col), (std::vector<std::string>{"slash-option selected", "slash-option", "slash-option"}));
  col.host().click(col.host().find_text(".modal-actions button", "Apply to All"));
  EXPECT_FALSE(col.host().exists("div.modal-overlay"));
  // One rule from OK and two from Apply to All. The earlier answer must survive the later one, and
  // neither button may mark the rule as remembered.
  EXPECT_EQ(col.peek().jobs[0].slash_choices.size(), 3u);
  EXPECT_FALSE(col.peek().settings.slash_remembered);
}

TEST(SlashDialogView, RememberButtonClosesAndRemembers) {
  TempDatabase db;
  AppState s = with_jobs({1});
  finish_analysis(s, 1, analysis_of({"A/B"}));
  ColumnHost col(SlashDialogModal, s);
  // Pressed without picking a rule first, so the choice the dialog opened with is a valid one to
  // remember.
  col.host().click(col.host().find_text(".modal-actions button", "Remember"));
  EXPECT_FALSE(col.host().exists("div.modal-overlay"));
  EXPECT_TRUE(col.peek().settings.slash_remembered);
}

TEST(SlashDialogView, HostilePackageNameIsText) {
  AppState s;
  s.slash_dialog = dialog_with("left", 0);
  // A package name comes from the media file and can hold markup. The checks below want it as text
  // three ways: the visible text is unchanged, no img element exists, and the generated HTML has
  // the angle brackets escaped.
  s.slash_dialog->package_name = "<img src=x onerror=alert(1)>";
  ColumnHost col(SlashDialogModal, s);
  EXPECT_EQ(col.texts(".modal-sub"), std::vector<std::string>{"<img src=x onerror=alert(1)>"});
  EXPECT_FALSE(col.host().exists("img"));
  EXPECT_NE(col.host().html().find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
}

}  // namespace
}  // namespace zelk::gui
