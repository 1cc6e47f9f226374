#include "settings_store.hpp"

#include <algorithm>
#include <vector>

#include "webui/runtime.hpp"

namespace zelk::gui {
namespace {

std::vector<SettingsStore*>& live_stores() {
  static std::vector<SettingsStore*> stores;  // UI thread only, oldest first
  return stores;
}

}  // namespace

// The newest settings a control changed, waiting to be saved after the render it caused.
struct SettingsStore::Pending {
  std::string project;
  ProjectSettings settings;
  bool saved = false;

  void save() {
    if (saved) return;
    saved = true;
    save_now(project, settings);
  }
  ~Pending() { save(); }  // a task the loop dropped still saves
};

SettingsStore::SettingsStore() { live_stores().push_back(this); }

SettingsStore::~SettingsStore() {
  flush();
  std::erase(live_stores(), this);
}

SettingsStore* SettingsStore::current() { return live_stores().empty() ? nullptr : live_stores().back(); }

void SettingsStore::save_soon(const std::string& project, const ProjectSettings& settings) {
  webui::Runtime* rt = webui::Runtime::current();
  if (!rt) {
    flush();
    save_now(project, settings);
    return;
  }
  auto p = pending_.lock();
  if (p && !p->saved && p->project == project) {
    p->settings = settings;  // the save already waiting takes these
    return;
  }
  if (p) p->save();  // another project's settings go first, where they belong
  auto next = std::make_shared<Pending>();
  next->project = project;
  next->settings = settings;
  pending_ = next;
  rt->spawn_local([next] { next->save(); });
}

void SettingsStore::flush() {
  if (auto p = pending_.lock()) p->save();
}

void SettingsStore::save_now(const std::string& project, const ProjectSettings& settings) {
  auto store = MemoryStore::open();
  if (store.ok()) (void)store->save(project, settings);
}

void persist_settings(const AppState& state) { persist_settings_as(state, state.project_key()); }

void persist_settings_soon(const AppState& state) {
  SettingsStore* store = SettingsStore::current();
  if (!store || !webui::Runtime::current()) {
    persist_settings(state);
    return;
  }
  store->save_soon(state.project_key(), state.settings.to_project_settings());
}

void persist_settings_as(const AppState& state, const std::string& project) {
  // Whatever a control left waiting is older than this save and must not land after it.
  if (SettingsStore* store = SettingsStore::current()) store->flush();
  SettingsStore::save_now(project, state.settings.to_project_settings());
}

}  // namespace zelk::gui
