/*
 * Gives typed views of assets linked into the program as pairs of C symbols, the bytes and their
 * `_size`. The macro declares both with C linkage, so the names must match the embedded symbols
 * exactly. Nothing is copied or freed: the views point at static data.
 */
#include "zelk/ui_assets.hpp"

// `sym` is the name being declared: it cannot be put in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ZELK_EMBEDDED(sym)              \
  extern "C" const unsigned char sym[]; \
  extern "C" const unsigned long long sym##_size;
// NOLINTEND(bugprone-macro-parentheses)

ZELK_EMBEDDED(zelk_asset_app_css)
ZELK_EMBEDDED(zelk_asset_outfit_latin)
ZELK_EMBEDDED(zelk_asset_outfit_latin_ext)
ZELK_EMBEDDED(zelk_asset_icon_font)
ZELK_EMBEDDED(zelk_asset_icon_png)

namespace zelk::assets {

namespace {
// The arrays are declared without a bound, so sizeof cannot give their length; it has to come from
// the size symbol.
std::span<const unsigned char> bytes(const unsigned char* p, unsigned long long n) {
  return {p, static_cast<std::size_t>(n)};
}
}  // namespace

// The length is explicit, so no terminating zero is needed or promised.
std::string_view app_css() {
  return {reinterpret_cast<const char*>(zelk_asset_app_css), static_cast<std::size_t>(zelk_asset_app_css_size)};
}
std::span<const unsigned char> outfit_latin() { return bytes(zelk_asset_outfit_latin, zelk_asset_outfit_latin_size); }
std::span<const unsigned char> outfit_latin_ext() {
  return bytes(zelk_asset_outfit_latin_ext, zelk_asset_outfit_latin_ext_size);
}
std::span<const unsigned char> icon_font() { return bytes(zelk_asset_icon_font, zelk_asset_icon_font_size); }
std::span<const unsigned char> icon_png() { return bytes(zelk_asset_icon_png, zelk_asset_icon_png_size); }

}  // namespace zelk::assets
