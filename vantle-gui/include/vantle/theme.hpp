// Design tokens of the About page and the update window, the provider that hands them down as
// a context value, and the inline-style builders those components share.
#pragma once

#include <cstdint>
#include <string>

#include "webui/element.hpp"

namespace vantle {

struct ThemeColors {
  std::string bg_base;
  std::string bg_surface;
  std::string bg_card;
  std::string bg_inset;
  std::string bg_hover;
  std::string bg_subtle;
  std::string accent_soft;
  std::string accent;
  std::string accent_bright;
  std::string accent_tint;
  std::string accent_ring;
  std::string text_primary;
  std::string text_secondary;
  std::string text_muted;
  std::string text_dim;
  std::string text_on_accent;
  std::string success;
  std::string success_text;
  std::string error;
  std::string error_text;
  std::string warning;
  std::string warning_text;
  std::string info;
  std::string border;
  std::string border_strong;
  std::string accent_border;
  std::string accent_border_strong;
  std::string overlay;
  std::string shadow_large;  // box-shadow texts, not colours
  std::string shadow_small;
  bool operator==(const ThemeColors&) const = default;
};

// Pixel steps; the style formats add the unit.
struct ThemeSpacing {
  std::uint16_t xs = 0;
  std::uint16_t sm = 0;
  std::uint16_t md = 0;
  std::uint16_t lg = 0;
  std::uint16_t xl = 0;
  std::uint16_t step6 = 0;
  std::uint16_t step7 = 0;
  std::uint16_t step8 = 0;
  bool operator==(const ThemeSpacing&) const = default;
};

struct ThemeTypography {
  std::uint16_t weight_regular = 0;
  std::uint16_t weight_medium = 0;
  std::uint16_t weight_semibold = 0;
  std::uint16_t weight_bold = 0;
  std::string font_family;
  std::string size_xs;
  std::string size_sm;
  std::string size_md;
  std::string size_lg;
  std::string size_xl;
  bool operator==(const ThemeTypography&) const = default;
};

struct ThemeRadii {
  std::string radius_sm;
  std::string radius_md;
  std::string radius_lg;
  std::string radius_xl;
  std::string radius_full;
  bool operator==(const ThemeRadii&) const = default;
};

struct Theme {
  ThemeColors colors;
  ThemeSpacing spacing;
  ThemeTypography typography;
  ThemeRadii radii;
  bool operator==(const Theme&) const = default;
};

// The application's dark theme (teal accent).
Theme dark_theme();

struct ThemeProviderProps {
  webui::El children;
  Theme theme;
};

// Provides a copy of `theme`, taken on the first render, to every component below; renders the
// children unchanged. Later renders with other values do not replace the provided copy.
webui::El ThemeProvider(const ThemeProviderProps& props);

// The provided theme as this component saw it on its first render (a hook: call it on every
// render, in the same place). Throws webui::MissingContext without a provider above.
const Theme& use_theme();

std::string overlay_style(const Theme& t);
std::string panel_style(const Theme& t, std::uint16_t width);
std::string primary_button_style(const Theme& t);
std::string secondary_button_style(const Theme& t);
std::string disabled_button_style(const Theme& t);
std::string divider_style(std::uint16_t step);
std::string glyph_button_style(const Theme& t);

}  // namespace vantle
