/*
 * Renders the update window from a signal that holds the update manager, and sends button clicks
 * back into that manager. The outer component checks whether the window is visible and mounts the
 * inner one, which copies the status once and derives both the text and the enabled buttons from
 * that copy. During an install a progress component takes the place of the status text, with its
 * wording computed by a pure function. Changes go through the signal's update call, not through
 * the copied status.
 */
#include "vantle/update_window.hpp"

#include <algorithm>

#include <fmt/format.h>
#include "webui/runtime.hpp"

namespace vantle {

using webui::El;
using webui::h;

namespace {

El line(const std::string& style, std::string text) { return h("p").style(style).text(std::move(text)); }

// A plain helper without hooks, so it may return different shapes from one render to the next. It
// gets the theme from its caller for the same reason.
El status_block(const Theme& t, const UpdateStatus& status) {
  const auto plain = fmt::format("margin: 8px 0; color: {};", t.colors.text_primary);
  const auto good = fmt::format("margin: 8px 0; color: {};", t.colors.success_text);
  const auto failed_title =
      fmt::format("margin: 8px 0; color: {}; font-weight: {};", t.colors.error_text, t.typography.weight_bold);
  const auto failed_text =
      fmt::format("margin: 4px 0; font-size: {}; color: {};", t.typography.size_md, t.colors.text_secondary);
  // Captures the styles by reference, which holds because it is called only within this function.
  // The error text is shown as the manager reports it, under a fixed title.
  auto failure = [&](const char* title, const std::string& error) {
    return webui::fragment(line(failed_title, title), line(failed_text, error));
  };

  // Each case dereferences the result of get without a check, so the type asked for has to match
  // the kind of its case. There is no default branch, which lets the compiler warn when a new kind
  // is not handled.
  switch (status.kind()) {
    case UpdateStatus::Kind::Idle: return line(plain, "Ready to check for updates.");
    case UpdateStatus::Kind::Checking: return line(plain, "Checking for updates...");
    case UpdateStatus::Kind::UpToDate: return line(good, "You're up to date.");
    case UpdateStatus::Kind::Installed: return line(good, "Update installed. Restart the app to finish.");
    case UpdateStatus::Kind::CheckFailed:
      return failure("Update check failed.", status.get<UpdateStatus::CheckFailed>()->error);
    case UpdateStatus::Kind::InstallFailed:
      return failure("Update install failed.", status.get<UpdateStatus::InstallFailed>()->error);
    // Mounted as a component because the progress view calls the theme hook; called as a plain
    // function it would add a hook to the parent in this state only.
    case UpdateStatus::Kind::Installing:
      return webui::component(UpdateProgressUi,
                              UpdateProgressUiProps{status.get<UpdateStatus::Installing>()->progress});
    // The version is present in each release shown here; the date and the notes are optional, and
    // each adds its lines only when set. The notes bring their own divider along.
    case UpdateStatus::Kind::Available: {
      const UpdateInfo& info = status.get<UpdateStatus::Available>()->info;
      std::vector<El> out;
      out.push_back(h("p").style(plain).text("Update available: ").child(h("strong").text(info.version)));
      if (info.published)
        out.push_back(
            line(fmt::format("margin: 4px 0; font-size: {}; color: {};", t.typography.size_sm, t.colors.text_muted),
                 fmt::format("Published: {}", *info.published)));
      if (info.notes) {
        out.push_back(h("hr").style(divider_style(t.spacing.md)));
        out.push_back(line(
            fmt::format("margin: 4px 0; font-weight: {}; color: {};", t.typography.weight_bold, t.colors.text_primary),
            "Release notes:"));
        // pre-wrap keeps the line breaks of the notes, which HTML would otherwise fold into single
        // blanks, and still wraps long lines.
        out.push_back(line(fmt::format("margin: 4px 0; font-size: {}; white-space: pre-wrap; color: {};",
                                       t.typography.size_md, t.colors.text_secondary),
                           *info.notes));
      }
      return webui::fragment(std::move(out));
    }
  }
  // Reached only if the kind matches none of the cases; it gives the function a result on that
  // path.
  return webui::nothing();
}

// The flag chooses both the look and the disabled state, so the two cannot disagree. The handler
// is attached either way and calls the function without a check, so it must not be empty: an empty
// std::function throws when called.
El button(const Theme& t, const char* label, bool enabled, std::function<void()> on_click) {
  return h("button")
      .style(enabled ? primary_button_style(t) : disabled_button_style(t))
      .disabled(!enabled)
      .on_click([fn = std::move(on_click)](const webui::Event&) { fn(); })
      .text(label);
}

}  // namespace

std::string format_bytes(std::uint64_t n) {
  constexpr double kKb = 1024.0;
  if (n < 1024) return fmt::format("{} B", n);
  const double v = static_cast<double>(n);
  if (n < 1024ull * 1024) return fmt::format("{:.1f} KB", v / kKb);
  if (n < 1024ull * 1024 * 1024) return fmt::format("{:.1f} MB", v / (kKb * kKb));
  return fmt::format("{:.2f} GB", v / (kKb * kKb * kKb));
}

// The cast cuts off fractions, so 59.9 seconds read "59s". From one hour on the seconds are
// dropped, and hours are not turned into days: 90060 seconds give 90060 / 3600 = 25 hours and a
// rest of 60 seconds, hence "25h 1m".
std::string format_time_left(std::chrono::nanoseconds left) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(left).count();
  if (s >= 3600) return fmt::format("{}h {}m", s / 3600, (s % 3600) / 60);
  if (s % 3600 >= 60) return fmt::format("{}m {}s", (s % 3600) / 60, s % 60);
  return fmt::format("{}s", s % 60);
}

// Depends on the report alone, so the wording can be checked without rendering anything. Only the
// download phase has figures to show; the others return fixed texts and an empty bar.
ProgressTexts progress_texts(const UpdateProgress& p) {
  switch (p.phase) {
    case 1: {
      // Starts with the texts for a download whose speed and size are not known yet; the lines
      // below replace what the report can answer. Without a total the label counts bytes, the bar
      // stays at 0 and only the title and the figure tell that something is happening.
      ProgressTexts out{"Downloading update...", "", "Time left: calculating...", 0};
      out.bar_label = p.total ? fmt::format("{} / {}", format_bytes(p.downloaded), format_bytes(*p.total))
                              : fmt::format("{} downloaded", format_bytes(p.downloaded));
      if (auto left = p.estimated_remaining()) out.detail = "Time left: " + format_time_left(*left);
      // Capped before the conversion, so a fraction above 1 cannot make the fill wider than its
      // track. The conversion cuts off: 0.999 gives 99, and the bar reads 100 only when the
      // fraction has reached 1.
      if (auto f = p.fraction()) out.fill_percent = static_cast<std::uint32_t>(std::min(*f * 100.0f, 100.0f));
      return out;
    }
    case 2: return {"Verifying update...", "Verifying package...", "Checking update integrity...", 0};
    case 3: return {"Installing update...", "Installing files...", "Applying update...", 0};
    default:  // 0; the install thread sends no other phase
      return {"Preparing update...", "Preparing download...", "Waiting for download to begin...", 0};
  }
}

El UpdateProgressUi(const UpdateProgressUiProps& props) {
  const Theme& t = use_theme();
  const ProgressTexts texts = progress_texts(props.progress);
  // The label lies over the whole track, not inside the fill: at 0 % and in the phases without a
  // fill it would be cut to fragments.
  return webui::fragment(
      line(fmt::format("margin: 8px 0; font-weight: {}; color: {};", t.typography.weight_bold, t.colors.text_primary),
           texts.title),
      h("div")
          .style(fmt::format("position: relative; width: 100%; height: 20px; background: {}; border-radius: {}; "
                             "overflow: hidden; margin: 8px 0;",
                             t.colors.bg_inset, t.radii.radius_sm))
          .children(h("div").style(fmt::format("height: 100%; background: {}; width: {}%; transition: width 0.3s;",
                                               t.colors.accent, texts.fill_percent)),
                    h("span")
                        .style(fmt::format("position: absolute; inset: 0; display: flex; align-items: center; "
                                           "justify-content: center; white-space: nowrap; font-size: 11px; color: {}; "
                                           "text-shadow: 0 1px 2px rgba(0, 0, 0, 0.6);",
                                           t.colors.text_on_accent))
                        .text(texts.bar_label)),
      line(fmt::format("margin: 4px 0; font-size: {}; color: {};", t.typography.size_sm, t.colors.text_muted),
           texts.detail));
}

// Returns a fragment, so its parts become direct children of the window's flex column. The "flex:
// 1 1 auto" of the status area depends on that; inside a plain wrapper element it would have no
// effect.
El UpdateManagerUi(const UpdateManagerUiProps& props) {
  const Theme& t = use_theme();
  // A copy, so that nothing below holds the manager while it renders.
  const UpdateStatus status = props.manager.get().manager.status;
  // Blocks a new check while one is running or an install is under way. Install Update has the
  // narrower rule of an available release, so after a failed install the way back leads through
  // Check Now.
  const bool busy = status.is<UpdateStatus::Checking>() || status.is<UpdateStatus::Installing>();
  webui::Signal<GuiUpdateManager> manager = props.manager;
  return webui::fragment(
      h("h3")
          .style(fmt::format("margin: 0 0 12px 0; color: {}; font-size: {}; font-weight: {};", t.colors.text_primary,
                             t.typography.size_lg, t.typography.weight_bold))
          .text("Check for Updates"),
      // Only the status scrolls: long release notes never push the buttons out of the window.
      h("div")
          .cls("update-manager-status")
          .style("flex: 1 1 auto; min-height: 0; overflow-y: auto;")
          .child(status_block(t, status)),
      h("hr").style(divider_style(t.spacing.md)),
      h("div")
          .style("display: flex; gap: 8px;")
          .children(
              button(t, "Check Now", !busy,
                     [manager]() mutable { manager.update([](GuiUpdateManager& m) { m.manager.check_now(); }); }),
              button(t, "Install Update", status.is<UpdateStatus::Available>(),
                     [manager]() mutable { manager.update([](GuiUpdateManager& m) { m.manager.start_install(); }); }),
              // It opens by itself: the focus goes to the way out, which a stray key cannot harm.
              h("button")
                  .style(secondary_button_style(t))
                  .default_focus()
                  .escape_action()
                  .on_click([manager](const webui::Event&) mutable {
                    // Writes only the visibility flag. The status stays as it is, so closing the
                    // window during an install does not cancel it, and reopening shows the current
                    // state.
                    manager.update([](GuiUpdateManager& m) { m.manager.window_visible = false; });
                  })
                  .text("Close")));
}

// The window has no flag of its own: it follows window_visible in the manager, so whatever changes
// that field through the signal opens or closes it. The layer number 998 puts it below the About
// page at 1001. The "overflow: hidden" appended to the panel style overrides its
// "overflow-y:auto", which leaves the scrolling to the status area inside.
El UpdateManagerWindow(const UpdateManagerWindowProps& props) {
  const Theme& t = use_theme();
  if (!props.manager.get().manager.window_visible) return webui::nothing();
  return h("div")
      .cls("update-manager-overlay")
      .style(fmt::format("{} z-index: 998;", overlay_style(t)))
      // It opens by itself after start: a click meant for the page below must not press Install.
      .layer("update")
      .child(h("div")
                 .cls("update-manager-window")
                 .style(fmt::format("{} display: flex; flex-direction: column; overflow: hidden;", panel_style(t, 420)))
                 .child(webui::component(UpdateManagerUi, UpdateManagerUiProps{props.manager})));
}

}  // namespace vantle
