// The project dialog's element tree, driven through its controls on a real project database.
#include <gtest/gtest.h>

#include "project_support.hpp"

namespace zelk::gui {
namespace {

using test::ColumnHost;
using test::TempDatabase;
using webui::El;
using webui::text_content;

using test::listed;
using test::save;

// A missing property counts as enabled, and a present one is judged by its flag, so an element
// rendered with disabled=false is also enabled.
bool is_disabled(const El& el) {
  auto it = el.props().find("disabled");
  return it != el.props().end() && it->second.flag;
}

// The dialog is already open once a View is built, unlike the Dialog helper in the operations
// tests. The project list is read at opening, so each test saves its projects first and builds the
// View afterwards.
struct View : test::DialogHost {
  using DialogHost::DialogHost;
  // The outer row of a project, found by its list key.
  const El& row(const std::string& name) {
    for (const El* el : host().find_all("div.project-option")) {
      if (el->list_key() == name) return *el;
    }
    // An unmatched name throws, which gtest reports as a failure carrying the name, so callers can
    // use the returned reference without a check.
    throw std::out_of_range("no row " + name);
  }
  std::vector<std::string> titles_in(const El& el) {
    std::vector<std::string> out;
    collect(el, out);
    return out;
  }
  // Depth first, with an element taken before its kids and kids from left to right. The titles
  // therefore come out in document order, which the expected vectors depend on.
  static void collect(const El& el, std::vector<std::string>& out) {
    if (el.tag() == "button") out.push_back(el.attr_value("title"));
    for (const El& kid : el.kids()) collect(kid, out);
  }
};

// Uses a bare ColumnHost because a View would open the dialog.
TEST(ProjectDialogView, ClosedRendersNothing) {
  ColumnHost col(ProjectDialogModal);
  EXPECT_FALSE(col.host().exists("div.modal-overlay"));
}

TEST(ProjectDialogView, LayoutWithNoProjectChosen) {
  // Has to come before save and the View, which both work on the database set up here.
  TempDatabase db;
  save("_default");
  save("Show");
  View v;
  EXPECT_EQ(text_content(v.host().find("div.modal-title")), "Project");
  EXPECT_EQ(text_content(v.host().find("div.modal-sub")),
            "Each project remembers its naming settings — '/' side, variables pattern and prefix. Settings "
            "changes save to the current project automatically.");
  // None of the three sources of a note (notice, media mismatch, import collision) is set after a
  // plain opening.
  EXPECT_FALSE(v.host().exists("div.modal-note"));
  // The stored name "_default" is shown as "Default". Rows keep the stored name as their list key,
  // so row() below is asked for "_default".
  EXPECT_EQ(v.col().texts("span.project-option-name"), (std::vector<std::string>{"Default", "Show"}));

  // The "_default" row is current, and offers export and reset only.
  EXPECT_EQ(v.row("_default").attr_value("class"), "slash-option project-option selected");
  EXPECT_EQ(v.row("Show").attr_value("class"), "slash-option project-option");
  EXPECT_EQ(v.titles_in(v.row("_default")),
            (std::vector<std::string>{"Export profile (settings + audio labels)", "Reset settings to defaults"}));
  // Only a named project can be renamed or deleted, so these two actions follow the shared ones
  // here and are absent from the "_default" row.
  EXPECT_EQ(v.titles_in(v.row("Show")),
            (std::vector<std::string>{"Export profile (settings + audio labels)", "Reset settings to defaults",
                                      "Rename project", "Delete project"}));

  const El& input = v.host().find("div.project-new input");
  EXPECT_EQ(input.attr_value("type"), "text");
  EXPECT_EQ(input.attr_value("placeholder"), "New project name…");
  const El& import = v.host().find_text("div.modal-actions button.btn", "Import profile…");
  EXPECT_EQ(import.attr_value("title"), "Load a .zelkprofile.json exported from another Zelk instance");
  v.host().click(v.host().find_text("button.btn.danger", "Close"));
  EXPECT_FALSE(v.host().exists("div.modal-overlay"));
}

// With no project chosen, the "_default" row stands for the current one. Choosing "_default"
// explicitly gives a different result: the project that is really named "Default" loses its mark,
// so the two states are not interchangeable in the view.
TEST(ProjectDialogView, CurrentMarking) {
  struct Case {
    std::optional<std::string> current;
    std::vector<std::string> selected;
  };
  const Case cases[] = {
      {std::nullopt, {"_default", "Default"}},  // a project named "Default" is marked too
      {"_default", {"_default"}},
      {"Show", {"Show"}},
  };
  TempDatabase db;
  for (const char* name : {"_default", "Default", "Show"}) save(name);
  for (const auto& c : cases) {
    AppState initial;
    initial.current_project = c.current;
    // The current project enters through the starting state, so every case needs its own View. The
    // database is shared because rendering leaves the rows alone.
    View v(std::move(initial));
    std::vector<std::string> selected;
    for (const El* el : v.host().find_all("div.project-option.selected")) selected.push_back(*el->list_key());
    EXPECT_EQ(selected, c.selected) << c.current.value_or("none");
  }
}

TEST(ProjectDialogView, DefaultResetConfirmationAndItsButtons) {
  TempDatabase db;
  save("_default");
  View v;
  // With a single stored row this title matches one button. The button sits inside the row, whose
  // own click handler would switch to the project and close the dialog.
  v.host().click(v.host().find("button[title=\"Reset settings to defaults\"]"));
  EXPECT_TRUE(v.s().project_dialog);  // the button did not switch projects
  EXPECT_EQ(text_content(v.host().find("span.project-delete-label")), "Reset Default to defaults?");
  v.host().click(v.host().find_text("div.project-delete-row button.btn.small", "Cancel"));
  EXPECT_FALSE(v.host().exists("div.project-delete-row"));
  // Cancel lies inside the row as well. A click that got through to the row would have set the
  // current project.
  EXPECT_FALSE(v.s().current_project);
}

TEST(ProjectDialogView, RenameEscapeCancelsAndEnterConfirms) {
  TempDatabase db;
  save("Show");
  View v;
  v.host().click(v.host().find("button[title=\"Rename project\"]"));
  // This reference serves only until the first input event. After that the field is looked up
  // again for every event, so no element is held across a state change.
  const El& input = v.host().find("div.project-rename-row input");
  EXPECT_EQ(input.attr_value("type"), "text");
  v.host().input(input, "Renamed");
  v.host().keydown(v.host().find("div.project-rename-row input"), "a");  // any other key: nothing
  // Fatal on failure, because the next lookup needs the rename row to be there.
  ASSERT_TRUE(v.host().exists("div.project-rename-row"));
  v.host().keydown(v.host().find("div.project-rename-row input"), "Escape");
  EXPECT_FALSE(v.host().exists("div.project-rename-row"));
  // Reads the store, not the screen, which shows that the typed "Renamed" was dropped and never
  // written.
  EXPECT_EQ(listed(), (std::vector<std::string>{"Show"}));

  v.host().click(v.host().find("button[title=\"Rename project\"]"));
  // The spaces are trimmed on confirming: "  Renamed " is stored and listed as "Renamed".
  v.host().input(v.host().find("div.project-rename-row input"), "  Renamed ");
  v.host().keydown(v.host().find("div.project-rename-row input"), "Enter");
  EXPECT_FALSE(v.host().exists("div.project-rename-row"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"Renamed"}));
  EXPECT_EQ(v.col().texts("span.project-option-name"), (std::vector<std::string>{"Renamed"}));
  EXPECT_TRUE(v.s().project_dialog);  // clicks in the editor never reached the row
}

TEST(ProjectDialogView, BlankInputsDisableCreateAndSave) {
  TempDatabase db;
  save("Show");
  View v;
  // True means the button is disabled, despite the lambda's name; save_rename below works the same
  // way. Both find the button anew on each call, so they see the state after the latest input.
  const auto create = [&] { return is_disabled(v.host().find_text("div.project-new button", "Create")); };
  EXPECT_TRUE(create());
  // A tab counts as blank too, so a name needs at least one character that is not whitespace. " x
  // " below has one and enables the button.
  v.host().input(v.host().find("div.project-new input"), " \t ");
  EXPECT_TRUE(create());
  v.host().input(v.host().find("div.project-new input"), " x ");
  EXPECT_FALSE(create());

  v.host().click(v.host().find("button[title=\"Rename project\"]"));
  const auto save_rename = [&] { return is_disabled(v.host().find("button[title=\"Save rename\"]")); };
  // The editor starts filled with the present name, so Save is enabled before anything is typed.
  // That the name is unchanged is only noticed on confirming, not by the button.
  EXPECT_FALSE(save_rename());
  v.host().input(v.host().find("div.project-rename-row input"), "   ");
  EXPECT_TRUE(save_rename());
  EXPECT_EQ(text_content(v.host().find("button[title=\"Save rename\"]")), "✓");
  EXPECT_EQ(text_content(v.host().find("button[title=\"Cancel rename\"]")), "✕");
}

TEST(ProjectDialogView, DeleteLabelDoesNotSwitchButTheNameDoes) {
  TempDatabase db;
  save("Show");
  save("Other");
  View v;
  v.host().click(v.host().find("button[title=\"Delete project\"]"));  // Other comes first
  EXPECT_EQ(text_content(v.host().find("span.project-delete-label")), "Delete Other?");
  // The label is drawn inside the row, so this click must be stopped before it reaches the row's
  // handler. The null current project below confirms that it was.
  v.host().click(v.host().find("span.project-delete-label"));
  EXPECT_TRUE(v.s().project_dialog);
  EXPECT_FALSE(v.s().current_project);

  // A click on the name does reach the row: it switches to "Show" and closes the dialog, even
  // while the delete question for "Other" is still unanswered.
  v.host().click(v.host().find_text("span.project-option-name", "Show"));
  EXPECT_FALSE(v.s().project_dialog);
  EXPECT_EQ(v.s().current_project, "Show");
}

TEST(ProjectDialogView, DeleteConfirmedThroughTheRow) {
  TempDatabase db;
  save("Show");
  View v;
  v.host().click(v.host().find("button[title=\"Delete project\"]"));
  v.host().click(v.host().find_text("div.project-delete-row button.btn.danger.small", "Delete"));
  // No "_default" row appears in its place. The dialog lists stored projects only, so it is now
  // without rows but stays open, whereas creating or switching closes it.
  EXPECT_TRUE(listed().empty());
  EXPECT_FALSE(v.host().exists("div.project-option"));
  EXPECT_TRUE(v.s().project_dialog);
}

TEST(ProjectDialogView, CreateThroughTheInput) {
  TempDatabase db;
  View v;
  // Creating trims the name, stores it, makes it current and closes the dialog. In an empty
  // database this adds just the one row, with no "_default" beside it.
  v.host().input(v.host().find("div.project-new input"), "  New  ");
  v.host().click(v.host().find_text("div.project-new button", "Create"));
  EXPECT_FALSE(v.host().exists("div.modal-overlay"));
  EXPECT_EQ(v.s().current_project, "New");
  EXPECT_EQ(listed(), (std::vector<std::string>{"New"}));
}

TEST(ProjectDialogView, ThreeNotesInOrderAboveTheList) {
  TempDatabase db;
  save("Show");
  View v;
  // Sets all three sources of a note in one update, so that their relative order can be seen in a
  // single rendering.
  v.col().update([](AppState& s) {
    s.project_dialog->notice = "Import cancelled.";
    s.project_dialog->media_mismatch = true;
    s.project_dialog->import_collision = ImportCollision{profile::ProjectProfile{1, "Show", {}}, "Show (2)"};
  });
  const El& modal = v.host().find("div.modal");
  std::vector<std::string> order;
  std::vector<std::string> notes;
  // Walks only the direct kids of the modal and skips the ones of other classes. A note nested
  // deeper, or placed after the list, would change the sequence compared below.
  for (const El& kid : modal.kids()) {
    if (kid.has_class("modal-note")) {
      order.push_back("note");
      notes.push_back(text_content(kid));
    }
    if (kid.has_class("project-option")) order.push_back("row");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"note", "note", "note", "row"}));
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], "Import cancelled.");
  // text_content joins pieces without a separator, so the title, the question and the three button
  // labels run together here.
  EXPECT_EQ(notes[1],
            "A project named 'Show' already exists here.Overwrite its settings with the profile, or import as a copy "
            "named 'Show (2)'?Overwrite"
            "Import as copy"
            "Cancel");
  // The state has no current project, so the note names it by its label, "Default".
  EXPECT_EQ(notes[2],
            "These files look different from what Default has processed before. Create a new project to keep its "
            "naming settings separate.");
  EXPECT_EQ(text_content(v.host().find("div.modal-note div.banner-title")),
            "A project named 'Show' already exists here.");
  EXPECT_EQ(v.host().find("div.modal-note div.modal-actions").attr_value("style"), "margin-top: 8px;");
  EXPECT_TRUE(v.host().exists("div.modal-note button.btn.danger.small"));
  EXPECT_TRUE(v.host().exists("div.modal-note button.btn.primary.small"));
}

TEST(ProjectDialogView, ImportCollisionThroughTheButtons) {
  TempDatabase db;
  test::TempDir dir;
  save("Show");
  const fs::path file = dir / "show.zelkprofile.json";
  ProjectSettings imported = ProjectSettings::defaults();
  imported.prefix = "IMP";
  // The stored "Show" has default settings and the file has prefix "IMP", so the final check can
  // tell which of the two ended up in the copy.
  ASSERT_TRUE((profile::ProjectProfile{1, "Show", imported}).save(file).ok());
  View v;
  // The order matters: Cancel leaves the store as it was, so the second import meets the same
  // collision and the copy is still named "Show (2)".
  for (const char* choice : {"Cancel", "Import as copy"}) {
    // The picker's answer must be in place before the click, which asks for a file while it is
    // being handled.
    v.host().platform().answer({file.string()});
    v.host().click(v.host().find_text("button.btn", "Import profile…"));
    ASSERT_TRUE(v.host().exists("div.modal-note div.banner-title"));
    v.host().click(v.host().find_text("div.modal-note button", choice));
    EXPECT_FALSE(v.host().exists("div.modal-note div.banner-title"));
  }
  EXPECT_EQ(text_content(v.host().find("div.modal-note")),
            "Imported 'Show (2)' — naming, slash handling and audio labels included.");
  EXPECT_EQ(v.col().texts("span.project-option-name"), (std::vector<std::string>{"Show", "Show (2)"}));
  EXPECT_EQ(MemoryStore::open()->get("Show (2)")->value().prefix, "IMP");

  // The export button of a row does not switch projects either.
  v.host().platform().answer_cancel();
  // Both rows carry the same button titles, so the button is reached by position: the row's first
  // kid, that element's second kid, then its first button. Rearranging the row's markup breaks
  // this path.
  v.host().click(v.row("Show (2)").kids()[0].kids()[1].kids()[0]);  // its first action: "⇩"
  // The request is recorded even though the picker was answered with a cancel, so the suggested
  // file name can be checked without writing anything.
  EXPECT_EQ(v.host().platform().requests.back().suggested_name, "Show (2).zelkprofile.json");
  EXPECT_TRUE(v.s().project_dialog);
}

TEST(ProjectDialogView, HostileProjectNameShowsAsText) {
  TempDatabase db;
  const std::string hostile = "<img src=x onerror=alert(1)>";
  save(hostile);
  View v;
  // Puts the name in the delete label as well as the row, and the notice below adds a third place
  // where it is rendered.
  v.host().click(v.host().find("button[title=\"Delete project\"]"));
  v.col().update([&](AppState& s) { s.project_dialog->notice = "Exported " + hostile + " to /tmp/x"; });
  EXPECT_EQ(text_content(v.host().find("span.project-delete-label")), "Delete " + hostile + "?");
  EXPECT_FALSE(v.host().exists("img"));
  const std::string html = v.host().html();
  // No "<img" may appear in the serialised page. The next check requires the escaped form, because
  // this one alone would also pass if the name had been left out.
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << html;
}

}  // namespace
}  // namespace zelk::gui
