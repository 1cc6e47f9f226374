/*
 * Runs the runtime's tasks and timers on GLib's default main context, and answers its file and
 * link requests with GTK dialogs and the desktop's default applications. A closure given to
 * GtkLoop moves to the heap, is called through guarded by run_once or run_repeat, and is deleted
 * by free_fn when GLib drops its source.
 */
#include "gtk_platform.hpp"

#include <cstdlib>
#include <stdexcept>

#include <gtk/gtk.h>

#include "webui/log.hpp"

namespace webui::gtk {

// logic_error derives from std::exception, so its handler must come first or the general one would
// take it. A std::out_of_range thrown by fn therefore aborts, while a std::runtime_error is logged
// and the main loop goes on.
void guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::logic_error& e) {
    log(LogLevel::Error, e.what());
    std::abort();
  } catch (const std::exception& e) {
    log(LogLevel::Error, std::string("uncaught: ") + e.what());
  }
}

namespace {
using Fn = std::function<void()>;

gboolean run_once(gpointer p) {
  guarded(*static_cast<Fn*>(p));
  return G_SOURCE_REMOVE;
}
// Keeps its source, and with it the closure, until cancel_timer removes it.
gboolean run_repeat(gpointer p) {
  guarded(*static_cast<Fn*>(p));
  return G_SOURCE_CONTINUE;
}
void free_fn(gpointer p) { delete static_cast<Fn*>(p); }
}  // namespace

// fn never runs inside post itself but in a later turn of the main loop. Default priority puts it
// ahead of GTK's redraws, which run at idle priority.
void GtkLoop::post(std::function<void()> fn) {
  // The closure is freed by GLib's destroy notify whether or not it ran.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new Fn(std::move(fn)), free_fn);
}

// The id is GLib's source id, which is never 0, so cancel_timer can take 0 to mean that there is
// no timer.
TimerId GtkLoop::add_timer(std::chrono::milliseconds period, std::function<void()> fn) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(period.count()), run_repeat, new Fn(std::move(fn)),
                            free_fn);
}

void GtkLoop::cancel_timer(TimerId id) {
  if (id) g_source_remove(static_cast<guint>(id));
}

// An empty optional means the dialog was closed without accepting.
std::optional<std::vector<std::string>> GtkPlatform::choose(const ChooserRequest& request) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  const char* accept = "_Select";
  switch (request.kind) {
    case ChooserRequest::Kind::Folder:
    case ChooserRequest::Kind::Folders: break;
    case ChooserRequest::Kind::OpenFile:
      action = GTK_FILE_CHOOSER_ACTION_OPEN;
      accept = "_Open";
      break;
    case ChooserRequest::Kind::SaveFile:
      action = GTK_FILE_CHOOSER_ACTION_SAVE;
      accept = "_Save";
      break;
  }
  GtkFileChooserNative* dlg = gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(),
                                                          nullptr, action, accept, "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(dlg);
  // The result is a list of file system paths, which a remote location may not have.
  gtk_file_chooser_set_local_only(fc, TRUE);
  if (request.kind == ChooserRequest::Kind::Folders) gtk_file_chooser_set_select_multiple(fc, TRUE);
  if (request.start_folder) gtk_file_chooser_set_current_folder(fc, request.start_folder->c_str());
  if (request.kind == ChooserRequest::Kind::SaveFile) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (!request.suggested_name.empty()) gtk_file_chooser_set_current_name(fc, request.suggested_name.c_str());
  }
  if (request.filter) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, request.filter->name.c_str());
    for (const auto& p : request.filter->patterns) gtk_file_filter_add_pattern(f, p.c_str());
    gtk_file_chooser_add_filter(fc, f);  // takes the floating reference
  }
  std::optional<std::vector<std::string>> result;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dlg)) == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    // The caller owns both the list and its strings: each string is freed once copied, the list
    // nodes after the loop.
    GSList* names = gtk_file_chooser_get_filenames(fc);
    for (GSList* n = names; n; n = n->next) {
      paths.emplace_back(static_cast<char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
    result = std::move(paths);
  }
  // A native chooser is a plain GObject and not a widget, so dropping the reference is what ends
  // it.
  g_object_unref(dlg);
  return result;
}

void GtkPlatform::open_uri(const std::string& uri) {
  // Recorded before the launch check, so that tests with launching off still see the link.
  opened.push_back(uri);
  if (!launch) return;
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
    log(LogLevel::Warn, "could not open " + uri + (err ? std::string(": ") + err->message : std::string()));
    if (err) g_error_free(err);
  }
}

}  // namespace webui::gtk
