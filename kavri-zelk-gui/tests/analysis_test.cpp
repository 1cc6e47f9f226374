/*
 * Renders the analysis column in a test host and checks what it shows, what it writes back to
 * AppState and what a run does on disk. Tests build a state, usually with job_with_files, and hand
 * it to a ColumnHost. They then change it through page events or col.update and read the result by
 * CSS selector or peek. Tests that fire page events declare a TempDatabase before the column,
 * because those events save settings; some reopen the store afterwards to see what was kept.
 * Selectors and label texts are matched literally, so rewording the column means changing the
 * tests too.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "components/analysis.hpp"
#include "plan_view.hpp"
#include "support.hpp"

namespace zelk::gui {
namespace {

using mxf::TrackKind;
using test::ColumnHost;
using test::make_job;
using test::scanned;
using test::TempDatabase;
using test::TempDir;
using test::write_text;
using webui::text_content;

// One selected job with an analysis of real (tiny) files in `media`.
AppState job_with_files(const fs::path& media, JobState state, const std::vector<std::string>& packages) {
  AppState s;
  Job job = make_job(0, std::move(state), {media});
  // The analysis is filled in whatever `state` is, so a test that needs a job without one has to
  // reset it.
  job.analysis = Analysis{};
  int n = 0;
  for (const auto& package : packages) {
    // The running number keeps the files apart even when package names repeat: two packages give
    // F0V01.mxf and F1V01.mxf.
    const fs::path file = media / ("F" + std::to_string(n++) + "V01.mxf");
    // The text is not MXF. The metadata comes from scanned(), and the file exists so that a run
    // has something to move and a disk check has something to find.
    write_text(file, "essence " + package);
    job.analysis->files.push_back(scanned(file, package, TrackKind::Video, 1));
  }
  s.jobs.push_back(std::move(job));
  s.selected_job = 0;
  // The job above took id 0, so the next free id is 1.
  s.next_job_id = 1;
  return s;
}

// The reason shown next to Process for not being able to start, or nullopt when there is no such
// line. A page without an action bar gives nullopt as well, so this alone does not prove that a
// job is ready.
std::optional<std::string> readiness(ColumnHost& col) {
  auto found = col.host().find_all(".action-bar .summary-line");
  if (found.empty()) return std::nullopt;
  return text_content(*found[0]);
}

// A missing `disabled` property counts as enabled.
bool process_disabled(ColumnHost& col) {
  auto props = col.host().find(".action-bar button.btn.primary").props();
  auto it = props.find("disabled");
  return it != props.end() && it->second.flag;
}

TEST(AnalysisColumn, NothingSelected) {
  ColumnHost col(AnalysisColumn);
  EXPECT_EQ(text_content(col.host().find("h2")), "Analysis");
  EXPECT_EQ(text_content(col.host().find(".column-body .analysis-empty")),
            "Nothing to analyse yet.\nDrop a folder in the Jobs column — its package groups and proposed new names "
            "will appear here.");
  // Checked on its own, because readiness() could not tell a missing bar from a ready job.
  EXPECT_FALSE(col.host().exists(".action-bar"));
}

// Each case takes the same ready, in-place job with two files and changes one aspect of it. The
// reason and the disabled state of Process are checked together, so the button can never be
// blocked without an explanation.
TEST(AnalysisColumn, ReadinessOfProcess) {
  TempDir media;
  struct Case {
    std::string name;
    std::function<void(AppState&)> set_up;
    // nullopt means that Process can start.
    std::optional<std::string> text;
    std::size_t cards;
  };
  const std::vector<Case> cases = {
      {"still analysing",
       [](AppState& s) {
         // Both lines are needed: the helper has already filled in an analysis. A selected job
         // without one gets the same text as no selection.
         s.jobs[0].analysis.reset();
         s.jobs[0].state = JobState::Analyzing{1, 2};
       },
       "no job selected", 0},
      {"done keeps its cards", [](AppState& s) { s.jobs[0].state = JobState::Done{}; }, "job is not ready", 2},
      {"no files", [](AppState& s) { s.jobs[0].analysis->files.clear(); }, "no usable MXF files", 0},
      {"no destination", [](AppState& s) { s.settings.in_place = false; }, "no usable MXF files", 0},
      {"same target twice",
       [](AppState& s) {
         s.settings.in_place = false;
         s.settings.destination = s.jobs[0].folders[0] / "out";
         // Gives the second file the package name of the first. Both now belong to one group,
         // hence one card where the other cases with files show two.
         s.jobs[0].analysis->files[1].metadata.package_name = "SAME";
       },
       "naming conflicts must be resolved", 1},
      {"ready", [](AppState&) {}, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The state is built anew for each case, but `media` is shared; the helper just writes the
    // same two files again.
    AppState s = job_with_files(media.path(), JobState::Ready{}, {"SAME", "OTHER"});
    c.set_up(s);
    ColumnHost col(AnalysisColumn, s);
    EXPECT_EQ(readiness(col), c.text);
    EXPECT_EQ(process_disabled(col), c.text.has_value());
    EXPECT_EQ(col.host().find_all(".group-card").size(), c.cards);
    EXPECT_TRUE(col.host().exists(".settings-bar"));
    // Finds the folder heading by its exact inline style, so even a change of spacing in that
    // style breaks the lookup.
    EXPECT_EQ(text_content(col.host().find("div[style=\"font-weight: 700;\"]")), file_name_text(media.path()));
  }
}

TEST(AnalysisColumn, DoneJobShowsNoConflictMarks) {
  TempDir media;
  AppState s = job_with_files(media.path(), JobState::Done{}, {"CLIP"});
  // A plain copy of the entry: the same source and the same name, so the plan holds two items for
  // one target.
  s.jobs[0].analysis->files.push_back(s.jobs[0].analysis->files[0]);  // the same target twice
  ColumnHost col(AnalysisColumn, s);
  EXPECT_FALSE(col.host().exists(".rename-row.conflict"));
  EXPECT_FALSE(col.host().exists(".banner.amber"));
  // Only the state changes here. The duplicates were there all along, but they are marked only
  // while the job is Ready.
  col.update([](AppState& w) { w.jobs[0].state = JobState::Ready{}; });
  // Both rows of the clash are marked, not just the later one.
  EXPECT_EQ(col.host().find_all(".rename-row.conflict").size(), 2u);
  EXPECT_EQ(text_content(col.host().find(".banner.amber .banner-title")),
            "Naming conflicts — resolve before processing");
  // And no longer ready: the same names, the marks gone from the page again.
  col.update([](AppState& w) { w.jobs[0].state = JobState::Done{}; });
  EXPECT_FALSE(col.host().exists(".rename-row.conflict"));
  EXPECT_FALSE(col.host().exists(".banner.amber"));
  // The rows themselves stay; only the marks depend on the state.
  EXPECT_EQ(col.host().find_all(".rename-row").size(), 2u);
}

TEST(AnalysisColumn, UntickingInPlaceAsksForADestination) {
  TempDatabase db;
  TempDir media, dest;
  ColumnHost col(AnalysisColumn, job_with_files(media.path(), JobState::Ready{}, {"CLIP"}));
  auto& host = col.host();
  EXPECT_FALSE(host.exists(".btn.danger"));
  // The checkbox is the first child of its label.
  host.check(host.find_text(".settings-bar label", "Rename in place").kids()[0], false);

  EXPECT_FALSE(col.peek().settings.in_place);
  EXPECT_EQ(text_content(host.find(".settings-bar .btn.danger")), "Choose destination…");
  EXPECT_TRUE(host.exists(".settings-bar select"));
  // Without a destination no plan can be made, so the cards go and the reason below reads the same
  // as for a job without files.
  EXPECT_FALSE(host.exists(".group-card"));
  EXPECT_EQ(col.texts(".banner.amber li"),
            std::vector<std::string>{"Invalid naming pattern: Destination required unless in-place"});
  EXPECT_EQ(readiness(col), "no usable MXF files");

  // The answer for the folder dialog is set before the click that opens it.
  host.platform().answer({dest.path().string()});
  host.click(host.find(".settings-bar .btn.danger"));
  EXPECT_EQ(text_content(host.find(".settings-bar .btn.danger")), "Dest: " + dest.path().string());
  EXPECT_EQ(host.find_all(".group-card").size(), 1u);
  EXPECT_EQ(readiness(col), std::nullopt);

  // The flag was saved; the destination never is.
  auto store = MemoryStore::open();
  ASSERT_TRUE(store.ok());
  // No project is selected in this state, so the settings are kept under "_default".
  auto saved = store->get("_default");
  // Two checks in one: the read worked, and there was an entry. Both must hold before the double
  // dereference below.
  ASSERT_TRUE(saved.ok() && saved->has_value());
  EXPECT_FALSE((*saved)->in_place);
}

// A destination chosen and then gone (a drive unplugged, a folder removed) is said before the run,
// and Process starts nothing; the cards keep their proposed names.
TEST(AnalysisColumn, ADestinationThatIsGoneIsAConflictBeforeTheRun) {
  TempDatabase db;
  TempDir media, parent;
  const fs::path dest = parent / "out";
  fs::create_directories(dest);
  ColumnHost col(AnalysisColumn, job_with_files(media.path(), JobState::Ready{}, {"CLIP"}));
  auto& host = col.host();
  host.check(host.find_text(".settings-bar label", "Rename in place").kids()[0], false);
  host.platform().answer({dest.string()});
  host.click(host.find(".settings-bar .btn.danger"));
  ASSERT_EQ(readiness(col), std::nullopt);

  // fs::remove deletes a directory only when it is empty, which holds here because nothing has run
  // yet.
  fs::remove(dest);
  // Deleting the folder changes nothing in AppState, so the page would not notice. Toggling a
  // setting that the plan reads makes it compute the plan, and look at the disk, again.
  host.check(host.find_text(".settings-bar label", "_Hi/_Lo marker").kids()[0], false);
  EXPECT_EQ(col.texts(".banner.amber li"),
            std::vector<std::string>{"destination folder does not exist: " + dest.string()});
  EXPECT_EQ(host.find_all(".group-card").size(), 1u);
  // The problem belongs to the destination as a whole, so no single row is marked.
  EXPECT_FALSE(host.exists(".rename-row.conflict"));
  EXPECT_EQ(readiness(col), "naming conflicts must be resolved");
  EXPECT_TRUE(process_disabled(col));
  host.click(host.find(".action-bar button.btn.primary"));
  EXPECT_TRUE(col.peek().jobs[0].state.is<JobState::Ready>());
  // The click must not bring the missing folder back either.
  EXPECT_FALSE(fs::exists(dest));
}

TEST(AnalysisColumn, ControlsFollowTheModes) {
  TempDatabase db;
  TempDir media;
  ColumnHost col(AnalysisColumn, job_with_files(media.path(), JobState::Ready{}, {"CLIP"}));
  auto& host = col.host();
  auto labels = [&] {
    std::vector<std::string> out;
    for (const webui::El* l : host.find_all(".settings-bar label")) {
      std::string t = text_content(*l);
      // A label's text also holds that of the control inside it, so only the first line is kept.
      // Without a newline find_first_of gives npos, and substr returns the whole text.
      out.push_back(t.substr(0, t.find_first_of('\n')));
    }
    return out;
  };
  auto has_label = [&](const std::string& start) {
    for (const auto& l : labels()) {
      // rfind with position 0 can match only at the start, so this is a prefix test.
      if (l.rfind(start, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has_label("'/' in name"));
  EXPECT_TRUE(has_label("Separator"));
  EXPECT_FALSE(has_label("Pattern"));

  // The first select is the naming mode. The slash controls and the pattern controls replace each
  // other as it changes.
  host.change(host.find(".settings-bar select"), "variables");
  EXPECT_EQ(col.peek().settings.mode, "variables");
  EXPECT_TRUE(has_label("Pattern"));
  EXPECT_TRUE(has_label("Prefix"));
  EXPECT_FALSE(has_label("'/' in name"));
  EXPECT_EQ(host.find(".settings-bar button.header-btn.icon-btn").attr_value("title"), "Variables help");

  host.change(host.find(".settings-bar select"), "package_name");
  EXPECT_TRUE(has_label("'/' in name"));

  // Set to true so that the check below proves the change cleared it. Choosing a slash mode by
  // hand ends the remembered answer.
  col.update([](AppState& s) { s.settings.slash_remembered = true; });
  // In package-name mode the second select is the one for '/'.
  host.change(*host.find_all(".settings-bar select")[1], "left");
  EXPECT_EQ(col.peek().settings.slash_mode, "left");
  EXPECT_FALSE(col.peek().settings.slash_remembered);
  // "left" hides the separator field, and "combine" brings it back.
  EXPECT_FALSE(has_label("Separator"));
  host.change(*host.find_all(".settings-bar select")[1], "combine");
  EXPECT_TRUE(has_label("Separator"));

  // The earlier change cleared the flag, so it is set again to test the separator field by itself.
  col.update([](AppState& s) { s.settings.slash_remembered = true; });
  host.input(host.find(".settings-bar input[type=\"text\"]"), " + ");
  EXPECT_EQ(col.peek().settings.slash_separator, " + ");
  EXPECT_FALSE(col.peek().settings.slash_remembered);

  auto store = MemoryStore::open();
  ASSERT_TRUE(store.ok());
  // The edit reached the store without any separate save step.
  EXPECT_EQ(store->get("_default").value()->slash_separator, " + ");
}

TEST(AnalysisColumn, ConflictAndFailureListsShowTenEntries) {
  TempDir media, dest;
  std::vector<std::string> packages;
  packages.reserve(12);
  for (int i = 0; i < 12; ++i) packages.push_back("P" + std::to_string(i));
  AppState s = job_with_files(media.path(), JobState::Ready{}, packages);
  s.settings.in_place = false;
  s.settings.destination = dest.path();
  // Every package twice over, so every target is planned twice.
  auto files = s.jobs[0].analysis->files;
  for (auto f : files) {
    // Only the path differs, so each twin gets the same new name in the destination: 12 packages
    // become 24 files for 12 targets.
    f.path = media.path() / "copy" / f.file_name;
    s.jobs[0].analysis->files.push_back(f);
  }
  // Eleven is one more than the list shows, while the title still has to count all of them.
  for (int i = 0; i < 11; ++i)
    s.jobs[0].analysis->failures.push_back({media.path() / ("bad" + std::to_string(i)), "x"});
  PlanView view = compute_plan_view(*s.jobs[0].analysis, s.settings, {}, true);
  // Makes sure there is something to cut off; with ten conflicts or fewer the count below would
  // prove nothing.
  ASSERT_GT(view.conflicts.size(), 10u);

  ColumnHost col(AnalysisColumn, s);
  EXPECT_EQ(col.host().find_all(".banner.amber li").size(), 10u);
  EXPECT_EQ(col.host().find_all(".banner.red li").size(), 10u);
  EXPECT_EQ(text_content(col.host().find(".banner.red .banner-title")), "11 file(s) failed metadata extraction");
}

TEST(AnalysisColumn, GroupCardTreeAndHostileNamesAsText) {
  TempDir media;
  // Package names and codecs come from media files, so they may hold markup, and the page has to
  // show it as plain characters.
  const std::string hostile = "<img src=x onerror=alert(1)>";
  AppState s = job_with_files(media.path(), JobState::Ready{}, {hostile});
  s.jobs[0].analysis->files[0].metadata.codec = "DNxHD <b>36</b>";
  ColumnHost col(AnalysisColumn, s);
  auto& host = col.host();
  EXPECT_EQ(text_content(host.find(".group-header .package-name")), hostile);
  EXPECT_EQ(text_content(host.find(".group-header .res-badge.codec")), "DNxHD <b>36</b>");
  EXPECT_EQ(text_content(host.find(".group-header .res-badge.lores")), "LoRes");  // every DNx codec
  const webui::El& row = host.find(".rename-row");
  ASSERT_EQ(row.kids().size(), 4u);
  // Video track 1 is shown as V01.
  EXPECT_EQ(text_content(row.kids()[0]), "V01");
  EXPECT_EQ(text_content(row.kids()[1]), "F0V01.mxf");
  EXPECT_EQ(text_content(row.kids()[2]), "→");
  // Had either string been parsed as HTML, one of these elements would exist.
  EXPECT_FALSE(host.exists("img"));
  EXPECT_FALSE(host.exists("b"));
  EXPECT_NE(host.html().find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
}

TEST(AnalysisColumn, ProcessInPlaceMovesEvenWhenCopyIsSet) {
  TempDatabase db;
  TempDir media;
  AppState s = job_with_files(media.path(), JobState::Ready{}, {"CLIP"});
  s.settings.operation = "copy";
  // Path and new name are taken before the click, because the run moves the file away.
  const fs::path original = s.jobs[0].analysis->files[0].path;
  const PlanView view = compute_plan_view(*s.jobs[0].analysis, s.settings, {}, true);
  const std::string new_name = view.groups.at(0).items.at(0).new_name;

  ColumnHost col(AnalysisColumn, s);
  col.host().click(col.host().find(".action-bar button.btn.primary"));
  // The state changes within the click itself, before any event from the worker has been handled.
  EXPECT_TRUE(col.peek().jobs[0].state.is<JobState::Processing>());
  EXPECT_EQ(readiness(col), "job is not ready");
  // The run happens on a detached thread and answers through events, so they have to be pumped
  // until the job is Done.
  ASSERT_TRUE(col.pump_until([](const AppState& w) { return w.jobs[0].state.is<JobState::Done>(); }));
  const ExecutionReport& report = *col.peek().jobs[0].report;
  // In-place renaming overrides the chosen operation, so the report says move although the setting
  // says copy.
  EXPECT_EQ(report.operation, "move");
  EXPECT_FALSE(fs::exists(original));
  EXPECT_TRUE(fs::exists(media / new_name));
  EXPECT_EQ(report.rollback_file, media.path() / "rollback.zelk");
  // The settings the run was started with are remembered.
  auto store = MemoryStore::open();
  ASSERT_TRUE(store.ok());
  auto saved = store->get("_default");
  ASSERT_TRUE(saved.ok() && saved->has_value());
  // The override applies to the run alone; the user's own choice is stored unchanged.
  EXPECT_EQ((*saved)->operation, "copy");
}

// The plan view is computed again only when what it reads changes: not for another job's progress,
// a dialog, a setting the plan does not use, or the selected job's own progress; a job that stops
// being ready keeps the names it had.
TEST(AnalysisColumn, PlanIsComputedOncePerChangeOfWhatItReads) {
  TempDir media;
  AppState s = job_with_files(media.path(), JobState::Ready{}, {"CLIP", "TAKE"});
  s.jobs.push_back(make_job(1, JobState::Analyzing{0, 0}, {media.path()}));
  s.next_job_id = 2;
  ColumnHost col(AnalysisColumn, s);
  auto name = [&] { return text_content(col.host().find(".new-name")); };
  const std::string first = name();
  struct Step {
    std::string what;
    std::function<void(AppState&)> change;
    // The exact number of plan computations the change may cause.
    std::uint64_t computations;
  };
  // The steps run in order on one column, so each starts from what the previous ones left behind.
  // A new destination costs one computation even though this job renames in place.
  const std::vector<Step> steps = {
      {"another job's progress",
       [](AppState& w) {
         w.jobs[1].state = JobState::Analyzing{1, 9};
       },
       0},
      {"a dialog opens", [](AppState& w) { w.variables_help = "{prefix}"; }, 0},
      {"a setting the plan does not read", [](AppState& w) { w.settings.operation = "move"; }, 0},
      {"another the plan does not read", [](AppState& w) { w.settings.slash_remembered = true; }, 0},
      {"the destination", [](AppState& w) { w.settings.destination = "/elsewhere"; }, 1},
      {"the naming mode", [](AppState& w) { w.settings.mode = "variables"; }, 1},
      // The names stay; only the check of the targets goes.
      {"the job starts processing",
       [](AppState& w) {
         w.jobs[0].state = JobState::Processing{0, 2};
       },
       0},
      {"its progress",
       [](AppState& w) {
         w.jobs[0].state = JobState::Processing{1, 2};
       },
       0},
      {"another job selected and back", [](AppState& w) { w.selected_job = 1; }, 0},
      {"", [](AppState& w) { w.selected_job = 0; }, 0},
  };
  for (const auto& step : steps) {
    // The counter covers more than this column, so only the difference across one update is
    // compared.
    const auto before = plan_view_computations();
    col.update(step.change);
    EXPECT_EQ(plan_view_computations() - before, step.computations) << step.what;
  }
  EXPECT_NE(name(), first);  // the new mode reached the rows
  // CLIP and TAKE keep a card each, although the job is Processing by now.
  EXPECT_EQ(col.host().find_all(".group-card").size(), 2u);
}

// Process runs the plan on screen, but asks the disk again: a target that appeared after the view
// was computed keeps the run from starting.
TEST(AnalysisColumn, ProcessChecksTheTargetsAgainAtTheClick) {
  TempDatabase db;
  TempDir media;
  AppState s = job_with_files(media.path(), JobState::Ready{}, {"CLIP"});
  ColumnHost col(AnalysisColumn, s);
  ASSERT_EQ(readiness(col), std::nullopt);
  const std::string new_name = text_content(col.host().find(".new-name"));
  // Written behind the page's back: no state changes, so Process is still enabled when it is
  // clicked.
  write_text(media / new_name, "someone else's file");

  col.host().click(col.host().find(".action-bar button.btn.primary"));
  EXPECT_TRUE(col.peek().jobs[0].state.is<JobState::Ready>());
  // The source has to stay where it was as well.
  EXPECT_TRUE(fs::exists(col.peek().jobs[0].analysis->files[0].path));
  std::ifstream in(media / new_name);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "someone else's file");
}

}  // namespace
}  // namespace zelk::gui
