// Project operations on a real project database: the start-up state and restore, the offer after an analysis,
// switching, creating, renaming, deleting and resetting, and the dialog's sub-states.
#include <gtest/gtest.h>

#include "events.hpp"
#include "project_ops.hpp"
#include "project_support.hpp"

namespace zelk::gui {
namespace {

using test::last_project;
using test::listed;
using test::open_store;
using test::save;
using test::stored;
using test::TempDatabase;
using webui::Signal;

// The default mode is the one the built-in settings fall back to, so with_prefix("SHOW") is told
// apart by its prefix alone. Tests that follow the mode as well pass "variables".
ProjectSettings with_prefix(std::string prefix, std::string mode = "package_name") {
  ProjectSettings s = ProjectSettings::defaults();
  s.prefix = std::move(prefix);
  s.mode = std::move(mode);
  return s;
}

// The dialog, not opened until a test opens it.
struct Dialog : test::DialogHost {
  // Tests read dlg.d() only while the dialog is open. Where it may be closed they go through
  // dlg.s().project_dialog.
  explicit Dialog(AppState initial = {}) : DialogHost(std::move(initial), false) {}
};

// The last project is restored if it still has a row or at least a recorded folder. A name with
// neither is dropped, and the state starts without a current project.
TEST(RestoreLastProject, Table) {
  struct Case {
    const char* name;
    std::optional<std::string> last;
    bool has_row;
    bool has_folder;
    std::optional<std::string> restored;
  };
  const Case cases[] = {
      {"no last project", std::nullopt, true, true, std::nullopt},
      {"listed project", "Show", true, false, "Show"},
      {"deleted but folders recorded", "Show", false, true, "Show"},
      {"neither row nor folders", "Show", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    // Prefix and mode both differ from the "Show" row, so the checks below can tell which row the
    // settings came from.
    save(kDefaultProject, with_prefix("DEF", "variables"));
    if (c.has_row) save("Show", with_prefix("SHOW"));
    if (c.has_folder) {
      ASSERT_TRUE(open_store().record_folder("Show", "/media/show").ok());
    }
    // Must be stored before initial_state(), which reads it. A null value means that there is no
    // last project.
    ASSERT_TRUE(open_store().set_last_project(c.last).ok());

    AppState s = initial_state();
    EXPECT_EQ(s.current_project, c.restored);
    if (!c.restored) {
      EXPECT_EQ(s.settings.prefix, "DEF");
    } else if (c.has_row) {
      // With a row, the whole set of project settings is compared, not just the naming fields.
      EXPECT_EQ(s.settings.to_project_settings(), with_prefix("SHOW"));
    } else {
      // No row: the naming fields come from the default project.
      EXPECT_EQ(s.settings.prefix, "DEF");
      EXPECT_EQ(s.settings.mode, "variables");
    }
  }
}

// A missing "_default" row is no error: the state gets the built-in settings, and the null current
// project is labelled "Default".
TEST(InitialState, EmptyDatabaseGivesTheDefaults) {
  TempDatabase db;
  AppState state = initial_state();
  EXPECT_TRUE(state.jobs.empty());
  EXPECT_FALSE(state.selected_job);
  EXPECT_FALSE(state.current_project);
  EXPECT_EQ(project_label(state.current_project), "Default");
  EXPECT_EQ(state.settings.to_project_settings(), ProjectSettings::defaults());
  EXPECT_EQ(state.next_job_id, 0u);
}

TEST(InitialState, UnopenableDatabaseGivesTheDefaults) {
  TempDatabase db;
  ::setenv("ZELK_MEMORY_DB", "/proc/no-such-dir/zelk.db", 1);
  // No directory can be created under /proc, so the store cannot be opened at this path. The
  // start-up state must still come back, with the built-in settings.
  AppState state = initial_state();
  EXPECT_EQ(state.settings.to_project_settings(), ProjectSettings::defaults());
}

TEST(ApplyProjectMemory, UnknownProjectTakesOnlyTheNamingFieldsOfDefault) {
  TempDatabase db;
  // Changes naming fields (mode, pattern, prefix, convention) and others (operation, audio labels)
  // alike. Only the first group may reach the state of a project that has no row.
  ProjectSettings def = with_prefix("DEF", "variables");
  def.pattern = "{camera}";
  def.convention = NameConvention{};
  def.operation = "move";
  def.use_audio_labels = true;
  save(kDefaultProject, def);

  AppState s;
  // These values differ from the default project's or are not naming fields, so a copy of the
  // whole row would show: operation would turn from "copy" into "move".
  s.settings.operation = "copy";
  s.settings.slash_mode = "left";
  s.settings.destination = "/dest";
  apply_project_memory(s, "Unknown");
  EXPECT_EQ(s.settings.mode, "variables");
  EXPECT_EQ(s.settings.pattern, "{camera}");
  EXPECT_EQ(s.settings.prefix, "DEF");
  EXPECT_TRUE(s.settings.convention);
  EXPECT_EQ(s.settings.operation, "copy");
  EXPECT_EQ(s.settings.slash_mode, "left");
  EXPECT_FALSE(s.settings.use_audio_labels);
  EXPECT_EQ(s.settings.destination, fs::path("/dest"));

  // Without a "_default" row the naming fields fall back to the built-in defaults.
  TempDatabase empty;
  // Runs on the state left by the first call. The convention set there has to be cleared and "DEF"
  // has to become empty, so the fallback overwrites the naming fields and does not just fill gaps,
  // while slash_mode still stays "left".
  apply_project_memory(s, "Unknown");
  EXPECT_EQ(s.settings.mode, "package_name");
  EXPECT_EQ(s.settings.prefix, "");
  EXPECT_FALSE(s.settings.convention);
  EXPECT_EQ(s.settings.slash_mode, "left");
}

// One video file whose name is built from the package: "A001C002" gives
// /media/card/A001C002V01.mxf.
Analysis analysis_of(const std::string& package) {
  Analysis a;
  a.files.push_back(test::scanned("/media/card/" + package + "V01.mxf", package, TrackKind::Video, 1));
  return a;
}

// The dialog opens when the offer flag is set and no other dialog is in the way. The note about
// different media also needs a listed job, at least one file that was read, and a stored signature
// that differs from the analysis's.
TEST(ProjectDialogOffer, AfterAnalysisWithTheMediaSignatureNote) {
  struct Case {
    const char* name;
    std::optional<std::string> default_signature;  // "same": the analysis's own
    bool other_dialog_open;
    bool job_listed;
    bool opens;
    bool mismatch;
    // The initializer lets the first five cases leave this member out and run with a readable
    // file.
    const char* found = "files";  // "none": an empty folder; "unreadable": only failures
  };
  const Case cases[] = {
      {"no signature stored", std::nullopt, false, true, true, false},
      {"same media as before", "same", false, true, true, false},
      {"different media", "OTHER|A", false, true, true, true},
      {"job no longer listed", "OTHER|A", false, false, true, false},
      {"another dialog opened first", "OTHER|A", true, true, false, false},
      // No files to compare: the dialog opens without the note about different media.
      {"empty folder", "OTHER|A", false, true, true, false, "none"},
      {"empty folder, signature of nothing stored", "|", false, true, true, false, "none"},
      {"no file could be read", "OTHER|A", false, true, true, false, "unreadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    save(kDefaultProject, ProjectSettings::defaults());
    save("Show", ProjectSettings::defaults());
    Analysis analysis;
    // "none" matches neither condition, so the analysis stays without files and without failures.
    if (std::string(c.found) == "files") analysis = analysis_of("A001C002");
    if (std::string(c.found) == "unreadable") {
      analysis.failures.emplace_back("/media/card/X_V01.mxf", "MXF native parse failed: MXF to RegXML conversion: x");
    }
    if (c.default_signature) {
      // "same" is a marker, replaced by the signature computed from this very analysis. The case
      // therefore keeps working if the signature's format changes.
      const std::string sig = *c.default_signature == "same" ? media_signature(analysis) : *c.default_signature;
      // The signature goes to the default project, since the state below has no current project
      // and is compared with that one.
      ASSERT_TRUE(open_store().set_media_signature(kDefaultProject, sig).ok());
    }
    AppState s;
    s.offer_project_dialog = true;
    if (c.job_listed) s.jobs.push_back(test::make_job(7, JobState::Ready{}));
    if (c.other_dialog_open) s.essence_dialog.emplace();
    offer_project_dialog_after_analysis(s, 7, analysis);
    // Fatal, because the checks below read through the optional.
    ASSERT_EQ(s.project_dialog.has_value(), c.opens);
    // The offer is used up only when the dialog really opens. If another dialog is in the way, it
    // stays for a later analysis.
    EXPECT_EQ(s.offer_project_dialog, !c.opens);
    if (c.opens) {
      EXPECT_EQ(s.project_dialog->projects, (std::vector<std::string>{"_default", "Show"}));
      EXPECT_EQ(s.project_dialog->media_mismatch, c.mismatch);
    }
  }
  // Without the offer flag nothing opens.
  TempDatabase db;
  AppState s;
  offer_project_dialog_after_analysis(s, 7, analysis_of("A001"));
  EXPECT_FALSE(s.project_dialog);
}

// Sends the same event twice. The first finds the essence dialog open and leaves the offer
// waiting; the second, after that dialog is gone, opens the project dialog and clears the offer.
TEST(ProjectDialogOffer, ThroughTheReducerAfterTheEssenceDialogClosed) {
  TempDatabase db;
  AppState s;
  s.offer_project_dialog = true;
  s.jobs.push_back(test::make_job(1, JobState::Analyzing{}));
  s.essence_dialog.emplace();  // still open from an earlier analysis
  apply_event(s, JobEvent::AnalysisFinished{1, analysis_of("A001C002")});
  EXPECT_FALSE(s.project_dialog);
  EXPECT_TRUE(s.offer_project_dialog);
  s.essence_dialog.reset();
  apply_event(s, JobEvent::AnalysisFinished{1, analysis_of("A001C002")});
  EXPECT_TRUE(s.project_dialog);
  EXPECT_FALSE(s.offer_project_dialog);
}

TEST(OpenProjectDialog, ListsTheStoreAndReplacesAnOpenDialog) {
  TempDatabase db;
  // Saved out of order on purpose of the list check: "_default" must come first, although in byte
  // order 'A' would precede '_', and the remaining names follow as "A", "a", "b".
  for (const char* name : {"b", "A", "a", "_default"}) save(name, ProjectSettings::defaults());
  Dialog dlg;
  // Puts leftovers of an earlier session in the dialog. Opening has to start afresh, so both the
  // rename and the notice must be gone afterwards.
  dlg.state().update([](AppState& s) {
    s.project_dialog.emplace();
    s.project_dialog->renaming = "a";
    s.project_dialog->notice = "old";
  });
  dlg.open();
  EXPECT_EQ(dlg.d().projects, (std::vector<std::string>{"_default", "A", "a", "b"}));
  EXPECT_FALSE(dlg.d().renaming);
  EXPECT_FALSE(dlg.d().notice);

  // An unreadable store gives an empty list and no message.
  zelk::testing::EnvGuard env{"ZELK_MEMORY_DB"};
  ::setenv("ZELK_MEMORY_DB", db.file().parent_path().c_str(), 1);  // a folder: cannot be opened
  // The dialog is still open with four names. They have to disappear as well, so a failed read
  // does not leave the old list standing.
  dlg.open();
  EXPECT_TRUE(dlg.d().projects.empty());
  close_project_dialog(dlg.state());
  EXPECT_FALSE(dlg.s().project_dialog);
}

// Choosing the project that is already current only closes the dialog: settings, history and the
// stored last project are untouched. Anything else loads the chosen row, drops the history and
// records the choice.
TEST(SwitchProject, Table) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::string chosen;
    bool history_kept;
    std::optional<std::string> stored_last;
  };
  const Case cases[] = {
      {"the current project only closes", "Show", "Show", true, std::nullopt},
      {"another project", "Show", "Other", false, "Other"},
      {"Default row while none is chosen", std::nullopt, "_default", false, "_default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    save(kDefaultProject, with_prefix("DEF"));
    save("Show", with_prefix("SHOW"));
    save("Other", with_prefix("OTHER"));
    AppState initial;
    initial.current_project = c.current;
    // "SHOWN" matches no stored prefix, so it survives only if no settings were loaded. Switching
    // to "Other" replaces it with "OTHER".
    initial.settings.prefix = "SHOWN";
    initial.history = ProjectHistory{c.current.value_or("_default"), {}};
    Dialog dlg(std::move(initial));
    dlg.open();
    switch_project(dlg.state(), c.chosen);
    EXPECT_FALSE(dlg.s().project_dialog);
    EXPECT_EQ(dlg.s().current_project, c.chosen);
    EXPECT_EQ(dlg.s().history.has_value(), c.history_kept);
    EXPECT_EQ(last_project(), c.stored_last);
    EXPECT_EQ(dlg.s().settings.prefix, c.history_kept ? "SHOWN" : stored(c.chosen)->prefix);
  }
}

// The waiting dialog offer survives a switch to "_default" but not one to a named project. A
// set-up prompt is dropped as soon as a different project is chosen. No project has a row here,
// and the switch still works.
TEST(SwitchProject, OffersMadeForTheProjectBeforeAreDropped) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::optional<std::string> setup_for;  // an open or waiting set-up prompt for this project
    std::string chosen;
    bool offer_kept;
    bool setup_kept;
  };
  const Case cases[] = {
      {"to a project: the Default offer goes", std::nullopt, std::nullopt, "Show", false, false},
      {"to Default: the Default offer stays", "Show", std::nullopt, "_default", true, false},
      {"a set-up prompt for another project goes", "New", "New", "Show", false, false},
      {"the same project: nothing changes", "New", "New", "New", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    AppState initial;
    initial.current_project = c.current;
    initial.offer_project_dialog = true;
    // Only the last two cases have a prompt to lose. In the others setup_kept is false because
    // there was none from the start.
    if (c.setup_for) initial.setup_dialog = SetupDialog{*c.setup_for, 1, true, false};
    Dialog dlg(std::move(initial));
    dlg.open();
    switch_project(dlg.state(), c.chosen);
    EXPECT_EQ(dlg.s().offer_project_dialog, c.offer_kept);
    EXPECT_EQ(dlg.s().setup_dialog.has_value(), c.setup_kept);
  }
}

// Creating under a name that is already stored amounts to switching to that project. Its own
// settings win, and neither the default project nor the settings shown overwrite them.
TEST(CreateProject, Table) {
  struct Case {
    const char* name;
    std::string typed;
    bool closes;
    std::optional<std::string> current;
  };
  const Case cases[] = {
      {"only spaces does nothing", "   ", false, std::nullopt},
      {"a new name, trimmed", "  Show B  ", true, "Show B"},
      {"the name of a stored project", "Show", true, "Show"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    ProjectSettings def = with_prefix("DEF", "variables");
    def.pattern = "{prefix}_{camera}";
    save(kDefaultProject, def);
    ProjectSettings show = with_prefix("SHOW");
    show.operation = "move";
    save("Show", show);
    AppState initial;
    // "copy" differs from the stored "move" of "Show". Afterwards the operation tells whether a
    // row was loaded or the settings shown were carried over.
    initial.settings.operation = "copy";
    initial.settings.slash_mode = "right";
    Dialog dlg(std::move(initial));
    dlg.open();
    // create_project takes no name. It reads the one typed into the dialog, so this call has to
    // come first.
    project_dialog_new_name(dlg.state(), c.typed);
    create_project(dlg.state());
    EXPECT_EQ(dlg.s().project_dialog.has_value(), !c.closes);
    EXPECT_EQ(dlg.s().current_project, c.current);
    if (!c.closes) {
      // The text is left exactly as typed, spaces included, so the user's input is not changed by
      // a refused attempt.
      EXPECT_EQ(dlg.d().new_name, c.typed);
      EXPECT_EQ(listed(), (std::vector<std::string>{"_default", "Show"}));
      // Nothing was created, so there is no current project for the checks below to read.
      continue;
    }
    EXPECT_EQ(last_project(), c.current);
    if (*c.current == "Show") {
      // Switched to it with its stored settings, which are stored again: still one row.
      EXPECT_EQ(stored("Show"), show);
      EXPECT_EQ(dlg.s().settings.operation, "move");
      EXPECT_EQ(listed(), (std::vector<std::string>{"_default", "Show"}));
    } else {
      // Naming from the default project, the rest as it was, all stored under the new name.
      ProjectSettings expected = ProjectSettings::defaults();
      expected.mode = "variables";
      expected.pattern = "{prefix}_{camera}";
      expected.prefix = "DEF";
      expected.operation = "copy";
      expected.slash_mode = "right";
      EXPECT_EQ(stored("Show B"), expected);
      EXPECT_EQ(listed(), (std::vector<std::string>{"_default", "Show", "Show B"}));
    }
  }
}

// The prompt goes to the selected job if that has an analysis, otherwise to the first job that has
// one. With job 1 selected but only job 2 analysed, it is offered for job 2.
TEST(CreateProject, OffersTheSetUpPromptForAnAnalysedJob) {
  struct Case {
    const char* name;
    bool first_analysed, second_analysed;
    std::optional<JobId> selected;
    std::optional<JobId> prompt_job;
  };
  const Case cases[] = {
      {"no job has an analysis", false, false, 2, std::nullopt},
      {"the selected analysed job", true, true, 2, 2},
      {"otherwise the first analysed job", false, true, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    AppState initial;
    // Both jobs are Ready in every case, so it is the presence of an analysis that decides, not
    // the job's state. An empty Analysis is enough.
    initial.jobs = {test::make_job(1, JobState::Ready{}), test::make_job(2, JobState::Ready{})};
    if (c.first_analysed) initial.jobs[0].analysis = Analysis{};
    if (c.second_analysed) initial.jobs[1].analysis = Analysis{};
    initial.selected_job = c.selected;
    Dialog dlg(std::move(initial));
    dlg.open();
    project_dialog_new_name(dlg.state(), " Show ");
    create_project(dlg.state());
    EXPECT_FALSE(dlg.s().project_dialog);
    ASSERT_EQ(dlg.s().setup_dialog.has_value(), c.prompt_job.has_value());
    if (c.prompt_job) {
      EXPECT_EQ(dlg.s().setup_dialog->job_id, *c.prompt_job);
      // The prompt carries the trimmed name, "Show" for the typed " Show ", and so matches the
      // stored project.
      EXPECT_EQ(dlg.s().setup_dialog->project, "Show");
    }
  }
}

// An unchanged or blank name keeps the editor open for another try. A name that is already taken
// closes it without touching either project.
TEST(RenameProject, Table) {
  struct Case {
    const char* name;
    std::string value;
    bool stays_in_rename_mode;
    std::vector<std::string> listed_after;
  };
  const Case cases[] = {
      {"unchanged name", "  Show ", true, {"Other", "Show"}},
      {"empty value", "   ", true, {"Other", "Show"}},
      {"a taken name closes and changes nothing", "Other", false, {"Other", "Show"}},
      {"a free name", " Show 2 ", false, {"Other", "Show 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    save("Show", with_prefix("SHOW"));
    save("Other", with_prefix("OTHER"));
    ASSERT_TRUE(open_store().set_last_project("Show").ok());
    AppState initial;
    initial.current_project = "Show";
    // The prompt belongs to the project being renamed, so it has to take on the new name along
    // with it.
    initial.setup_dialog = SetupDialog{"Show", 1, true, false};  // still waiting behind another dialog
    Dialog dlg(std::move(initial));
    dlg.open();
    project_dialog_start_rename(dlg.state(), "Show");
    EXPECT_EQ(dlg.d().rename_value, "Show");
    project_dialog_rename_value(dlg.state(), c.value);
    project_dialog_confirm_rename(dlg.state());
    EXPECT_EQ(dlg.d().renaming.has_value(), c.stays_in_rename_mode);
    // While the editor stays open it keeps the raw text, such as "  Show " with its spaces.
    // Leaving rename mode clears it, also when the name was taken.
    EXPECT_EQ(dlg.d().rename_value, c.stays_in_rename_mode ? c.value : "");
    EXPECT_EQ(listed(), c.listed_after);
    EXPECT_EQ(dlg.d().projects, c.listed_after);
    // The current project follows its rename, with its settings and as the stored last project.
    const std::string now = c.listed_after.back();
    EXPECT_EQ(dlg.s().current_project, now);
    EXPECT_EQ(last_project(), now);
    // The prefix "SHOW" under the new name shows that the row moved with its settings and was not
    // created afresh.
    EXPECT_EQ(stored(now)->prefix, "SHOW");
    // A rename is no switch: the project's set-up prompt stays, under the new name.
    ASSERT_TRUE(dlg.s().setup_dialog.has_value());
    EXPECT_EQ(dlg.s().setup_dialog->project, now);
  }
}

TEST(RenameProject, CancelAndEnterThroughTheStore) {
  TempDatabase db;
  save("Show", ProjectSettings::defaults());
  Dialog dlg;
  dlg.open();
  project_dialog_start_rename(dlg.state(), "Show");
  project_dialog_rename_value(dlg.state(), "Renamed");
  // Clears the typed value together with the mode, so "Renamed" cannot turn up in the next rename.
  project_dialog_cancel_rename(dlg.state());
  EXPECT_FALSE(dlg.d().renaming);
  EXPECT_EQ(dlg.d().rename_value, "");
  // Confirm with nothing in rename mode does nothing.
  project_dialog_confirm_rename(dlg.state());
  EXPECT_EQ(listed(), (std::vector<std::string>{"Show"}));
  EXPECT_FALSE(dlg.s().current_project);
}

// Deleting the current project leaves none chosen and clears the stored last project. Deleting
// another, or a name that does not exist, leaves both as they were.
TEST(DeleteProject, Table) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::string deleted;
    std::optional<std::string> current_after;
    std::optional<std::string> last_after;
  };
  const Case cases[] = {
      {"the current project: default becomes current", "Show", "Show", std::nullopt, std::nullopt},
      {"another project", "Show", "Other", "Show", "Show"},
      {"an unknown name changes nothing", "Show", "Nope", "Show", "Show"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    save("Show", with_prefix("SHOW"));
    save("Other", with_prefix("OTHER"));
    // A recorded folder alone is enough to restore a project at start-up. The case that deletes
    // "Show" therefore starts with one and requires the last project to be cleared.
    ASSERT_TRUE(open_store().record_folder("Show", "/media/show").ok());
    ASSERT_TRUE(open_store().set_last_project(c.current).ok());
    AppState initial;
    initial.current_project = c.current;
    initial.settings.prefix = "SHOWN";
    initial.history = ProjectHistory{"Show", {}};
    Dialog dlg(std::move(initial));
    dlg.open();
    project_dialog_start_delete(dlg.state(), c.deleted);
    // The name is passed in and not taken from the dialog's state, which is what lets the next
    // test confirm without a dialog.
    project_dialog_confirm_delete(dlg.state(), c.deleted);
    EXPECT_FALSE(dlg.d().deleting);
    EXPECT_EQ(dlg.s().current_project, c.current_after);
    EXPECT_EQ(last_project(), c.last_after);
    EXPECT_EQ(dlg.s().settings.prefix, "SHOWN");  // the settings shown stay
    // The open dialog must show the store as it is after the deletion, so its list is compared
    // with a fresh read.
    EXPECT_EQ(dlg.d().projects, listed());
    EXPECT_FALSE(stored(c.deleted));
  }
}

TEST(DeleteProject, StoreWorkIsDoneWithTheDialogClosed) {
  TempDatabase db;
  save("Show", ProjectSettings::defaults());
  Dialog dlg;
  // The dialog is never opened here. The row still goes, and refreshing the list must not open a
  // dialog as a side effect.
  project_dialog_confirm_delete(dlg.state(), "Show");
  EXPECT_TRUE(listed().empty());
  EXPECT_FALSE(dlg.s().project_dialog);
}

// A reset rewrites the stored row, and changes the settings shown only if that project is the
// current one. A null current project counts as "_default" here, unlike when switching.
TEST(ResetProject, Table) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::string reset;
    bool settings_shown_reset;
  };
  const Case cases[] = {
      {"Default while none is chosen", std::nullopt, "_default", true},
      {"the current project", "Show", "Show", true},
      {"another project", "Show", "_default", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    save(kDefaultProject, with_prefix("DEF"));
    save("Show", with_prefix("SHOW"));
    AppState initial;
    initial.current_project = c.current;
    initial.settings.prefix = "SHOWN";
    // The destination is not part of a project's settings, so it has to survive even the resets
    // that replace what is shown.
    initial.settings.destination = "/dest";
    Dialog dlg(std::move(initial));
    dlg.open();
    project_dialog_start_reset(dlg.state(), c.reset);
    project_dialog_confirm_reset(dlg.state(), c.reset);
    EXPECT_FALSE(dlg.d().resetting);
    EXPECT_EQ(stored(c.reset), ProjectSettings::defaults());
    // The built-in prefix is empty, so "" means that the shown settings were reset. Resetting
    // "_default" while "Show" is current leaves "SHOWN".
    EXPECT_EQ(dlg.s().settings.prefix, c.settings_shown_reset ? "" : "SHOWN");
    EXPECT_EQ(dlg.s().settings.destination, fs::path("/dest"));
  }
  // An unknown project gets no row.
  TempDatabase db;
  Dialog dlg;
  dlg.open();
  // A reset only rewrites a row that exists. Without that rule, confirming for an unknown name
  // would create a project.
  project_dialog_confirm_reset(dlg.state(), "Nope");
  EXPECT_TRUE(listed().empty());
}

// Starting a rename and starting a delete clear each other but leave a pending reset alone, while
// starting a reset clears both. Each cancel clears its own field only.
TEST(ProjectDialogSubStates, StartAndCancelClearTheirNeighbours) {
  struct Step {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture anything and the name "N" is
    // written into each of them.
    void (*op)(Signal<AppState>&);
    std::optional<std::string> renaming, deleting, resetting;
  };
  // Each step starts from: renaming "R", deleting "D", resetting "S".
  const Step steps[] = {
      {"start rename keeps the reset", [](Signal<AppState>& s) { project_dialog_start_rename(s, "N"); }, "N",
       std::nullopt, "S"},
      {"start delete keeps the reset", [](Signal<AppState>& s) { project_dialog_start_delete(s, "N"); }, std::nullopt,
       "N", "S"},
      {"start reset clears both", [](Signal<AppState>& s) { project_dialog_start_reset(s, "N"); }, std::nullopt,
       std::nullopt, "N"},
      {"cancel rename", [](Signal<AppState>& s) { project_dialog_cancel_rename(s); }, std::nullopt, "D", "S"},
      {"cancel delete", [](Signal<AppState>& s) { project_dialog_cancel_delete(s); }, "R", std::nullopt, "S"},
      {"cancel reset", [](Signal<AppState>& s) { project_dialog_cancel_reset(s); }, "R", "D", std::nullopt},
  };
  TempDatabase db;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    Dialog dlg;
    // Fills all three fields directly, since the start operations clear one another and could not
    // produce this combination.
    dlg.state().update([](AppState& s) {
      s.project_dialog.emplace();
      s.project_dialog->renaming = "R";
      s.project_dialog->deleting = "D";
      s.project_dialog->resetting = "S";
    });
    step.op(dlg.state());
    EXPECT_EQ(dlg.d().renaming, step.renaming);
    EXPECT_EQ(dlg.d().deleting, step.deleting);
    EXPECT_EQ(dlg.d().resetting, step.resetting);
  }
  // With the dialog closed the field operations open nothing.
  Dialog dlg;
  // The fields live inside the optional dialog, so these calls have to do nothing when it is
  // empty. Creating it on demand would bring up a dialog nobody opened.
  project_dialog_start_rename(dlg.state(), "N");
  project_dialog_new_name(dlg.state(), "x");
  EXPECT_FALSE(dlg.s().project_dialog);
}

}  // namespace
}  // namespace zelk::gui
