// Profile export and import from the project dialog, on a real project database and real profile
// files, with the native choosers scripted: every outcome lands in the dialog's notice.
#include <gtest/gtest.h>

#include "profile_transfer.hpp"
#include "project_ops.hpp"
#include "project_support.hpp"

namespace zelk::gui {
namespace {

using profile::ProjectProfile;
using test::open_store;
using test::save;
using test::stored;
using test::TempDatabase;
using test::TempDir;
using webui::ChooserRequest;

// Sets several fields away from their defaults, nested audio labels included, so that comparing
// whole settings notices a field lost on the way. The prefix tells which profile ended up under
// which project.
ProjectSettings labelled(std::string prefix) {
  ProjectSettings s = ProjectSettings::defaults();
  s.prefix = std::move(prefix);
  s.mode = "variables";
  s.audio_channel_labels = {{"CamA", {{"A1", "Boom"}, {"A2", "Lav"}}}};
  s.audio_camera_keys = {{"B", "CamA"}};
  s.use_audio_labels = true;
  return s;
}

// Writes a version 1 profile and hands the path back, so a test can create the file and name it in
// one statement. The project name is written as given, blanks included.
fs::path write_profile(const fs::path& path, const std::string& project, const ProjectSettings& settings) {
  EXPECT_TRUE((ProjectProfile{1, project, settings}).save(path).ok());
  return path;
}

using Dialog = test::DialogHost;

// Shared by export and import, which differ in the kind and in the suggested name; an import
// suggests none.
void expect_profile_chooser(const ChooserRequest& r, ChooserRequest::Kind kind, const std::string& suggested) {
  EXPECT_EQ(r.kind, kind);
  EXPECT_EQ(r.title, "");
  EXPECT_FALSE(r.start_folder);
  EXPECT_EQ(r.suggested_name, suggested);
  // The filter is dereferenced next, so a missing one must end the checks. ASSERT leaves this
  // helper only, not the test that called it.
  ASSERT_TRUE(r.filter);
  EXPECT_EQ(r.filter->name, "Zelk profile");
  EXPECT_EQ(r.filter->patterns, (std::vector<std::string>{"*.zelkprofile.json", "*.json"}));
}

TEST(ExportProfile, WritesTheFileAndSaysWhere) {
  TempDatabase db;
  TempDir dir;
  save("Show A", labelled("SHOW"));
  Dialog dlg;
  const fs::path target = dir / "out.zelkprofile.json";
  // The answer is queued before the export is started, because the chooser is asked and answered
  // within that call.
  dlg.platform().answer({target.string()});
  project_dialog_export_profile(dlg.state(), "Show A");

  ASSERT_EQ(dlg.platform().requests.size(), 1u);
  expect_profile_chooser(dlg.platform().requests[0], ChooserRequest::Kind::SaveFile, "Show A.zelkprofile.json");
  EXPECT_EQ(dlg.notice(), "Exported Show A to " + target.string());
  auto loaded = ProjectProfile::load(target);
  ASSERT_TRUE(loaded.ok());
  // Compares version, project name and all settings, not just that the file can be read.
  EXPECT_EQ(*loaded, (ProjectProfile{1, "Show A", labelled("SHOW")}));
}

TEST(ExportProfile, PathThatIsNotUtf8IsWrittenAsChosenAndShownReplaced) {
  TempDatabase db;
  TempDir dir;
  save("Show", labelled("SHOW"));
  Dialog dlg;
  // The byte 0xff never occurs in valid UTF-8, but it is allowed in a file name on POSIX systems.
  const std::string chosen = (dir / "bad\xff.zelkprofile.json").string();
  dlg.platform().answer({chosen});
  project_dialog_export_profile(dlg.state(), "Show");
  dlg.host().settle();
  // The file must be found under the raw bytes that were chosen; replacing the bad byte before
  // writing would create a different file.
  EXPECT_TRUE(fs::exists(chosen));
  // The three bytes ef bf bd are U+FFFD, the replacement character, which stands in for the bad
  // byte in the text shown.
  EXPECT_EQ(dlg.notice(), "Exported Show to " + (dir / "bad\xef\xbf\xbd.zelkprofile.json").string());
  // The dialog in the page has to show the same text as the state holds, with nothing lost in
  // rendering.
  EXPECT_EQ(webui::text_content(dlg.host().find("div.modal-note")), dlg.notice());
}

TEST(ExportProfile, FailuresAndCancelInTheNotice) {
  struct Case {
    const char* name;
    std::string project;
    bool store_unusable;
    std::optional<std::string> answer;  // none: the chooser is cancelled
    std::string notice_start;           // "<none>" for no notice
    bool chooser_opened;
  };
  // The first two cases fail before a chooser opens, so their answer "x" is never used. The last
  // two get as far as the chooser and differ in what it returns.
  const Case cases[] = {
      {"folders but no settings row", "Folders only", false, "x", "'Folders only' has no settings to export.", false},
      {"store cannot be opened", "Show", true, "x", "Export failed: Project memory database error: ", false},
      {"chooser cancelled", "Show", false, std::nullopt, "<none>", true},
      {"file cannot be written", "Show", false, "missing/folder/out.zelkprofile.json",
       "Export failed: IO error: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    TempDir dir;
    save("Show", labelled("SHOW"));
    // Recording a folder makes the project known to the store without giving it any settings.
    ASSERT_TRUE(open_store().record_folder("Folders only", "/media/f").ok());
    Dialog dlg;
    zelk::testing::EnvGuard env{"ZELK_MEMORY_DB"};
    // Comes after save and record_folder, which need the working database. A folder cannot be
    // opened as a database file, so the export's own attempt to open the store fails.
    if (c.store_unusable) ::setenv("ZELK_MEMORY_DB", dir.path().c_str(), 1);  // a folder
    if (c.answer) {
      // Joined to the temporary folder, the answer "missing/folder/…" names directories that do
      // not exist, so the write fails.
      dlg.platform().answer({(dir / *c.answer).string()});
    } else {
      dlg.platform().answer_cancel();
    }
    project_dialog_export_profile(dlg.state(), c.project);
    EXPECT_EQ(dlg.platform().requests.size(), c.chooser_opened ? 1u : 0u);
    // Compares the start only, because the end of an error message comes from the layer that
    // failed and may vary.
    EXPECT_EQ(dlg.notice().rfind(c.notice_start, 0), 0u) << dlg.notice();
  }
}

TEST(ImportProfile, OutcomesInTheNotice) {
  struct Case {
    const char* name;
    std::string file_text;  // empty: a profile of "New Show" written by the store
    std::string notice;     // "{path}" stands for the chosen file
    std::vector<std::string> listed_after;
  };
  // Apart from the first, each case has to leave the list of projects as it was. None of the names
  // is in the store yet, so no case may end in a collision.
  const Case cases[] = {
      {"a new project",
       "",
       "Imported 'New Show' — naming, slash handling and audio labels included.",
       {"Existing", "New Show"}},
      {"a newer version",
       R"({"version": 2, "project": "X", "settings": {}})",
       "Could not import {path}: profile version 2 is newer than this Zelk supports (1)",
       {"Existing"}},
      {"a name of only white space", "blank", "Import failed: profile has an empty project name", {"Existing"}},
      {"settings without slash_remembered",
       "missing",
       "Could not import {path}: JSON parsing error: missing field `slash_remembered`",
       {"Existing"}},
      {"not UTF-8", "\xff\xfe{}", "Could not import {path}: IO error: ", {"Existing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    TempDir dir;
    save("Existing", ProjectSettings::defaults());
    const fs::path file = dir / "in.zelkprofile.json";
    // file_text also selects how the file is made: empty, "blank" and "missing" each build a
    // profile from settings, and any other text is written as it stands.
    if (c.file_text.empty()) {
      write_profile(file, "New Show", labelled("NEW"));
    } else if (c.file_text == "blank") {
      // Blanks and a tab make a name that is not empty in the file but has nothing left once
      // trimmed.
      write_profile(file, " \t ", labelled("NEW"));
    } else if (c.file_text == "missing") {
      auto text = *ProjectProfile{1, "M", labelled("M")}.to_json();
      const std::string member = "\"slash_remembered\": false,";
      // Takes out one member together with its comma, so the text stays valid JSON and the missing
      // field is its only fault. Were the member not found, erase would throw and the test would
      // fail instead of importing a complete profile.
      text.erase(text.find(member), member.size());
      test::write_text(file, text);
    } else {
      test::write_text(file, c.file_text);
    }
    Dialog dlg;
    dlg.platform().answer({file.string()});
    project_dialog_import_profile(dlg.state());
    ASSERT_EQ(dlg.platform().requests.size(), 1u);
    expect_profile_chooser(dlg.platform().requests[0], ChooserRequest::Kind::OpenFile, "");
    std::string expected = c.notice;
    // Six is the length of "{path}". The path is known only at run time, so it is put in here.
    if (auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, file.string());
    EXPECT_EQ(dlg.notice().rfind(expected, 0), 0u) << dlg.notice();
    EXPECT_EQ(dlg.d().projects, c.listed_after);
    EXPECT_FALSE(dlg.d().import_collision);
  }
}

TEST(ImportProfile, CancelledChooserChangesNothing) {
  TempDatabase db;
  Dialog dlg;
  // A notice is set beforehand because an empty one could not show whether the cancel had cleared
  // it.
  dlg.state().update([](AppState& s) { s.project_dialog->notice = "earlier"; });
  dlg.platform().answer_cancel();
  project_dialog_import_profile(dlg.state());
  EXPECT_EQ(dlg.notice(), "earlier");
}

TEST(ImportProfile, StoreFailureOnImport) {
  TempDatabase db;
  TempDir dir;
  const fs::path file = write_profile(dir / "p.zelkprofile.json", "Show", labelled("S"));
  Dialog dlg;
  // The profile was written before this and can be read, so the failure must come from the store
  // and is worded "Import failed" rather than "Could not import".
  zelk::testing::EnvGuard env{"ZELK_MEMORY_DB"};
  ::setenv("ZELK_MEMORY_DB", dir.path().c_str(), 1);
  dlg.platform().answer({file.string()});
  project_dialog_import_profile(dlg.state());
  EXPECT_EQ(dlg.notice().rfind("Import failed: Project memory database error: ", 0), 0u) << dlg.notice();
}

TEST(ImportCollision, Table) {
  struct Case {
    const char* name;
    // The three answers to a collision take the same argument, so one loop can run them through a
    // function pointer.
    void (*choose)(webui::Signal<AppState>&);
    std::string notice;
    std::optional<std::string> imported_as;  // where the profile's settings end up
  };
  const Case cases[] = {
      {"overwrite", project_dialog_import_overwrite,
       "Imported 'Show' — naming, slash handling and audio labels included.", "Show"},
      {"import as copy", project_dialog_import_copy,
       "Imported 'Show (3)' — naming, slash handling and audio labels included.", "Show (3)"},
      {"cancel", project_dialog_import_cancel, "Import cancelled.", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    TempDir dir;
    save("Show", ProjectSettings::defaults());
    // With "Show" and "Show (2)" both taken, the first free name for a copy is "Show (3)".
    save("Show (2)", ProjectSettings::defaults());
    // The name is trimmed before it is tested against the store.
    const fs::path file = write_profile(dir / "p.zelkprofile.json", "  Show ", labelled("IMPORTED"));
    Dialog dlg;
    // Rename and reset are started first, so that the checks below can tell that neither is still
    // open once the collision is pending.
    project_dialog_start_rename(dlg.state(), "Show (2)");
    project_dialog_start_reset(dlg.state(), "Show");
    dlg.state().update([](AppState& s) { s.project_dialog->notice = "kept"; });
    dlg.platform().answer({file.string()});
    project_dialog_import_profile(dlg.state());

    ASSERT_TRUE(dlg.d().import_collision);
    EXPECT_EQ(dlg.d().import_collision->copy_name, "Show (3)");
    // The pending profile keeps its name untrimmed; the trimming shows in copy_name and in the
    // name it is stored under.
    EXPECT_EQ(dlg.d().import_collision->profile.project, "  Show ");
    EXPECT_FALSE(dlg.d().renaming);
    EXPECT_FALSE(dlg.d().resetting);
    // While the choice is pending nothing has been decided, so the earlier notice stays.
    EXPECT_EQ(dlg.notice(), "kept");
    EXPECT_EQ(stored("Show"), ProjectSettings::defaults());  // nothing stored yet

    c.choose(dlg.state());
    EXPECT_FALSE(dlg.d().import_collision);
    EXPECT_EQ(dlg.notice(), c.notice);
    // The existing project has the empty default prefix, which may change on overwrite alone.
    // After a copy or a cancel it must still be empty.
    EXPECT_EQ(stored("Show")->prefix, c.imported_as == "Show" ? "IMPORTED" : "");
    EXPECT_EQ(stored("Show (3)").has_value(), c.imported_as == "Show (3)");
    if (c.imported_as) {
      EXPECT_EQ(stored(*c.imported_as), labelled("IMPORTED"));
      // The dialog's list must match the store after an import, including a name that was just
      // added.
      EXPECT_EQ(dlg.d().projects, *open_store().list_projects());
    }
  }
}

TEST(ImportCollision, CopyNeverOverwritesAProjectMadeUnderItsNameMeanwhile) {
  TempDatabase db;
  TempDir dir;
  save("Show", ProjectSettings::defaults());
  const fs::path file = write_profile(dir / "p.zelkprofile.json", "Show", labelled("IMPORTED"));
  Dialog dlg;
  dlg.platform().answer({file.string()});
  project_dialog_import_profile(dlg.state());
  // This name was free when the collision was found, but it is not reserved.
  ASSERT_EQ(dlg.d().import_collision->copy_name, "Show (2)");
  // The name offered is now taken, so the import has to look for a free one again and ends at
  // "Show (3)", leaving "MINE" alone.
  save("Show (2)", labelled("MINE"));  // e.g. a rename while the choice was pending

  project_dialog_import_copy(dlg.state());
  EXPECT_EQ(stored("Show (2)")->prefix, "MINE");
  EXPECT_EQ(stored("Show (3)")->prefix, "IMPORTED");
  EXPECT_EQ(dlg.notice(), "Imported 'Show (3)' — naming, slash handling and audio labels included.");
}

TEST(ImportCollision, ActionsWithoutAPendingProfileDoNothing) {
  TempDatabase db;
  Dialog dlg;
  project_dialog_import_overwrite(dlg.state());
  // Without a pending profile both actions return early: no notice is set, and the dialog's list
  // is not even filled.
  project_dialog_import_copy(dlg.state());
  EXPECT_FALSE(dlg.d().notice);
  EXPECT_TRUE(dlg.d().projects.empty());
}

TEST(ImportProfile, OverTheCurrentProjectAppliesAtOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::string profile_project;
    bool applied;
  };
  // With no project chosen, the current settings belong to "_default", so importing over that name
  // counts as importing over the current project.
  const Case cases[] = {
      {"named current project", "Show", "Show", true},
      {"Default while none is chosen", std::nullopt, "_default", true},
      {"another project", "Other", "Show", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    TempDir dir;
    // The project has to exist already, or the import would finish without a collision and leave
    // nothing for the overwrite below to confirm.
    save(c.profile_project, ProjectSettings::defaults());
    const fs::path file = write_profile(dir / "p.zelkprofile.json", c.profile_project, labelled("IMPORTED"));
    AppState initial;
    initial.current_project = c.current;
    initial.settings.destination = "/dest";
    Dialog dlg(std::move(initial));
    dlg.platform().answer({file.string()});
    project_dialog_import_profile(dlg.state());
    project_dialog_import_overwrite(dlg.state());
    // For another project the profile goes to the store alone, and the settings in use keep their
    // empty default prefix.
    EXPECT_EQ(dlg.s().settings.prefix, c.applied ? "IMPORTED" : "");
    EXPECT_EQ(dlg.s().settings.use_audio_labels, c.applied);
    // The destination survives in every case, since applying a project's settings must not reset
    // where the files go.
    EXPECT_EQ(dlg.s().settings.destination, fs::path("/dest"));
  }
}

TEST(ImportProfile, WithTheDialogClosedStoresButShowsNothing) {
  TempDatabase db;
  TempDir dir;
  const fs::path file = write_profile(dir / "p.zelkprofile.json", "Fresh", labelled("F"));
  Dialog dlg;
  // "Fresh" is not in the store, so the import needs no answer from the dialog and can finish
  // while it is closed.
  close_project_dialog(dlg.state());
  dlg.platform().answer({file.string()});
  project_dialog_import_profile(dlg.state());
  EXPECT_FALSE(dlg.s().project_dialog);
  EXPECT_EQ(stored("Fresh"), labelled("F"));
  // Setting a notice must not bring a closed dialog back into being.
  set_profile_notice(dlg.state(), "x");
  EXPECT_FALSE(dlg.s().project_dialog);
}

TEST(ExportImport, RoundTripAcrossTwoDatabases) {
  TempDir dir;
  const fs::path file = dir / "trip.zelkprofile.json";
  {
    // Lives only to the end of this block, so the second database starts without "Show" and the
    // profile file is the one thing that carries the settings across.
    TempDatabase first;
    save("Show", labelled("TRIP"));
    Dialog dlg;
    dlg.platform().answer({file.string()});
    project_dialog_export_profile(dlg.state(), "Show");
  }
  TempDatabase second;
  Dialog dlg;
  dlg.platform().answer({file.string()});
  project_dialog_import_profile(dlg.state());
  // Full equality covers the nested labels and camera keys, which have to survive being written to
  // the file and stored again.
  EXPECT_EQ(stored("Show"), labelled("TRIP"));
  EXPECT_EQ(dlg.d().projects, (std::vector<std::string>{"Show"}));
}

}  // namespace
}  // namespace zelk::gui
