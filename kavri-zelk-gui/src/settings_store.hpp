#pragma once
// Where the settings are saved: the project store, under a project's name. A change from a
// control is saved once the render it causes is on its way, several changes before that in one
// save. The App makes one SettingsStore for the window's life; its end saves what still waits.

#include <memory>
#include <string>

#include "engine.hpp"
#include "state.hpp"

namespace zelk::gui {

class SettingsStore {
 public:
  // The newest one made is the current one until it ends. UI thread only.
  SettingsStore();
  ~SettingsStore();  // saves what still waits
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The store of the running window; none outside one.
  static SettingsStore* current();

  // Saved after the current task of the running UI (at once without one). A save of the same
  // project still waiting takes these settings instead; another project's is saved first.
  void save_soon(const std::string& project, const ProjectSettings& settings);
  // Saves what still waits, now.
  void flush();

  // Saves at once; store errors are dropped.
  static void save_now(const std::string& project, const ProjectSettings& settings);

 private:
  struct Pending;
  std::weak_ptr<Pending> pending_;  // kept alive by the task that saves it
};

// Saves the settings under the current project (or "_default"); store errors are dropped.
void persist_settings(const AppState& state);
void persist_settings_as(const AppState& state, const std::string& project);
// The same for the settings controls: saved once the render that the change causes is on its way,
// several changes before that in one save (SettingsStore); at once outside a running window.
void persist_settings_soon(const AppState& state);

}  // namespace zelk::gui
