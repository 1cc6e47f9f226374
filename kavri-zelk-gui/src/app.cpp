/*
 * Builds the window's root element tree, its stylesheets, and the small values the header, footer
 * and dialogs take from the state. On its first render App sets up the state signal, the settings
 * store and the job channel, and it passes the signal and the channel's sender down as context,
 * where the columns pick them up. Each render then reads the state once, works out from that
 * reading which dialogs and buttons apply, and assembles the page. Handlers capture the signal and
 * change the state through it, which leads to the next render.
 */
#include "app.hpp"

#include <ctime>
#include <memory>

#include <fmt/format.h>
#include <glib.h>

#include "components/columns.hpp"
#include "components/dialogs.hpp"
#include "components/project_dialog.hpp"
#include "components/rollback_dialog.hpp"
#include "events.hpp"
#include "learn_ops.hpp"
#include "project_ops.hpp"
#include "settings_store.hpp"
#include "update_about.hpp"
#include "vantle/theme.hpp"
#include "vantle/update_window.hpp"
#include "webui/channel.hpp"
#include "webui/runtime.hpp"
#include "wizard_ops.hpp"
#include "zelk/ui_assets.hpp"

#ifndef ZELK_WEBSITE
#define ZELK_WEBSITE ""
#endif

namespace zelk::gui {

using webui::El;
using webui::h;
using webui::Signal;

namespace {

// GLib allocates the encoded text, so it is copied into the string and then released with g_free.
std::string base64(std::span<const unsigned char> bytes) {
  gchar* enc = g_base64_encode(bytes.data(), bytes.size());
  std::string out(enc);
  g_free(enc);
  return out;
}

// Doubled braces are fmt's escape for literal ones. Both Outfit faces share one family name, and
// unicode_range tells the page which of them serves a character: U+0041 comes from the latin face,
// U+0100 from the extended one.
std::string font_face(std::span<const unsigned char> woff2, const char* unicode_range) {
  return fmt::format(
      "@font-face {{ font-family: 'Outfit'; font-style: normal; font-weight: 100 900; font-display: swap; "
      "src: url(data:font/woff2;base64,{}) format('woff2'); unicode-range: {}; }}",
      base64(woff2), unicode_range);
}

// The two stylesheets carry the fonts, about a megabyte of text: built and sent once, then kept
// in the page as they are instead of being copied and compared on every render.
El kept_style(const std::string& css, std::uint64_t token) {
  // The token stands for the text, so a given token must go with one unchanging css. The lambda
  // holds css by reference; both callers pass a static string, which outlives any render.
  return El::reuse("style", token, [&css] { return h("style").text(css); });
}

El IconStyle() {
  static const std::string css = icon_stylesheet();
  static const std::uint64_t token = webui::next_reuse_token();
  return kept_style(css, token);
}

// The click handlers capture the signals, not s: s is this render's reading, while a click comes
// later and must act on the state of that moment.
El header(Signal<AppState> state, const AppState& s, const std::string& logo, Signal<bool> about) {
  const auto buttons = header_buttons(s);
  return h("header").cls("header").children(
      h("img").attr("src", logo).attr("alt", "Zelk"),
      h("div")
          .cls("brand-row")
          .children(h("span").cls("brand-kavri").text("Kavri"), h("span").cls("brand-separator").text("|"),
                    h("span").cls("brand-app").text("Zelk"), h("span").cls("brand-separator").text("|"),
                    h("button")
                        .cls("project-display")
                        .title("Switch project")
                        .on_click([state](const webui::Event&) mutable { open_project_dialog(state); })
                        .text(project_label(s.current_project))
                        .child(h("span").cls("project-caret").child(webui::icon("expand_more", 13)))),
      h("div")
          .cls("header-actions")
          .children(h("button")
                        .cls("header-btn")
                        .title("Naming convention wizard")
                        .disabled(!buttons.wizard_enabled)
                        .on_click([state](const webui::Event&) mutable { open_wizard(state); })
                        .child(webui::icon("auto_fix_high", 18))
                        .text("Wizard"),
                    h("button")
                        .cls("header-btn")
                        .title("Learn audio channel labels")
                        .disabled(!buttons.learn_enabled)
                        .on_click([state](const webui::Event&) mutable { open_learn_dialog(state); })
                        .child(webui::icon("audio_file", 18))
                        .text("Learn"),
                    h("button")
                        .cls("header-btn icon-btn")
                        .title("About Kavri | Zelk")
                        .attr("aria-label", "About Kavri | Zelk")
                        .on_click([about](const webui::Event&) mutable { about.set(true); })
                        .child(webui::icon("info", 18))));
}

}  // namespace

AppConfig default_app_config() {
  AppConfig c;
  c.website = ZELK_WEBSITE;
  return c;
}

// The slash and rollback flags keep their default of true. The rest narrows step by step: with
// only learn_dialog set, the wizard group is mounted, project is false, and essence, which starts
// from project, is false too.
DialogMounts dialog_mounts(const AppState& s) {
  DialogMounts m;
  const bool blocking = s.slash_dialog || s.rollback_dialog;
  m.wizard = m.learn = m.variables_help = m.setup = !blocking;
  m.project = !blocking && !s.wizard_dialog && !s.learn_dialog;
  m.essence = m.project && !s.project_dialog;
  return m;
}

HeaderButtons header_buttons(const AppState& s) {
  // The selected job may be null, so the checks run in this order. Learn needs a Ready job with an
  // analysis; the wizard also needs variables mode, because a pattern is used only there.
  const Job* job = s.selected();
  const bool ready = job && job->state.is<JobState::Ready>() && job->analysis.has_value();
  return {ready && s.settings.mode == "variables", ready};
}

int footer_year(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  if (secs < 0) return 1970;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  // tm_year counts from 1900, so 124 gives 2024.
  return tm.tm_year + 1900;
}

std::string website_host(const std::string& url) {
  // Only the scheme and the trailing slashes go. Text without "://" is taken whole, and a path
  // stays: "host/p//" becomes "host/p".
  auto p = url.find("://");
  std::string host = p == std::string::npos ? url : url.substr(p + 3);
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host;
}

std::string status_notice(int year, const std::string& website) {
  std::string notice = fmt::format("© {} Kavrion", year);
  if (!website.empty()) notice += " · " + website_host(website);
  return notice;
}

std::string logo_data_url() { return "data:image/png;base64," + base64(assets::icon_png()); }

// The 'liga' feature turns an icon's name, written as plain text, into its glyph. Normal letter
// spacing and no text transform keep inherited styles from breaking up or changing that name.
std::string icon_stylesheet() {
  return "@font-face { font-family: 'Material Icons'; font-style: normal; font-weight: 400; "
         "src: url(data:font/otf;base64," +
         base64(assets::icon_font()) +
         "); }\n"
         // `ms` too: the About page's close glyphs are written with that class.
         ".material-icons, .ms { font-family: 'Material Icons'; font-weight: normal; font-style: normal; "
         "line-height: 1; letter-spacing: normal; text-transform: none; display: inline-block; "
         "white-space: nowrap; word-wrap: normal; direction: ltr; vertical-align: middle; "
         "-webkit-font-feature-settings: 'liga'; font-feature-settings: 'liga'; "
         "-webkit-font-smoothing: antialiased; }";
}

std::string app_stylesheet() {
  // U+0304, U+0308 and U+0329 are in both ranges. In CSS the face declared later wins an overlap,
  // so swapping the two calls would change which font draws them.
  return font_face(assets::outfit_latin(),
                   "U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, "
                   "U+0329, U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD") +
         "\n" +
         font_face(assets::outfit_latin_ext(),
                   "U+0100-02BA, U+02BD-02C5, U+02C7-02CC, U+02CE-02D7, U+02DD-02FF, U+0304, U+0308, U+0329, "
                   "U+1D00-1DBF, U+1E00-1E9F, U+1EF2-1EFF, U+2020, U+20A0-20AB, U+20AD-20C0, U+2113, "
                   "U+2C60-2C7F, U+A720-A7FF") +
         "\n" + std::string(assets::app_css());
}

El AppStyle() {
  static const std::string css = app_stylesheet();
  static const std::uint64_t token = webui::next_reuse_token();
  return kept_style(css, token);
}

// config.state is read on the first render only; a different signal in a later config has no
// effect. The clock and the website are read on every render.
El App(const AppConfig& config) {
  using webui::component;
  // Created once, on the first render, in this order.
  auto& state = webui::use_once<Signal<AppState>>(
      [&] { return config.state ? *config.state : Signal<AppState>(initial_state()); });
  webui::provide_context(state);
  // Where the settings controls' saves wait for their render; flushed when the window ends.
  webui::use_once<std::unique_ptr<SettingsStore>>([] { return std::make_unique<SettingsStore>(); });
  // The receiving end moves into the task that works on the state, and the sending end is kept
  // here for the columns. The Process button hands it to start_processing, so a job's events come
  // back through this one channel.
  auto& sender = webui::use_once<JobSender>([&] {
    auto [tx, rx] = webui::channel<JobEvent>();
    job_event_task(std::move(rx), state);
    return tx;
  });
  webui::provide_context(sender);
  // Kept so that the image is encoded once; the header and the About page share it.
  const auto& logo = webui::use_once<std::string>([] { return logo_data_url(); });
  auto manager = update_manager_init(config);
  auto about = webui::use_signal(false);  // the About page is shown
  update_poll_task(manager);

  // get, unlike the peek used in handlers, ties this render to the signal, so a change of the
  // state renders App again.
  const AppState& s = state.get();
  const auto mounts = dialog_mounts(s);
  El app = h("div").cls("app");
  app.child(header(state, s, logo, about));
  app.child(h("div").cls("columns").children(
      {component(SourcesColumn), component(AnalysisColumn), component(ProcessedColumn)}));
  // These two are mounted on every render, in line with their flags, which dialog_mounts never
  // clears.
  app.child(component(SlashDialogModal)).child(component(RollbackDialogModal));
  if (mounts.wizard) {
    // One flag decides for all four dialogs because dialog_mounts gives them the same value. If
    // those ever differ, this block has to be split.
    app.child(component(WizardDialogModal))
        .child(component(LearnDialogModal))
        .child(component(VariablesHelpDialogModal))
        .child(component(SetupDialogModal));
  }
  if (mounts.project) app.child(component(ProjectDialogModal));
  if (mounts.essence) app.child(component(EssenceDialogModal));
  // The year is taken at render time, so after New Year the footer changes with the next render.
  app.child(h("footer").cls("status-bar").text(status_notice(footer_year(config.now()), config.website)));
  vantle::AboutPageComponentProps about_props{
      about, about_page_config(config), h("img").attr("src", logo).attr("width", "64px").style("border-radius: 12px;"),
      std::nullopt};
  return component(
      vantle::ThemeProvider,
      vantle::ThemeProviderProps{
          webui::fragment(IconStyle(), component(AppStyle), std::move(app),
                          component(vantle::UpdateManagerWindow, vantle::UpdateManagerWindowProps{manager}),
                          component(vantle::AboutPageComponent, std::move(about_props))),
          vantle::dark_theme()});
}

}  // namespace zelk::gui
