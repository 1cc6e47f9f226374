// The interface data embedded in the program.
#pragma once

#include <span>
#include <string_view>

namespace zelk::assets {

std::string_view app_css();                         // the application stylesheet
std::span<const unsigned char> outfit_latin();      // Outfit, Latin subset, WOFF2
std::span<const unsigned char> outfit_latin_ext();  // Outfit, Latin Extended subset, WOFF2
std::span<const unsigned char> icon_font();         // Material Icons, selected by ligature name
std::span<const unsigned char> icon_png();          // the square logo and window icon

}  // namespace zelk::assets
