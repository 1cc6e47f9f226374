/*
 * Drives the variables-help dialog twice over: first through its operations on a bare state
 * signal, then through clicks and typing on the rendered view. The dialog's draft lives in
 * `AppState::variables_help`, where an unset value means closed and an empty string means open on
 * an empty pattern. Opening copies `settings.pattern` into the draft, editing touches the draft
 * alone, and applying moves it to the settings and to the stored record of the current project, or
 * of the default project when none is set. Tests that apply or look into the store make a
 * `TempDatabase` first, and `stored_pattern` then reads back what was saved.
 */
#include <gtest/gtest.h>

#include "components/analysis.hpp"
#include "components/variables_help_dialog.hpp"
#include "dialog_support.hpp"
#include "support.hpp"
#include "variables_help_ops.hpp"

namespace zelk::gui {
namespace {

using test::child_outlines;
using test::ColumnHost;
using test::TempDatabase;

// Opens the store anew on each call, so the answer comes from what was saved and not from the
// state under test. A store that won't open, a failed read and a project without a record all give
// nullopt, while a saved empty pattern gives "".
std::optional<std::string> stored_pattern(const std::string& project) {
  auto store = MemoryStore::open();
  if (!store.ok()) return std::nullopt;
  auto saved = store->get(project);
  if (!saved.ok() || !saved->has_value()) return std::nullopt;
  return (*saved)->pattern;
}

// Leaves `variables_help` unset, so the dialog is closed until a test opens it.
AppState with_pattern(std::string pattern) {
  AppState s;
  s.settings.mode = "variables";
  s.settings.pattern = std::move(pattern);
  return s;
}

TEST(VariablesHelp, EditInsertApplyCancel) {
  struct Case {
    std::string name;
    std::function<void(webui::Signal<AppState>&)> steps;  // after opening on "{prefix}_{date}"
    std::string pattern;                                  // Settings.pattern afterwards
    // nullopt means that nothing may have been saved, which differs from "", an empty pattern that
    // was saved.
    std::optional<std::string> stored;                    // under the current project
  };
  using S = webui::Signal<AppState>;
  const std::vector<Case> cases = {
      {"insert then ok",
       [](S& s) {
         // Insertion goes to the end of the draft: "{prefix}_{date}" becomes
         // "{prefix}_{date}{camera}".
         variables_help_insert(s, "{camera}");
         variables_help_apply(s);
       },
       "{prefix}_{date}{camera}", "{prefix}_{date}{camera}"},
      {"edit then cancel",
       [](S& s) {
         // Replaces the whole draft, as typing in the field does; cancelling must then lose
         // "{track}" and save nothing.
         variables_help_pattern(s, "{track}");
         variables_help_cancel(s);
       },
       "{prefix}_{date}", std::nullopt},
      {"an empty pattern is kept",
       [](S& s) {
         // The draft is now set but empty, which still counts as open, so applying must store ""
         // and not skip the save.
         variables_help_pattern(s, "");
         variables_help_apply(s);
       },
       "", ""},
      {"unknown placeholders are kept",
       [](S& s) {
         // Neither step checks the name against the known placeholders: the draft becomes
         // "{nope}", then "{nope}{nope}".
         variables_help_pattern(s, "{nope}");
         variables_help_insert(s, "{nope}");
         variables_help_apply(s);
       },
       "{nope}{nope}", "{nope}{nope}"},
      {"closed: nothing happens",
       [](S& s) {
         // This first call closes the dialog. The three after it find no draft and must neither
         // create one nor save, or the last checks of the loop would see "x" or a stored record.
         variables_help_cancel(s);
         variables_help_insert(s, "{track}");
         variables_help_pattern(s, "x");
         variables_help_apply(s);
       },
       "{prefix}_{date}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A database per case, since the cases share the project "Show": the record saved by the first
    // case would otherwise break the nullopt expected by the second.
    TempDatabase db;
    AppState initial = with_pattern("{prefix}_{date}");
    initial.current_project = "Show";
    open_variables_help(initial);
    webui::Signal<AppState> state(std::move(initial));
    // Comparing an optional with a string holds only when it is set, so this also proves the
    // dialog is open before the steps run.
    EXPECT_EQ(state.peek().variables_help, "{prefix}_{date}");
    c.steps(state);
    EXPECT_FALSE(state.peek().variables_help);
    EXPECT_EQ(state.peek().settings.pattern, c.pattern);
    EXPECT_EQ(stored_pattern("Show"), c.stored);
    // With a project chosen, nothing may spill over into the default project's record.
    EXPECT_EQ(stored_pattern(std::string(kDefaultProject)), std::nullopt);
  }
}

TEST(VariablesHelp, OpeningAgainStartsFromTheSettings) {
  TempDatabase db;
  AppState s = with_pattern("{take}");
  open_variables_help(s);
  webui::Signal<AppState> state(std::move(s));
  variables_help_pattern(state, "abandoned");
  state.update([](AppState& w) { open_variables_help(w); });  // replaces an open copy
  EXPECT_EQ(state.peek().variables_help, "{take}");
  // The second round leaves through Cancel, so reopening is covered both from an open draft and
  // from a closed dialog.
  variables_help_pattern(state, "abandoned");
  variables_help_cancel(state);
  state.update([](AppState& w) { open_variables_help(w); });
  EXPECT_EQ(state.peek().variables_help, "{take}");
  // Without a project the settings go to the default one.
  variables_help_apply(state);
  EXPECT_EQ(stored_pattern(std::string(kDefaultProject)), "{take}");
}

TEST(VariablesHelp, OpenedByTheAnalysisColumnsHelpButton) {
  TempDatabase db;
  AppState s = with_pattern("{camera}_{track}");
  s.jobs.push_back(test::make_job(0, JobState::Ready{}));
  s.jobs[0].analysis = Analysis{};
  s.selected_job = 0;
  ColumnHost col(AnalysisColumn, s);
  // Goes through the rendered button, found by its title, so the check covers the wiring from the
  // click to the column's own state.
  col.host().click(col.host().find("button[title=\"Variables help\"]"));
  EXPECT_EQ(col.peek().variables_help, "{camera}_{track}");
}

// ---- the view ----

const std::vector<std::string> kPlaceholders = {
    "{prefix}", "{date}",           "{timecode_in}", "{camera}",     "{project}",    "{series}", "{rx}",
    "{group}",  "{package_prefix}", "{take}",        "{original_8}", "{resolution}", "{track}"};

// Sets the draft directly and gives the settings a pattern of their own, "{prefix}", so a test can
// tell an edited draft from an applied one.
AppState open_on(std::string pattern) {
  AppState s = with_pattern("{prefix}");
  s.variables_help = std::move(pattern);
  return s;
}

std::string input_value(ColumnHost& col) {
  const auto& props = col.host().find(".learn-field input").props();
  auto it = props.find("value");
  return it == props.end() ? std::string("<none>") : it->second.text;
}

TEST(VariablesHelpDialogView, ClosedRendersNothing) {
  ColumnHost col(VariablesHelpDialogModal);
  EXPECT_FALSE(col.host().exists("div.modal-overlay"));
}

TEST(VariablesHelpDialogView, TreeListsThirteenPlaceholdersWhateverThePattern) {
  // An empty draft, a repeated placeholder and two names outside the list: none of them may add,
  // drop or mark a row.
  for (const std::string pattern : {"", "{track}{track}", "{package_name}_{uuid}"}) {
    SCOPED_TRACE(pattern);
    ColumnHost col(VariablesHelpDialogModal, open_on(pattern));
    EXPECT_EQ(child_outlines(col.host().find("div.modal-overlay")), std::vector<std::string>{"div.modal.modal-learn"});
    EXPECT_EQ(child_outlines(col.host().find("div.modal")),
              (std::vector<std::string>{"div.modal-title", "div.modal-sub", "div.learn-field",
                                        "div.learn-channels-list", "div.modal-actions"}));
    EXPECT_EQ(col.texts("div.modal-title"), std::vector<std::string>{"Variables help"});
    EXPECT_EQ(col.texts("div.modal-sub"), std::vector<std::string>{"Click a placeholder to append it to the pattern."});
    EXPECT_EQ(child_outlines(col.host().find("div.learn-field")), (std::vector<std::string>{"label", "input"}));
    EXPECT_EQ(col.texts(".learn-field label"), std::vector<std::string>{"Pattern"});
    EXPECT_EQ(col.host().find(".learn-field input").attr_value("type"), "text");
    EXPECT_EQ(input_value(col), pattern);
    const webui::El& list = col.host().find("div.learn-channels-list");
    EXPECT_EQ(list.attr_value("style"), "margin-top: 12px; max-height: 260px;");
    std::vector<std::string> rows;
    rows.reserve(kPlaceholders.size());
    // A row's outline ends in its placeholder, as in "div.learn-channel-row#{prefix}", so
    // comparing the lists checks the order as well as the count.
    for (const auto& placeholder : kPlaceholders) rows.push_back("div.learn-channel-row#" + placeholder);
    EXPECT_EQ(child_outlines(list), rows);
    // The inner structure is checked on the first row; the text comparisons below cover the
    // columns of all thirteen.
    EXPECT_EQ(child_outlines(*col.host().find_all(".learn-channel-row").at(0)),
              (std::vector<std::string>{"code", "span.learn-hint", "button.btn"}));
    EXPECT_EQ(col.texts(".learn-channel-row code"), kPlaceholders);
    EXPECT_EQ(
        col.texts(".learn-channel-row span.learn-hint"),
        (std::vector<std::string>{
            "Static prefix typed above", "Encoded date or package date", "Start timecode", "Camera / angle identifier",
            "Project segment from Wizard", "Series segment from Wizard", "Record / episode segment from Wizard",
            "Group from package regex", "Project, regex prefix, or EVS prefix", "Take from Wizard or EVS",
            "Legacy prefix_camera identifier", "HiRes / LoRes / etc.", "Track identifier, e.g. V01 / A01"}));
    EXPECT_EQ(col.texts(".learn-channel-row button"), std::vector<std::string>(13, "Insert"));
    EXPECT_EQ(child_outlines(col.host().find("div.modal-actions")),
              (std::vector<std::string>{"button.btn.primary", "button.btn"}));
    EXPECT_EQ(col.texts(".modal-actions button"), (std::vector<std::string>{"OK", "Cancel"}));
  }
}

TEST(VariablesHelpDialogView, InsertTwiceTypeAndApply) {
  TempDatabase db;
  ColumnHost col(VariablesHelpDialogModal, open_on("A_"));
  // Looks the buttons up again for each click, so no element is held across the re-render that a
  // changed draft causes. Rows count from 0 in the order of `kPlaceholders`: 12 is "{track}" and 0
  // is "{prefix}".
  auto insert = [&](std::size_t row) { col.host().click(*col.host().find_all(".learn-channel-row button").at(row)); };
  insert(12);
  insert(12);
  EXPECT_EQ(input_value(col), "A_{track}{track}");
  EXPECT_EQ(col.peek().settings.pattern, "{prefix}");  // unchanged until OK
  // Typing discards the two inserted placeholders, and the next insertion appends to the typed
  // text: "B_" becomes "B_{prefix}".
  col.host().input(col.host().find(".learn-field input"), "B_");
  insert(0);
  EXPECT_EQ(input_value(col), "B_{prefix}");
  col.host().click(col.host().find_text(".modal-actions button", "OK"));
  EXPECT_FALSE(col.host().exists("div.modal-overlay"));
  EXPECT_EQ(col.peek().settings.pattern, "B_{prefix}");
  EXPECT_EQ(stored_pattern(std::string(kDefaultProject)), "B_{prefix}");
}

TEST(VariablesHelpDialogView, EmptyPatternAndCancel) {
  TempDatabase db;
  ColumnHost col(VariablesHelpDialogModal, open_on(""));
  EXPECT_EQ(input_value(col), "");
  col.host().click(col.host().find_text(".modal-actions button", "Cancel"));
  EXPECT_FALSE(col.host().exists("div.modal-overlay"));
  EXPECT_EQ(col.peek().settings.pattern, "{prefix}");
  EXPECT_EQ(stored_pattern(std::string(kDefaultProject)), std::nullopt);

  // Reopens the dialog in the same host with an empty draft, so OK is tested on the very value
  // that Cancel has just dropped.
  col.update([](AppState& s) { s.variables_help = ""; });
  col.host().click(col.host().find_text(".modal-actions button", "OK"));
  EXPECT_EQ(col.peek().settings.pattern, "");
  EXPECT_EQ(stored_pattern(std::string(kDefaultProject)), "");
}

// Markup in the draft must reach the input as plain text and produce no element of its own in the
// tree.
TEST(VariablesHelpDialogView, HostilePatternIsAValue) {
  ColumnHost col(VariablesHelpDialogModal, open_on("<img src=x onerror=alert(1)>"));
  EXPECT_EQ(input_value(col), "<img src=x onerror=alert(1)>");
  EXPECT_FALSE(col.host().exists("img"));
}

}  // namespace
}  // namespace zelk::gui
