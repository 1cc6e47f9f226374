/*
 * Tests the prompt that offers to set up a new project, first as operations on AppState and then
 * as a rendered modal. The operation tests start from three jobs, offer or answer a prompt, and
 * look at the prompt, the selected job and the wizard dialog that result. The view tests place a
 * ready-made prompt in a ColumnHost, click or check its controls, and compare both the rendered
 * rows and the state behind them.
 */
#include <gtest/gtest.h>

#include "components/setup_dialog.hpp"
#include "dialog_support.hpp"
#include "setup_ops.hpp"
#include "support.hpp"

namespace zelk::gui {
namespace {

using test::child_outlines;
using test::ColumnHost;
using test::make_job;

// Jobs 1 (no analysis), 2 and 3 (analysed); job 1 is selected.
AppState three_jobs() {
  AppState s;
  for (JobId id : {1, 2, 3}) s.jobs.push_back(make_job(id, JobState::Ready{}));
  // Indexes run one below the ids, so jobs[1] is job 2 and jobs[2] is job 3.
  s.jobs[1].analysis = Analysis{};
  s.jobs[2].analysis = Analysis{};
  s.selected_job = 1;
  return s;
}

TEST(SetupPrompt, OfferedForTheSelectedOrFirstAnalysedJob) {
  struct Case {
    std::string name;
    std::function<void(AppState&)> set_up;
    // The job the prompt should be for; empty when no prompt is to be offered.
    std::optional<JobId> job;
  };
  const std::vector<Case> cases = {
      {"selected job with an analysis", [](AppState& s) { s.selected_job = 3; }, 3},
      {"selected job without one", [](AppState&) {}, 2},
      {"selected job removed", [](AppState& s) { s.selected_job = 9; }, 2},
      {"nothing selected", [](AppState& s) { s.selected_job.reset(); }, 2},
      {"no job analysed",
       [](AppState& s) {
         for (Job& j : s.jobs) j.analysis.reset();
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState s = three_jobs();
    // An earlier prompt whose fields all differ from what an offer sets: wizard off, learn on, job
    // 1. A new offer has to replace the whole of it, and an offer that finds no analysed job must
    // leave it alone.
    s.setup_dialog = SetupDialog{"Earlier", 1, false, true};
    c.set_up(s);
    offer_setup_dialog(s, "Show");
    if (!c.job) {
      ASSERT_TRUE(s.setup_dialog);
      EXPECT_EQ(s.setup_dialog->project, "Earlier");  // no prompt of its own
      continue;
    }
    ASSERT_TRUE(s.setup_dialog);
    EXPECT_EQ(s.setup_dialog->project, "Show");
    EXPECT_EQ(s.setup_dialog->job_id, *c.job);
    EXPECT_TRUE(s.setup_dialog->wizard);
    EXPECT_FALSE(s.setup_dialog->learn);
  }
}

TEST(SetupPrompt, OperationsOnAClosedPromptDoNothing) {
  // three_jobs sets no setup_dialog, so each call below meets an empty optional and must return
  // without touching the selection.
  webui::Signal<AppState> state(three_jobs());
  setup_set_wizard(state, false);
  setup_set_learn(state, true);
  setup_continue(state);
  setup_skip(state);
  EXPECT_FALSE(state.peek().setup_dialog);
  EXPECT_EQ(state.peek().selected_job, 1u);
}

TEST(SetupPrompt, ContinueAndSkip) {
  struct Case {
    std::string name;
    bool wizard, learn;
    void (*answer)(webui::Signal<AppState>&);
    // Job 1 is selected at the start and the prompt is for job 3, so 3 here means the answer moved
    // the selection and 1 means it did not.
    JobId selected_after;
  };
  // Job 3 has no package name with a delimiter, so the wizard finds nothing to open; the learn choice
  // rides on the wizard and is dropped with it.
  const std::vector<Case> cases = {
      {"skip", true, true, setup_skip, 1},
      {"continue with both off is a skip", false, false, setup_continue, 1},
      {"wizard and learn without a wizard to open", true, true, setup_continue, 1},
      {"learn only selects the prompt's job", false, true, setup_continue, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState s = three_jobs();
    s.setup_dialog = SetupDialog{"Show", 3, c.wizard, c.learn};
    webui::Signal<AppState> state(std::move(s));
    c.answer(state);
    const AppState& after = state.peek();
    EXPECT_FALSE(after.setup_dialog);
    // Holds for the wizard case as well: with nothing to open, Continue ends like a skip, leaving
    // job 1 selected.
    EXPECT_FALSE(after.wizard_dialog);
    EXPECT_EQ(after.selected_job, c.selected_after);
  }
}

// ---- the view ----

AppState prompt(std::string project) {
  // The prompt has the wizard on and learn off, the same choices a fresh offer makes, and is for
  // job 2, the first analysed one.
  AppState s = three_jobs();
  s.setup_dialog = SetupDialog{std::move(project), 2, true, false};
  return s;
}

// What one option row shows: its class and its checkbox. Both are compared so that the highlight
// and the tick cannot drift apart unnoticed.
struct OptionState {
  std::string cls;
  bool checked;
  bool operator==(const OptionState&) const = default;
};

// Reads the rows in page order, the wizard first and learn second. The checkbox is reached by
// position, row to label to input, so a change to that nesting, which NewPromptTree pins, has to
// be made here too.
std::vector<OptionState> options(ColumnHost& col) {
  std::vector<OptionState> out;
  for (const auto* row : col.host().find_all("div.modal div.slash-option")) {
    const webui::El& box = row->kids().at(0).kids().at(0);
    // A box without a "checked" property counts as unchecked.
    auto it = box.props().find("checked");
    out.push_back({row->attr_value("class"), it != box.props().end() && it->second.flag});
  }
  return out;
}

const OptionState kOn{"slash-option selected", true};
const OptionState kOff{"slash-option", false};

TEST(SetupDialogView, ClosedRendersNothing) {
  ColumnHost col(SetupDialogModal);
  EXPECT_FALSE(col.host().exists("div.modal-overlay"));
}

TEST(SetupDialogView, NewPromptTree) {
  ColumnHost col(SetupDialogModal, prompt("Show One"));
  EXPECT_EQ(child_outlines(col.host().find("div.modal-overlay")), std::vector<std::string>{"div.modal"});
  EXPECT_EQ(child_outlines(col.host().find("div.modal")),
            (std::vector<std::string>{"div.modal-title", "div.modal-sub", "div.slash-option.selected",
                                      "div.slash-option", "div.modal-actions"}));
  EXPECT_EQ(child_outlines(col.host().find("div.slash-option")), std::vector<std::string>{"label.wizard-angle-row"});
  EXPECT_EQ(child_outlines(col.host().find("label.wizard-angle-row")),
            (std::vector<std::string>{"input", "div.setup-option-text"}));
  EXPECT_EQ(col.host().find("label.wizard-angle-row input").attr_value("type"), "checkbox");
  EXPECT_EQ(child_outlines(col.host().find("div.setup-option-text")),
            (std::vector<std::string>{"span.project-option-name", "span.setup-option-sub"}));
  EXPECT_EQ(col.texts("div.modal-title"), std::vector<std::string>{"Set up Show One"});
  EXPECT_EQ(col.texts("div.modal-sub"),
            std::vector<std::string>{"New project created. Set it up now, or skip and do it later from the header."});
  EXPECT_EQ(col.texts(".project-option-name"),
            (std::vector<std::string>{"Set up Metadata Wizard", "Set up Audio Labels"}));
  EXPECT_EQ(col.texts(".setup-option-sub"),
            (std::vector<std::string>{"Work out the naming convention from your files — one camera angle is enough.",
                                      "Label each camera's audio channels (Mix, Iso, …) for naming."}));
  EXPECT_EQ(child_outlines(col.host().find("div.modal-actions")),
            (std::vector<std::string>{"button.btn.primary", "button.btn"}));
  EXPECT_EQ(col.texts(".modal-actions button"), (std::vector<std::string>{"Continue", "Skip"}));
  EXPECT_EQ(options(col), (std::vector<OptionState>{kOn, kOff}));
}

TEST(SetupDialogView, ClickingARowFlipsItsChoice) {
  ColumnHost col(SetupDialogModal, prompt("Show"));
  // Aims at the option's name and not at its checkbox, so the flip has to come from the row and
  // not from a change event.
  auto click_text = [&](const char* text) { col.host().click(col.host().find_text(".project-option-name", text)); };
  click_text("Set up Audio Labels");
  EXPECT_EQ(options(col), (std::vector<OptionState>{kOn, kOn}));
  click_text("Set up Audio Labels");
  EXPECT_EQ(options(col), (std::vector<OptionState>{kOn, kOff}));
  click_text("Set up Metadata Wizard");
  EXPECT_EQ(options(col), (std::vector<OptionState>{kOff, kOff}));
}

TEST(SetupDialogView, ClickingACheckboxChangesItsOptionOnce) {
  ColumnHost col(SetupDialogModal, prompt("Show"));
  // The page sends the click, then the change with the new state.
  auto boxes = col.host().find_all("label.wizard-angle-row input");
  const webui::El& learn = *boxes.at(1);
  col.host().click(learn);
  EXPECT_FALSE(col.peek().setup_dialog->learn);  // the row did not see the click
  col.host().check(learn, true);
  EXPECT_EQ(options(col), (std::vector<OptionState>{kOn, kOn}));
  EXPECT_TRUE(col.peek().setup_dialog->learn);
  // Looked up again instead of taken from boxes, because the change above has rendered the rows
  // anew and the earlier pointers belong to the tree before it.
  const webui::El& wizard = *col.host().find_all("label.wizard-angle-row input").at(0);
  col.host().click(wizard);
  col.host().check(wizard, false);
  EXPECT_EQ(options(col), (std::vector<OptionState>{kOff, kOn}));
}

TEST(SetupDialogView, ContinueAndSkipClose) {
  for (const char* button : {"Continue", "Skip"}) {
    SCOPED_TRACE(button);
    AppState s = prompt("Show");
    // With learn already off, this leaves both choices off, so Continue has nothing to start and
    // must close the prompt just as Skip does.
    s.setup_dialog->wizard = false;
    ColumnHost col(SetupDialogModal, s);
    col.host().click(col.host().find_text(".modal-actions button", button));
    EXPECT_FALSE(col.host().exists("div.modal-overlay"));
    EXPECT_FALSE(col.peek().setup_dialog);
  }
}

TEST(SetupDialogView, TitleIsTheNameAsCreated) {
  // One name is an internal-looking one that must appear unaltered; the other is markup, which
  // must end up as title text without creating an img element.
  for (const std::string name : {"_default", "<img src=x onerror=alert(1)>"}) {
    SCOPED_TRACE(name);
    ColumnHost col(SetupDialogModal, prompt(name));
    EXPECT_EQ(col.texts("div.modal-title"), std::vector<std::string>{"Set up " + name});
    EXPECT_FALSE(col.host().exists("img"));
  }
}

}  // namespace
}  // namespace zelk::gui
