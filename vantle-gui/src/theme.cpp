/*
 * Supplies the dark palette and sizes, hands a theme down the component tree through a context,
 * and turns theme values into inline CSS. A component obtains its theme from the hook and passes
 * it to the style builders, which are pure functions of their arguments. Each builder ends its
 * text with a semicolon, so callers can append further declarations, and a later one overrides an
 * earlier one of the same property.
 */
#include "vantle/theme.hpp"

#include <fmt/format.h>
#include "webui/runtime.hpp"

namespace vantle {

Theme dark_theme() {
  Theme t;
  // Designated initialisers have to follow the declaration order of the struct. A member left out
  // would compile and stay an empty string, which would turn into a declaration without a value,
  // such as "color:;".
  t.colors = {
      .bg_base = "#111113",
      .bg_surface = "#1a1a1c",
      .bg_card = "rgba(255,255,255,0.03)",
      .bg_inset = "#111118",
      .bg_hover = "rgba(255,255,255,0.05)",
      .bg_subtle = "rgba(255,255,255,0.04)",
      .accent_soft = "rgba(20,184,166,0.15)",
      .accent = "#14b8a6",
      .accent_bright = "#2dd4bf",
      .accent_tint = "rgba(20,184,166,0.12)",
      .accent_ring = "rgba(20,184,166,0.40)",
      .text_primary = "#f0f0f2",
      .text_secondary = "#c0c0c8",
      .text_muted = "#9090a8",
      .text_dim = "#606068",
      .text_on_accent = "#ffffff",
      .success = "#22c55e",
      .success_text = "#86efac",
      .error = "#ef4444",
      .error_text = "#e05050",
      .warning = "#eab308",
      .warning_text = "#fb923c",
      .info = "#4a9eff",
      .border = "rgba(255,255,255,0.07)",
      .border_strong = "rgba(255,255,255,0.09)",
      .accent_border = "rgba(20,184,166,0.38)",
      .accent_border_strong = "rgba(20,184,166,0.40)",
      .overlay = "rgba(0,0,0,0.65)",
      .shadow_large = "0 24px 64px rgba(0,0,0,0.7)",
      .shadow_small = "0 4px 20px rgba(0,0,0,0.5)",
  };
  // The numbered steps do not continue the rising xs to xl scale: step7 is 4, less than step6.
  // Choose a step by its value, not by its position.
  t.spacing = {.xs = 4, .sm = 6, .md = 8, .lg = 12, .xl = 16, .step6 = 6, .step7 = 4, .step8 = 20};
  // Sizes carry their unit and go into a style as they are, unlike the spacing numbers; weights
  // are plain numbers because CSS takes them without a unit.
  t.typography = {
      .weight_regular = 400,
      .weight_medium = 500,
      .weight_semibold = 600,
      .weight_bold = 700,
      .font_family = "'Outfit', -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif",
      .size_xs = "11px",
      .size_sm = "12px",
      .size_md = "13px",
      .size_lg = "14px",
      .size_xl = "18px",
  };
  t.radii = {.radius_sm = "4px", .radius_md = "6px", .radius_lg = "8px", .radius_xl = "12px", .radius_full = "50%"};
  return t;
}

// The context is set before the children are returned, so components among them find it when they
// render in turn.
webui::El ThemeProvider(const ThemeProviderProps& props) {
  webui::provide_context(props.theme);
  return props.children;
}

// The lambda returns by value, so the component stores its own copy and the returned reference
// points at that copy, not at the provider's theme. The context lookup stands outside the lambda
// and therefore runs on every render.
const Theme& use_theme() {
  const Theme& provided = webui::use_context<Theme>();
  return webui::use_once<Theme>([&] { return provided; });
}

// Covers the whole viewport and centres its child. It sets no z-index; each caller appends the one
// for its layer.
std::string overlay_style(const Theme& t) {
  return fmt::format("position:fixed;inset:0;background:{};display:flex;align-items:center;justify-content:center;",
                     t.colors.overlay);
}

// The width is a wish in pixels, capped by the viewport: 560 in a window 500px wide comes out as
// 450px.
std::string panel_style(const Theme& t, std::uint16_t width) {
  return fmt::format(
      "background:{};color:{};padding:{}px;border-radius:{};width:{}px;max-width:90vw;max-height:90vh;"
      "overflow-y:auto;box-shadow:{};",
      t.colors.bg_surface, t.colors.text_primary, t.spacing.xl, t.radii.radius_lg, width, t.colors.shadow_large);
}

std::string primary_button_style(const Theme& t) {
  return fmt::format("background:{};color:{};border:none;padding:{}px {}px;border-radius:{};cursor:pointer;",
                     t.colors.accent, t.colors.text_on_accent, t.spacing.sm, t.spacing.lg, t.radii.radius_sm);
}

std::string secondary_button_style(const Theme& t) {
  return fmt::format("background:#555;color:{};border:none;padding:{}px {}px;border-radius:{};cursor:pointer;",
                     t.colors.text_primary, t.spacing.sm, t.spacing.lg, t.radii.radius_sm);
}

// Uses the same padding and radius as the primary button, so a button that switches between the
// two styles keeps its size.
std::string disabled_button_style(const Theme& t) {
  return fmt::format("background:#444;color:#888;border:none;padding:{}px {}px;border-radius:{};cursor:not-allowed;",
                     t.spacing.sm, t.spacing.lg, t.radii.radius_sm);
}

// Takes the bare step because nothing else here depends on the theme; 8 gives "margin:8px 0;".
std::string divider_style(std::uint16_t step) {
  return fmt::format("border:none;border-top:1px solid #444;margin:{}px 0;", step);
}

std::string glyph_button_style(const Theme& t) {
  return fmt::format("background: none; border: none; cursor: pointer; color: {}; padding: 4px;", t.colors.text_dim);
}

}  // namespace vantle
