/*
 * Shows the root component's page in a WebKit view and carries messages between the Runtime and
 * the page script. Impl is the runtime's PageSink: send queues messages until the page reports
 * ready, then deliver passes them in, and on_message sorts what comes back into local state or
 * hands it to the runtime. The signal handlers get Impl as a raw pointer, so the destructor must
 * disconnect them before it goes. The waiting calls, such as settle and dump_dom, turn the main
 * loop themselves until a callback has set the state they poll.
 */
#include "webui/gtk/window.hpp"

#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk_platform.hpp"
#include "webui/log.hpp"

// The page script as bytes with a separate length; the constructor copies exactly that many, so no
// closing zero is needed.
extern "C" const unsigned char webui_page_js[];
extern "C" const unsigned long long webui_page_js_size;

namespace webui::gtk {

using nlohmann::json;

namespace {

// The document the page script fills; only data: URLs may load anything into it.
constexpr const char* kPageHtml =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline' data:; font-src data:; img-src data:\">"
    "</head><body><div id=\"main\"></div></body></html>";
// on_decide_policy lets a load into the view for this address alone, so both load_html calls must
// use it.
constexpr const char* kPageUri = "about:blank";

}  // namespace

// ---- Icon ----

std::optional<Icon> Icon::decode(std::span<const unsigned char> bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* err = nullptr;
  // Closing is part of decoding: data that ends too early may be reported only there, so both
  // calls must succeed.
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &err) && gdk_pixbuf_loader_close(loader, &err);
  if (!ok) {
    if (err) g_error_free(err);
    // A loader must be closed before its last reference goes, also after a failure. The error is
    // already known, so none is asked for.
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return std::nullopt;
  }
  GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pb) {
    g_object_unref(loader);
    return std::nullopt;
  }
  // The pixbuf belongs to the loader and would go with it; this reference keeps it.
  g_object_ref(pb);
  g_object_unref(loader);
  Icon icon;
  // Copies of an Icon share this one reference, and the last copy gives it back.
  icon.pixbuf_ = std::shared_ptr<GdkPixbuf>(pb, [](GdkPixbuf* p) { g_object_unref(p); });
  return icon;
}

int Icon::width() const { return gdk_pixbuf_get_width(pixbuf_.get()); }
int Icon::height() const { return gdk_pixbuf_get_height(pixbuf_.get()); }

void prepare_environment() {
  setenv("GDK_BACKEND", "x11", 1);
  const char* session = std::getenv("XDG_SESSION_TYPE");
  // Either sign of Wayland is enough. getenv returns null for an unset variable, so session is
  // tested before strcmp reads it.
  if (std::getenv("WAYLAND_DISPLAY") || (session && !std::strcmp(session, "wayland"))) {
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  }
}

// ---- The window ----

struct Window::Impl : PageSink {
  // The runtime is given the loop and the platform, so both are declared before it and outlive it
  // when the members are destroyed in reverse order.
  GtkLoop loop;
  GtkPlatform platform;
  std::unique_ptr<Runtime> runtime;
  // GTK owns the window, and the window owns the view. Both pointers become null in on_destroy,
  // when the user closes the window before the Window object ends.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool destroyed = false;
  // True from the page's ready message until its web process dies; while false, send queues.
  bool ready = false;
  // Set once our page has replaced the empty view. From then on even about:blank is refused, which
  // is what stops a reload.
  bool committed = false;
  bool reloaded = false;  // the page was loaded anew and must get the whole tree
  std::vector<std::string> queued;
  std::uint64_t applied = 0;
  double apply_ms = 0;
  // Numbers each dump request, so that a reply arriving after its caller gave up is not taken for
  // the answer to a later one.
  std::uint64_t next_req = 1;
  std::map<std::uint64_t, json> dom_replies;
  std::vector<std::string> refused;

  // Keeps the order of messages across the ready mark: the queue is delivered first to last before
  // anything newer is sent.
  void send(const json&, const std::string& text) override {
    if (!ready) {
      queued.push_back(text);
      return;
    }
    deliver(text);
  }

  // The message goes in as a string argument of a fixed function body: data never becomes
  // script text.
  void deliver(const std::string& text) {
    // The dictionary's entry "m" becomes the variable m in the function body. GVariant strings
    // must be valid UTF-8, so text has to be so by the time it gets here.
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "m", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(view, "window.__webui.receive(m); return 0;", -1,
                                                   g_variant_builder_end(&b), nullptr, nullptr, nullptr,
                                                   &Impl::on_delivered, nullptr);
  }

  // Gets no user data, so it may still run after the Window is gone. An error is logged and
  // nothing is resent from here; a patch counts as applied when the page's own "applied" message
  // says so.
  static void on_delivered(GObject* source, GAsyncResult* res, gpointer) {
    GError* err = nullptr;
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &err);
    if (err) {
      log(LogLevel::Warn, std::string("page bridge: ") + err->message);
      g_error_free(err);
    }
    if (v) g_object_unref(v);
  }

  void on_message(const std::string& text) {
    // With exceptions turned off, a parse failure comes back as a discarded value, which the next
    // line tests.
    json msg = json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) {
      log(LogLevel::Warn, "page bridge: message that is not JSON ignored");
      return;
    }
    const std::string kind = msg.value("kind", "");
    if (kind == "ready") {
      // Set before anything is sent, or messages going through send would land in the queue again.
      ready = true;
      auto waiting = std::move(queued);
      // A moved-from vector has no promised content, so it is emptied explicitly.
      queued.clear();
      // After a reload the waiting messages are dropped: they are changes to a tree the new page
      // does not have. The resync replaces them.
      if (reloaded) {
        reloaded = false;
        guarded([&] { runtime->resync(); });
        return;
      }
      for (const auto& m : waiting) deliver(m);
    } else if (kind == "applied") {
      // settle compares this number with the runtime's count of sent patches: with 3 sent and 2
      // applied it goes on waiting.
      applied = msg.value("batch", std::uint64_t{0});
      apply_ms = msg.value("ms", 0.0);
    } else if (kind == "modal") {
      // A dialog opened or closed under a resting pointer: the tooltip of what it hovered before
      // would stay drawn over the dialog until the pointer moved. The view sets it again when the
      // pointer comes to an element with a title.
      gtk_widget_set_has_tooltip(GTK_WIDGET(view), FALSE);
      gtk_widget_trigger_tooltip_query(GTK_WIDGET(view));
    } else if (kind == "dom") {
      dom_replies[msg.value("req", std::uint64_t{0})] = msg.value("tree", json::array());
    } else {
      // All other kinds belong to the runtime and may run the component's own handlers, hence the
      // guard against exceptions crossing into GLib.
      guarded([&] { runtime->handle_message(msg); });
    }
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    // The value is borrowed from the result and must not be released here, whereas the string made
    // from it is ours to free.
    JSCValue* v = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(v)) return;
    char* s = jsc_value_to_string(v);
    static_cast<Impl*>(self)->on_message(s);
    g_free(s);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    // A response decision is of another type, so it must leave before the navigation cast below.
    // FALSE hands it to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri_c = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = uri_c ? uri_c : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // target="_blank": leaves the application for the user's browser.
      webkit_policy_decision_ignore(decision);
      // rfind with position 0 is a prefix test. Other schemes, such as file:, go to the refused
      // list instead of the desktop.
      if (uri.rfind("https://", 0) == 0 || uri.rfind("http://", 0) == 0 || uri.rfind("mailto:", 0) == 0) {
        self->platform.open_uri(uri);
      } else {
        self->refused.push_back(uri);
      }
      return TRUE;
    }
    if (!self->committed && uri == kPageUri) return FALSE;  // our own page, once
    // Anything else (a dropped file, a link, a reload) would replace the application.
    log(LogLevel::Info, "navigation refused: " + uri);
    self->refused.push_back(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // Closes the one opening in on_decide_policy; on_terminated opens it again for the reload.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(self)->committed = true;
  }

  static void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    // The data of one drag comes once per target it offers. At the first of a new drag the last
    // drag's paths go: a drag without a file list (plain text) must bring no paths at all.
    static const char* const kSeen = "webui-drag-seen";
    // The mark is stored on the drag context, so it disappears with the drag and the next one
    // starts unmarked.
    if (!g_object_get_data(G_OBJECT(context), kSeen)) {
      g_object_set_data(G_OBJECT(context), kSeen, GINT_TO_POINTER(1));
      self->runtime->set_drop_paths({});
    }
    gchar** uris = gtk_selection_data_get_uris(data);
    // This target carries no file list. Paths that another target of the same drag brought are
    // left in place.
    if (!uris) return;
    std::vector<std::string> list;
    for (gchar** u = uris; *u; ++u) list.emplace_back(*u);
    g_strfreev(uris);
    self->take_uris(list);
  }

  // Replaces the runtime's drop paths; it does not add to them. Escapes are decoded, so "Card%201"
  // in a file address becomes "Card 1", and a web address gives no path and is skipped. Real drags
  // and deliver_uri_list both end here.
  void take_uris(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const auto& u : uris) {
      gchar* p = g_filename_from_uri(u.c_str(), nullptr, nullptr);
      if (!p) continue;  // not a local file
      paths.emplace_back(p);
      g_free(p);
    }
    runtime->set_drop_paths(std::move(paths));
  }

  // The web process died (out of memory, a crash): load our page again and send it the tree.
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    log(LogLevel::Error, "web process ended; reloading the page");
    // The state is reset before the load starts: ready so that new messages queue, committed so
    // that the policy check admits our page again, reloaded so that the next ready message leads
    // to a resync.
    self->ready = false;
    self->committed = false;
    self->reloaded = true;
    // These were meant for the page that died.
    self->queued.clear();
    webkit_web_view_load_html(view, kPageHtml, kPageUri);
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // no Reload, Back or Inspect
  }

  static void on_destroy(GtkWidget*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // Runs while GTK destroys the window. Clearing the pointers tells the destructor that there is
    // no widget left to disconnect or destroy.
    impl->destroyed = true;
    impl->window = nullptr;
    impl->view = nullptr;
  }
};

Window::Window(WindowOptions options, RootFn root) : impl_(std::make_unique<Impl>()) {
  Impl& im = *impl_;
  im.platform.launch = options.launch_links;
  // Created before any signal is connected, since the handlers use it without a null check.
  im.runtime = std::make_unique<Runtime>(im.loop, im, im.platform, std::move(root));

  // This reference is ours and is released in the destructor; the view takes one of its own.
  im.content = webkit_user_content_manager_new();
  // The handler's name and the detail after "::" in the signal below must be the same, or the
  // page's messages would not arrive.
  webkit_user_content_manager_register_script_message_handler(im.content, "webui");
  g_signal_connect(im.content, "script-message-received::webui", G_CALLBACK(&Impl::on_script_message), &im);
  std::string source(reinterpret_cast<const char*>(webui_page_js), static_cast<std::size_t>(webui_page_js_size));
  // Injected at the end of the document, when the "main" element already exists, and into the top
  // frame only.
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(im.content, script);
  webkit_user_script_unref(script);

  // The content manager can be given only while the view is being constructed, so it is passed as
  // a property here.
  im.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", im.content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(im.view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // A dark grey, 26 of 255 in each channel, shown where the page has painted nothing yet.
  GdkRGBA bg{0x1a / 255.0, 0x1a / 255.0, 0x1a / 255.0, 1.0};
  webkit_web_view_set_background_color(im.view, &bg);
  // The handlers keep the address of Impl. It lives on the heap and Window cannot be copied, so
  // the address holds until the destructor.
  g_signal_connect(im.view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), &im);
  g_signal_connect(im.view, "load-changed", G_CALLBACK(&Impl::on_load_changed), &im);
  g_signal_connect(im.view, "drag-data-received", G_CALLBACK(&Impl::on_drag_data), &im);
  g_signal_connect(im.view, "context-menu", G_CALLBACK(&Impl::on_context_menu), &im);
  g_signal_connect(im.view, "web-process-terminated", G_CALLBACK(&Impl::on_terminated), &im);

  im.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(im.window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(im.window), options.width, options.height);
  GdkGeometry hints{};
  hints.min_width = options.min_width;
  hints.min_height = options.min_height;
  // The mask makes GTK read the two minimum fields and ignore the zeros in the rest of hints.
  gtk_window_set_geometry_hints(GTK_WINDOW(im.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (options.icon) gtk_window_set_icon(GTK_WINDOW(im.window), options.icon->pixbuf());
  // The window takes over the view's floating reference, so destroying the window releases the
  // view too.
  gtk_container_add(GTK_CONTAINER(im.window), GTK_WIDGET(im.view));
  g_signal_connect(im.window, "destroy", G_CALLBACK(&Impl::on_destroy), &im);

  // Loaded last, when the script and the handlers are in place: the load needs the script for its
  // ready message and on_load_changed to notice the commit.
  webkit_web_view_load_html(im.view, kPageHtml, kPageUri);
  // If the first render is done before the page is ready, its patch waits in the queue.
  im.runtime->request_render();
}

Window::~Window() {
  Impl& im = *impl_;
  // The runtime goes first, while the loop, the sink and the platform it was given still exist.
  im.runtime.reset();
  if (im.window) {
    // Disconnected before the destroy call, which would otherwise run on_destroy on an Impl that
    // is being torn down.
    g_signal_handlers_disconnect_by_data(im.window, &im);
    g_signal_handlers_disconnect_by_data(im.view, &im);
    gtk_widget_destroy(im.window);
  }
  // Done even when the window is already gone, because our reference has kept the content manager
  // alive and its handler connected.
  g_signal_handlers_disconnect_by_data(im.content, &im);
  g_object_unref(im.content);
}

void Window::show() { gtk_widget_show_all(impl_->window); }
Runtime& Window::runtime() { return *impl_->runtime; }
GtkWidget* Window::gtk_window() const { return impl_->window; }
WebKitWebView* Window::web_view() const { return impl_->view; }
bool Window::page_ready() const { return impl_->ready; }
std::uint64_t Window::applied_batch() const { return impl_->applied; }
double Window::last_apply_ms() const { return impl_->apply_ms; }
const std::vector<std::string>& Window::refused_navigations() const { return impl_->refused; }
const std::vector<std::string>& Window::opened_links() const { return impl_->platform.opened; }
void Window::deliver_uri_list(const std::vector<std::string>& uris) { impl_->take_uris(uris); }

// The condition is checked before the deadline, so a zero timeout still succeeds if it already
// holds. A condition that is never true simply runs the main loop for the given time, as the
// window tests do.
bool Window::wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Does not block, so the deadline is checked between events. The short sleep when nothing was
    // pending keeps the wait from using a whole core.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

bool Window::settle(std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        const Runtime& rt = *impl_->runtime;
        // The count must be above 0: before the first render, 0 applied equals 0 sent and the page
        // would pass as settled while still empty.
        return impl_->ready && !rt.render_pending() && rt.patches_sent() > 0 && impl_->applied == rt.patches_sent();
      },
      timeout);
}

// The timeout applies to each of the two waits, so with the default 5 seconds a call can take
// about 10. Empty when either runs out.
std::optional<json> Window::dump_dom(std::chrono::milliseconds timeout) {
  Impl& im = *impl_;
  if (!wait_until([&] { return im.ready; }, timeout)) return std::nullopt;
  const auto req = im.next_req++;
  // Goes straight to deliver, since the wait above has already seen the page ready.
  im.deliver(json{{"v", kSchemaVersion}, {"kind", "dump"}, {"req", req}}.dump());
  if (!wait_until([&] { return im.dom_replies.count(req) > 0; }, timeout)) return std::nullopt;
  json tree = std::move(im.dom_replies[req]);
  im.dom_replies.erase(req);
  return tree;
}

namespace {
// Held by both the waiting caller and the callback, so a script that finishes after the timeout
// still writes into live memory.
struct EvalState {
  bool done = false;
  std::optional<std::string> result;
};
void on_eval(GObject* source, GAsyncResult* res, gpointer data) {
  // The user data is a shared pointer on the heap, made for this one call and deleted as the last
  // step here.
  auto* holder = static_cast<std::shared_ptr<EvalState>*>(data);
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err);
  if (err) {
    log(LogLevel::Warn, std::string("test script failed: ") + err->message);
    g_error_free(err);
  }
  if (v) {
    char* s = jsc_value_to_json(v, 0);
    // A value with no JSON form, such as undefined, gives null and leaves the result empty.
    if (s) (*holder)->result = s;
    g_free(s);
    g_object_unref(v);
  }
  (*holder)->done = true;
  delete holder;
}
}  // namespace

// Empty on a timeout, when the script fails, and when its value has no JSON form; the log tells a
// failed script from the others.
std::optional<std::string> Window::eval_for_test(const std::string& script, std::chrono::milliseconds timeout) {
  auto state = std::make_shared<EvalState>();
  webkit_web_view_evaluate_javascript(impl_->view, script.c_str(), -1, nullptr, nullptr, nullptr, on_eval,
                                      new std::shared_ptr<EvalState>(state));
  if (!wait_until([&] { return state->done; }, timeout)) return std::nullopt;
  return state->result;
}

namespace {
// Shared as EvalState is. It has its own copy of the path, because the callback may run after the
// caller's string is gone.
struct SnapState {
  bool done = false;
  bool ok = false;
  std::string path;
};
void on_snapshot(GObject* source, GAsyncResult* res, gpointer data) {
  auto* holder = static_cast<std::shared_ptr<SnapState>*>(data);
  GError* err = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &err);
  if (err) g_error_free(err);
  if (surface) {
    (*holder)->ok = cairo_surface_write_to_png(surface, (*holder)->path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
  }
  (*holder)->done = true;
  delete holder;
}
}  // namespace

bool Window::snapshot_png(const std::string& path) {
  auto state = std::make_shared<SnapState>();
  state->path = path;
  webkit_web_view_get_snapshot(impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               on_snapshot, new std::shared_ptr<SnapState>(state));
  // ok is read only if the callback ran in time; a timeout returns false whatever happens later.
  return wait_until([&] { return state->done; }, std::chrono::seconds(10)) && state->ok;
}

int run(WindowOptions options, RootFn root) {
  // Must come before gtk_init, which chooses the display backend from the environment.
  prepare_environment();
  gtk_init(nullptr, nullptr);
  Window window(std::move(options), std::move(root));
  // Connected after the Window's own destroy handler, so Impl has already cleared its pointers
  // when the main loop is told to quit, and the destructor then leaves the dead widgets alone.
  g_signal_connect(window.gtk_window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  window.show();
  gtk_main();
  return 0;
}

}  // namespace webui::gtk
