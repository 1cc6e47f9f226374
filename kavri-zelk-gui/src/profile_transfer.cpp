// Profile export and import from the project dialog. Unlike the other project operations, every
// outcome, failure included, is shown in the dialog's notice.

#include "profile_transfer.hpp"

#include <fmt/format.h>

#include "project_ops.hpp"
#include "webui/runtime.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {

using profile::ProjectProfile;

namespace {

// The extensions are joined to "*." as they are, so "abc" becomes "*.abc".
webui::FileFilter profile_filter() {
  webui::FileFilter filter{std::string(profile::kFilterName), {}};
  for (std::string_view ext : profile::kFilterExtensions) filter.patterns.push_back("*." + std::string(ext));
  return filter;
}

// Chosen paths are bytes; the notice is page text.
std::string path_text(const std::string& path) { return text::decode_lossy(path); }

// Three outcomes: an error when the store cannot be opened or read, an empty optional when there
// is nothing to export, or the profile.
Result<std::optional<ProjectProfile>> exported_profile(const std::string& name) {
  auto store = MemoryStore::open();
  if (!store.ok()) return std::move(store).error();
  return store->export_profile(name);
}

// The text returned is the project name the profile was stored under, which finish_profile_import
// compares with the current project.
Result<std::string> stored_import(const ProjectProfile& profile) {
  auto store = MemoryStore::open();
  if (!store.ok()) return std::move(store).error();
  return store->import_profile(profile);
}

// True only when the store answers that the project has a settings row.
bool has_settings_row(const std::string& name) {
  auto store = MemoryStore::open();
  if (!store.ok()) return false;
  auto stored = store->get(name);
  return stored.ok() && stored->has_value();
}

// The numbered fallback is used when the store cannot be opened or gives no name: "Show" becomes
// "Show (2)", without a look at the store.
std::string copy_name_for(const std::string& name) {
  if (auto store = MemoryStore::open(); store.ok()) {
    if (auto fresh = store->fresh_project_name(name); fresh.ok()) return *fresh;
  }
  return fmt::format("{} (2)", name);
}

void finish_pending_import(webui::Signal<AppState>& state, bool as_copy) {
  state.update([&](AppState& s) {
    // Without a waiting import, because the dialog closed or the question was already answered,
    // this does nothing.
    if (!s.project_dialog || !s.project_dialog->import_collision) return;
    // A copy, not a reference: finish_profile_import resets import_collision while it still has
    // the profile in hand.
    ImportCollision pending = *s.project_dialog->import_collision;
    if (as_copy) {
      // The copy name was free when the file was read; a project made under it since must not be
      // overwritten by an import the user asked to keep separate.
      if (has_settings_row(pending.copy_name)) {
        // Starts again from the profile's own project name, not from the copy name that was taken,
        // so that suffixes do not pile up.
        pending.copy_name = copy_name_for(std::string(text::trim(pending.profile.project)));
      }
      // The import goes by the profile's project name, so renaming it is all that separates a copy
      // from an overwrite.
      pending.profile.project = pending.copy_name;
    }
    finish_profile_import(s, pending.profile);
  });
}

}  // namespace

// With no dialog open the text is dropped.
void set_profile_notice(AppState& state, const std::string& text) {
  if (state.project_dialog) state.project_dialog->notice = text;
}

// For callers outside an update; code already inside one passes its AppState to the other
// overload.
void set_profile_notice(webui::Signal<AppState>& state, const std::string& text) {
  state.update([&](AppState& s) { set_profile_notice(s, text); });
}

void project_dialog_export_profile(webui::Signal<AppState>& state, const std::string& name) {
  state.update([&](AppState& s) {
    auto exported = exported_profile(name);
    if (!exported.ok()) {
      set_profile_notice(s, "Export failed: " + exported.error().display());
      return;
    }
    // The export went well but found no settings, which is told apart from a failure.
    if (!exported->has_value()) {
      set_profile_notice(s, fmt::format("'{}' has no settings to export.", name));
      return;
    }
    // The path is asked for only once there is a profile to write.
    auto path = webui::choose_save_path(profile_filter(), profile::suggested_file_name(name));
    if (!path) return;  // cancelled: no notice
    if (auto saved = (*exported)->save(*path); saved.ok()) {
      set_profile_notice(s, fmt::format("Exported {} to {}", name, path_text(*path)));
    } else {
      set_profile_notice(s, "Export failed: " + saved.error().display());
    }
  });
}

// A project name without stored settings is imported at once. Otherwise the loaded profile waits
// in import_collision, and nothing is stored until the user picks overwrite or copy.
void project_dialog_import_profile(webui::Signal<AppState>& state) {
  state.update([&](AppState& s) {
    auto path = webui::choose_file(profile_filter());
    if (!path) return;
    auto loaded = ProjectProfile::load(*path);
    if (!loaded.ok()) {
      set_profile_notice(s, fmt::format("Could not import {}: {}", path_text(*path), loaded.error().display()));
      return;
    }
    // Tested under the name the store will keep.
    const std::string name(text::trim(loaded->project));
    if (!has_settings_row(name)) {
      finish_profile_import(s, *loaded);
      return;
    }
    std::string copy_name = copy_name_for(name);
    // The question can only be asked in the dialog, so without one the import ends here.
    if (!s.project_dialog) return;
    ProjectDialog& d = *s.project_dialog;
    // `loaded` is moved from here and must not be read afterwards.
    d.import_collision = ImportCollision{std::move(*loaded), std::move(copy_name)};
    // Drops any rename, delete or reset in progress, so that the collision is the one open
    // question.
    d.renaming.reset();
    d.deleting.reset();
    d.resetting.reset();
  });
}

void project_dialog_import_overwrite(webui::Signal<AppState>& state) { finish_pending_import(state, false); }

void project_dialog_import_copy(webui::Signal<AppState>& state) { finish_pending_import(state, true); }

void project_dialog_import_cancel(webui::Signal<AppState>& state) {
  state.update([](AppState& s) {
    if (!s.project_dialog) return;
    // Nothing has reached the store yet, so forgetting the profile is enough to cancel.
    s.project_dialog->import_collision.reset();
    s.project_dialog->notice = "Import cancelled.";
  });
}

// Last step of both the direct import and the answered collision. The collision is cleared even
// when storing fails, so another try starts with choosing the file again.
void finish_profile_import(AppState& state, const ProjectProfile& profile) {
  auto stored = stored_import(profile);
  if (state.project_dialog) {
    state.project_dialog->import_collision.reset();
    state.project_dialog->notice =
        stored.ok() ? fmt::format("Imported '{}' — naming, slash handling and audio labels included.", *stored)
                    : "Import failed: " + stored.error().display();
  }
  // After a failure the project list and the current settings stay as they were.
  if (!stored.ok()) return;
  refresh_project_list(state);
  // Over the current project the imported settings take effect at once.
  if (state.project_key() == *stored) apply_project_memory(state, *stored);
}

void finish_profile_import(webui::Signal<AppState>& state, const ProjectProfile& profile) {
  state.update([&](AppState& s) { finish_profile_import(s, profile); });
}

}  // namespace zelk::gui
