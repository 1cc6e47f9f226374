// The theme's style builders and the provider that hands the theme down.
#include <gtest/gtest.h>

#include "webui/runtime.hpp"
#include "webui/test_host.hpp"

#include "vantle/theme.hpp"

namespace {

using namespace vantle;
using webui::El;
using webui::h;

// Compares style strings character by character with literals, then renders a provider with a
// reader below it to pin when a theme reaches the page. The style and token tests work on plain
// values, while the provider tests mount a TestHost and call settle() before reading its tree. The
// provider tests share AccentReader, whose render count carries over between them, so it is
// compared with an earlier reading rather than a fixed number.
TEST(ThemeStyles, BuildersFillTheirTokensInOrder) {
  const Theme t = dark_theme();
  struct Case {
    const char* name;
    std::string got;
    const char* want;
  };
  // Whitespace counts in these comparisons: glyph has spaces after its colons, the others have
  // none. 65535, the largest unsigned 16-bit value, must print as plain positive digits.
  const Case cases[] = {
      {"overlay", overlay_style(t),
       "position:fixed;inset:0;background:rgba(0,0,0,0.65);display:flex;align-items:center;justify-content:center;"},
      {"panel 420", panel_style(t, 420),
       "background:#1a1a1c;color:#f0f0f2;padding:16px;border-radius:8px;width:420px;max-width:90vw;max-height:90vh;"
       "overflow-y:auto;box-shadow:0 24px 64px rgba(0,0,0,0.7);"},
      {"panel 900", panel_style(t, 900),
       "background:#1a1a1c;color:#f0f0f2;padding:16px;border-radius:8px;width:900px;max-width:90vw;max-height:90vh;"
       "overflow-y:auto;box-shadow:0 24px 64px rgba(0,0,0,0.7);"},
      {"primary", primary_button_style(t),
       "background:#14b8a6;color:#ffffff;border:none;padding:6px 12px;border-radius:4px;cursor:pointer;"},
      {"secondary", secondary_button_style(t),
       "background:#555;color:#f0f0f2;border:none;padding:6px 12px;border-radius:4px;cursor:pointer;"},
      {"disabled", disabled_button_style(t),
       "background:#444;color:#888;border:none;padding:6px 12px;border-radius:4px;cursor:not-allowed;"},
      {"divider md", divider_style(t.spacing.md), "border:none;border-top:1px solid #444;margin:8px 0;"},
      {"divider max", divider_style(65535), "border:none;border-top:1px solid #444;margin:65535px 0;"},
      {"glyph", glyph_button_style(t),
       "background: none; border: none; cursor: pointer; color: #606068; padding: 4px;"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(ThemeStyles, BuildersFollowTheTheme) {
  Theme t = dark_theme();
  // sm and lg get different values so that swapping them would show: sm is the vertical padding
  // and lg the horizontal, giving 1px 2px. Spacings are numbers that gain a px suffix, while
  // radius_sm is text inserted as it stands, hence border-radius:0.
  t.colors.accent = "red";
  t.spacing.sm = 1;
  t.spacing.lg = 2;
  t.radii.radius_sm = "0";
  EXPECT_EQ(primary_button_style(t),
            "background:red;color:#ffffff;border:none;padding:1px 2px;border-radius:0;cursor:pointer;");
}

TEST(ThemeTokens, DarkThemeValuesAndEquality) {
  const Theme t = dark_theme();
  EXPECT_EQ(t.colors.bg_base, "#111113");
  EXPECT_EQ(t.colors.shadow_small, "0 4px 20px rgba(0,0,0,0.5)");
  EXPECT_EQ(t.spacing.step8, 20);
  EXPECT_EQ(t.typography.weight_bold, 700);
  EXPECT_EQ(t.typography.font_family, "'Outfit', -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif");
  EXPECT_EQ(t.radii.radius_full, "50%");
  EXPECT_EQ(t, dark_theme());
  Theme other = t;
  // One changed string inside a nested group is enough to make two themes unequal.
  other.radii.radius_full = "49%";
  EXPECT_NE(t, other);
}

// A reader that shows the accent it took from context, and counts its renders.
int reader_renders = 0;
El AccentReader() {
  const Theme& t = use_theme();
  ++reader_renders;
  return h("span").cls("accent").text(t.colors.accent);
}

struct ProviderRoot {
  // Both signals are declared before host, because members are built in this order and the render
  // lambda reads them through this.
  webui::Signal<Theme> theme{dark_theme()};
  webui::Signal<int> tick{0};
  webui::TestHost host;
  ProviderRoot()
      : host([this] {
          // The value is dropped; reading it during the render is what makes a later tick.set()
          // render the root again.
          tick.get();
          return webui::component(
              ThemeProvider,
              ThemeProviderProps{webui::h("div").cls("page").child(webui::component(AccentReader)), theme.get()});
        }) {
    host.settle();
  }
};

TEST(ThemeProvider, RendersItsChildrenAndProvidesTheFirstTheme) {
  ProviderRoot r;
  ASSERT_TRUE(r.host.exists("div.page span.accent"));
  EXPECT_EQ(webui::text_content(r.host.find("span.accent")), "#14b8a6");
  EXPECT_EQ(r.host.html().find("<div class=\"page\">"), 0u) << "the provider adds no element of its own";

  // A later render with another theme provides nothing new: the reader keeps its copy.
  const int before = reader_renders;
  r.theme.update([](Theme& t) { t.colors.accent = "#000000"; });
  r.tick.set(1);
  r.host.settle();
  // Proves that the reader did run again; without it, the unchanged accent below could just mean
  // that nothing was rendered.
  EXPECT_GT(reader_renders, before);
  EXPECT_EQ(webui::text_content(r.host.find("span.accent")), "#14b8a6");
}

TEST(ThemeProvider, ReaderWithoutProviderIsAMissingContext) {
  webui::TestHost host([] { return webui::component(AccentReader); });
  // Building the host does not throw; the first render happens in settle(), so the exception
  // surfaces there.
  EXPECT_THROW(host.settle(), webui::MissingContext);
}

}  // namespace
