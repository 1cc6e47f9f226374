// Project operations: the start-up state, the project dialog's state, making a project current and
// loading its settings, creating, switching, renaming, deleting and resetting projects. Store
// failures stay silent here: they leave an empty list, a closed edit or an unchanged current project.

#include "project_ops.hpp"

#include <algorithm>

#include "events.hpp"
#include "settings_store.hpp"
#include "setup_ops.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {

namespace {

std::vector<std::string> stored_projects() {
  auto store = MemoryStore::open();
  if (!store.ok()) return {};
  auto list = store->list_projects();
  return list.ok() ? std::move(*list) : std::vector<std::string>{};
}

std::string trimmed(const std::string& text) { return std::string(text::trim(text)); }

// True only when the store could be opened and the operation answered true.
template <class F>
bool store_says_yes(F&& op) {
  auto store = MemoryStore::open();
  if (!store.ok()) return false;
  Result<bool> answer = op(*store);
  return answer.ok() && *answer;
}

// Runs fn on the open dialog; with the dialog closed the call changes nothing.
template <class F>
void on_dialog(webui::Signal<AppState>& state, F&& fn) {
  state.update([&](AppState& s) {
    if (s.project_dialog) fn(*s.project_dialog);
  });
}

}  // namespace

AppState initial_state() {
  AppState state;
  auto store = MemoryStore::open();
  if (!store.ok()) return state;
  if (auto stored = store->get(kDefaultProject); stored.ok() && stored->has_value()) {
    state.settings.apply_memory(**stored);
  }
  restore_last_project(state, *store);
  return state;
}

void restore_last_project(AppState& state, MemoryStore& store) {
  auto last = store.last_project();
  if (!last.ok() || !last->has_value()) return;
  const std::string name = **last;
  bool restore = false;
  if (auto listed = store.list_projects();
      listed.ok() && std::find(listed->begin(), listed->end(), name) != listed->end()) {
    restore = true;
  } else {
    // A project deleted since, whose folders are still recorded, comes back as current.
    auto folders = store.list_folders(name);
    restore = folders.ok() && !folders->empty();
  }
  if (!restore) return;
  state.current_project = name;
  apply_project_memory(state, name);
}

void offer_project_dialog_after_analysis(AppState& state, JobId job_id, const Analysis& analysis) {
  if (!state.offer_project_dialog) return;
  if (state.slash_dialog || state.rollback_dialog || state.essence_dialog || state.wizard_dialog ||
      state.learn_dialog || state.project_dialog) {
    return;  // an earlier offer opened a dialog: wait for a later analysis
  }
  ProjectDialog dialog;
  dialog.projects = stored_projects();
  dialog.media_mismatch = state.find_job(job_id) != nullptr && default_media_mismatch(analysis);
  state.project_dialog = std::move(dialog);
  state.offer_project_dialog = false;
}

void open_project_dialog(webui::Signal<AppState>& state) {
  std::vector<std::string> projects = stored_projects();
  state.update([&](AppState& s) {
    s.project_dialog = ProjectDialog{};
    s.project_dialog->projects = std::move(projects);
  });
}

void close_project_dialog(webui::Signal<AppState>& state) {
  state.update([](AppState& s) { s.project_dialog.reset(); });
}

void refresh_project_list(AppState& state) {
  std::vector<std::string> projects = stored_projects();
  if (state.project_dialog) state.project_dialog->projects = std::move(projects);
}

void set_current_project(AppState& state, const std::optional<std::string>& name) {
  if (name == state.current_project) return;
  // Offers made for the project that was current are void once the user chose another: the
  // "looks different from Default" offer and a set-up prompt for another project.
  const std::string key = name ? *name : std::string(kDefaultProject);
  if (key != kDefaultProject) state.offer_project_dialog = false;
  if (state.setup_dialog && state.setup_dialog->project != key) state.setup_dialog.reset();
  state.current_project = name;
  state.history.reset();  // the processed column loads the new project's history
  if (name) apply_project_memory(state, *name);
  if (auto store = MemoryStore::open(); store.ok()) (void)store->set_last_project(name);
}

void apply_project_memory(AppState& state, const std::string& name) {
  auto store = MemoryStore::open();
  if (!store.ok()) return;
  if (auto stored = store->get(name); stored.ok() && stored->has_value()) {
    state.settings.apply_memory(**stored);
    return;
  }
  // A project without settings takes only its naming from the default project.
  Settings naming;
  if (auto fallback = store->get(kDefaultProject); fallback.ok() && fallback->has_value()) {
    naming.apply_memory(**fallback);
  }
  state.settings.mode = std::move(naming.mode);
  state.settings.pattern = std::move(naming.pattern);
  state.settings.prefix = std::move(naming.prefix);
  state.settings.convention = std::move(naming.convention);
}

void switch_project(webui::Signal<AppState>& state, const std::string& name) {
  state.update([&](AppState& s) {
    s.project_dialog.reset();
    set_current_project(s, name);
  });
}

void create_project(webui::Signal<AppState>& state) {
  state.update([](AppState& s) {
    if (!s.project_dialog) return;
    const std::string name = trimmed(s.project_dialog->new_name);
    if (name.empty()) return;
    s.project_dialog.reset();
    set_current_project(s, name);
    persist_settings_as(s, name);
    offer_setup_dialog(s, name);
  });
}

void project_dialog_new_name(webui::Signal<AppState>& state, const std::string& text) {
  on_dialog(state, [&](ProjectDialog& d) { d.new_name = text; });
}

void project_dialog_start_rename(webui::Signal<AppState>& state, const std::string& name) {
  on_dialog(state, [&](ProjectDialog& d) {
    d.renaming = name;
    d.rename_value = name;
    d.deleting.reset();
  });
}

void project_dialog_rename_value(webui::Signal<AppState>& state, const std::string& text) {
  on_dialog(state, [&](ProjectDialog& d) { d.rename_value = text; });
}

void project_dialog_cancel_rename(webui::Signal<AppState>& state) {
  on_dialog(state, [](ProjectDialog& d) {
    d.renaming.reset();
    d.rename_value.clear();
  });
}

void project_dialog_confirm_rename(webui::Signal<AppState>& state) {
  state.update([](AppState& s) {
    if (!s.project_dialog || !s.project_dialog->renaming) return;
    const std::string old_name = *s.project_dialog->renaming;
    const std::string new_name = trimmed(s.project_dialog->rename_value);
    if (new_name.empty() || new_name == old_name) return;  // the row stays in rename mode
    if (store_says_yes([&](MemoryStore& store) { return store.rename(old_name, new_name); })) {
      // The same project under its new name: its set-up prompt stays.
      if (s.setup_dialog && s.setup_dialog->project == old_name) s.setup_dialog->project = new_name;
      if (s.current_project == old_name) set_current_project(s, new_name);
      refresh_project_list(s);
    }
    // A refused rename (the name is taken) closes the edit without a message.
    s.project_dialog->renaming.reset();
    s.project_dialog->rename_value.clear();
  });
}

void project_dialog_start_delete(webui::Signal<AppState>& state, const std::string& name) {
  on_dialog(state, [&](ProjectDialog& d) {
    d.deleting = name;
    d.renaming.reset();
  });
}

void project_dialog_cancel_delete(webui::Signal<AppState>& state) {
  on_dialog(state, [](ProjectDialog& d) { d.deleting.reset(); });
}

void project_dialog_confirm_delete(webui::Signal<AppState>& state, const std::string& name) {
  state.update([&](AppState& s) {
    if (store_says_yes([&](MemoryStore& store) { return store.delete_project(name); })) {
      // The default project becomes current; the settings shown stay as they are.
      if (s.current_project == name) set_current_project(s, std::nullopt);
      refresh_project_list(s);
    }
    if (s.project_dialog) s.project_dialog->deleting.reset();
  });
}

void project_dialog_start_reset(webui::Signal<AppState>& state, const std::string& name) {
  on_dialog(state, [&](ProjectDialog& d) {
    d.resetting = name;
    d.renaming.reset();
    d.deleting.reset();
  });
}

void project_dialog_cancel_reset(webui::Signal<AppState>& state) {
  on_dialog(state, [](ProjectDialog& d) { d.resetting.reset(); });
}

void project_dialog_confirm_reset(webui::Signal<AppState>& state, const std::string& name) {
  state.update([&](AppState& s) {
    const bool reset = store_says_yes([&](MemoryStore& store) { return store.reset(name); });
    if (reset && s.project_key() == name) apply_project_memory(s, name);
    if (s.project_dialog) s.project_dialog->resetting.reset();
  });
}

}  // namespace zelk::gui
