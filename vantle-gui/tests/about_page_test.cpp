// The About overlay, the licences dialog and the licences-text parser.
#include <gtest/gtest.h>

#include <functional>

#include "webui/runtime.hpp"
#include "webui/test_host.hpp"

#include "vantle/about_page.hpp"

namespace {

using namespace vantle;
using webui::El;
using webui::h;
using webui::text_content;

// Covers a header line to be skipped and both one-line layouts, so it parses to two entries: fmt
// with MIT and sqlite with Public Domain.
constexpr std::string_view kLicenses = "Third-party software\nfmt | MIT\nsqlite - Public Domain\n";

// A page with most blocks filled. The why text, the licences text, the features title and the
// button labels are left alone, so tests that use this unchanged also check the defaults, such as
// "Privacy Policy" and "OK".
AboutPageConfig sample_config() {
  AboutPageConfig c;
  c.title = "About Thing";
  c.app_name = "Thing";
  c.version = "1.2.3";
  c.tagline = "A tagline";
  c.description = "Does things.";
  c.features = {"One", "Two"};
  c.links = {{"maker.example", "https://maker.example"}, {"docs", "https://maker.example/docs"}};
  c.rights_notice = "© 2026 Maker";
  c.footer_note = "Made with care";
  c.privacy_url = "https://maker.example/privacy";
  c.eula_url = "https://maker.example/eula";
  return c;
}

// Mounts the page under a provider with the dark theme. The render function captures this and
// reads visible and config on each render, so both are declared before host, to be built earlier
// and destroyed later. For the same reason an object of this type must stay where it was built.
struct AboutHost {
  webui::Signal<bool> visible{true};
  AboutPageConfig config;
  webui::TestHost host;
  explicit AboutHost(AboutPageConfig c, std::optional<El> logo = std::nullopt)
      : config(std::move(c)), host([this, logo = std::move(logo)] {
          return webui::component(
              ThemeProvider, ThemeProviderProps{webui::component(AboutPageComponent,
                                                                 AboutPageComponentProps{visible, config, logo, {}}),
                                                dark_theme()});
        }) {
    // Finishes the first render, so a test can query the tree right after construction.
    host.settle();
  }
  // Returns the texts of all matches as copies, which stay valid after a later render. The
  // expected lists rely on document order.
  std::vector<std::string> texts(std::string_view selector) const {
    std::vector<std::string> out;
    for (const auto* e : host.find_all(selector)) out.push_back(text_content(*e));
    return out;
  }
};

TEST(AboutPage, ShowsTheConfiguredProduct) {
  AboutHost a(sample_config(), h("img").cls("logo").attr("src", "data:image/png;base64,AA"));
  const El& overlay = a.host.find("div.about-overlay");
  // The part up to "center;" comes from overlay_style; the modal adds a blank and the layer
  // number.
  EXPECT_EQ(
      overlay.attr_value("style"),
      "position:fixed;inset:0;background:rgba(0,0,0,0.65);display:flex;align-items:center;justify-content:center; "
      "z-index: 1001;");
  // Two max-height values are expected: the general 90vh comes first and the 85vh of the page
  // later, and in CSS the later one counts. Swapping the two parts would change the height of the
  // panel.
  EXPECT_EQ(a.host.find("div.about-dialog").attr_value("style"),
            "background:#1a1a1c;color:#f0f0f2;padding:16px;border-radius:8px;width:560px;max-width:90vw;"
            "max-height:90vh;overflow-y:auto;box-shadow:0 24px 64px rgba(0,0,0,0.7); max-height: 85vh; display: flex; "
            "flex-direction: column;");
  // Each heading level has one role: h2 is the title of the overlay, h3 the application name, h4 a
  // section heading.
  EXPECT_EQ(a.texts("h2"), std::vector<std::string>{"About Thing"});
  EXPECT_TRUE(a.host.exists("div.about-dialog img.logo"));
  EXPECT_EQ(a.texts("h3"), std::vector<std::string>{"Thing"});
  EXPECT_EQ(a.texts("p"),
            (std::vector<std::string>{"Version 1.2.3", "A tagline", "Does things.", "© 2026 Maker", "Made with care"}));
  EXPECT_EQ(a.texts("h4"), std::vector<std::string>{"Key Features:"});
  EXPECT_EQ(a.texts("li"), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(a.host.find_all("hr").size(), 4u);  // description, features, before links, before buttons

  // Every link leaves the application for the default browser.
  std::vector<std::pair<std::string, std::string>> links;
  for (const auto* e : a.host.find_all("a")) {
    EXPECT_EQ(e->attr_value("target"), "_blank") << text_content(*e);
    links.emplace_back(text_content(*e), e->attr_value("href"));
  }
  EXPECT_EQ(links,
            (std::vector<std::pair<std::string, std::string>>{{"maker.example", "https://maker.example"},
                                                              {"docs", "https://maker.example/docs"},
                                                              {"Privacy Policy", "https://maker.example/privacy"},
                                                              {"EULA", "https://maker.example/eula"}}));
  // The two spellings, without and with blanks after the colon, show where the inner format ends
  // and the outer one goes on.
  EXPECT_EQ(a.host.find_text("a", "docs").attr_value("style"),
            "color:#2dd4bf;text-decoration:none; margin: 0 8px; font-size: 12px;");
  EXPECT_EQ(a.host.find_text("a", "EULA").attr_value("style"),
            "background:#555;color:#f0f0f2;border:none;padding:6px 12px;border-radius:4px;cursor:pointer; "
            "text-decoration: none; display: inline-flex; align-items: center;");
  EXPECT_EQ(a.texts("button"), (std::vector<std::string>{"close", "OK"}));  // no licences text: no licences button
}

// Each case edits the sample page and states the headings, the divider count and the button-row
// links that should result. The unedited page has 4 dividers, so removing the features or the
// description gives 3 and adding a why text gives 5.
TEST(AboutPage, OptionalBlocks) {
  struct Case {
    const char* name;
    std::function<void(AboutPageConfig&)> edit;
    std::vector<std::string> headings;  // h4
    std::size_t dividers;
    std::vector<std::string> page_links;  // the button-row links
  };
  // The blank privacy label ends in a no-break space, so the test also requires trimming to treat
  // that character as blank. The padded label checks the opposite side: a label that is not blank
  // is shown with its blanks.
  const std::vector<Case> cases = {
      {"no features", [](AboutPageConfig& c) { c.features.clear(); }, {}, 3, {"Privacy Policy", "EULA"}},
      {"own features title",
       [](AboutPageConfig& c) { c.features_title = "Highlights"; },
       {"Highlights"},
       4,
       {"Privacy Policy", "EULA"}},
      {"why without title",
       [](AboutPageConfig& c) { c.why_text = "Because."; },
       {"Key Features:", "Why this app?"},
       5,
       {"Privacy Policy", "EULA"}},
      {"why with title",
       [](AboutPageConfig& c) {
         // The text has to be set as well, since a title alone shows nothing, as the next case
         // checks.
         c.why_text = "Because.";
         c.why_title = "Why?";
       },
       {"Key Features:", "Why?"},
       5,
       {"Privacy Policy", "EULA"}},
      {"why title alone shows nothing",
       [](AboutPageConfig& c) { c.why_title = "Why?"; },
       {"Key Features:"},
       4,
       {"Privacy Policy", "EULA"}},
      {"no description",
       [](AboutPageConfig& c) { c.description.reset(); },
       {"Key Features:"},
       3,
       {"Privacy Policy", "EULA"}},
      {"blank privacy label",
       [](AboutPageConfig& c) { c.buttons.privacy_label = " \t\u00a0"; },
       {"Key Features:"},
       4,
       {"EULA"}},
      {"empty eula label",
       [](AboutPageConfig& c) { c.buttons.eula_label = ""; },
       {"Key Features:"},
       4,
       {"Privacy Policy"}},
      {"padded label kept as stored",
       [](AboutPageConfig& c) { c.buttons.eula_label = " Terms "; },
       {"Key Features:"},
       4,
       {"Privacy Policy", " Terms "}},
  };
  for (const auto& c : cases) {
    // A fresh configuration and host for each case, so that edits do not add up.
    AboutPageConfig config = sample_config();
    c.edit(config);
    AboutHost a(config);
    EXPECT_EQ(a.texts("h4"), c.headings) << c.name;
    EXPECT_EQ(a.host.find_all("hr").size(), c.dividers) << c.name;
    std::vector<std::string> page_links;
    // Picks the button-row links by the end of their address and not by their label, since the
    // labels are what the cases change. The maker and docs links match neither ending.
    for (const auto* e : a.host.find_all("a"))
      if (e->attr_value("href").ends_with("/privacy") || e->attr_value("href").ends_with("/eula"))
        page_links.push_back(text_content(*e));
    EXPECT_EQ(page_links, c.page_links) << c.name;
  }
  AboutPageConfig why = sample_config();
  why.why_text = "Because.";
  // The table checks headings only, so this makes sure that the text itself is rendered too. The
  // temporary host lives until the end of the full expression, long enough for the search.
  EXPECT_NE(AboutHost(why).host.html().find("Because."), std::string::npos);
}

// The empty string shows that a hidden page leaves no wrapper behind, neither from the page nor
// from the provider. The signal is set from outside the tree here, so settle has to run before the
// result is read.
TEST(AboutPage, HiddenRendersNothing) {
  AboutHost a(sample_config());
  a.visible.set(false);
  a.host.settle();
  EXPECT_EQ(a.host.html(), "");
}

TEST(AboutPage, ClosingAndClicksInsideThePanel) {
  struct Case {
    const char* name;
    // A function rather than an element, because the element exists only after the host of the
    // case has rendered.
    std::function<const El&(const webui::TestHost&)> target;
    bool stays_open;
  };
  // The first two clicks must be stopped at the panel, the others must hide the page. The glyph
  // case clicks the span inside the button, so it also checks that the click bubbles up to the
  // button's handler.
  const std::vector<Case> cases = {
      {"panel", [](const webui::TestHost& h) -> const El& { return h.find("div.about-dialog"); }, true},
      {"heading", [](const webui::TestHost& h) -> const El& { return h.find("h2"); }, true},
      {"backdrop", [](const webui::TestHost& h) -> const El& { return h.find("div.about-overlay"); }, false},
      {"close glyph", [](const webui::TestHost& h) -> const El& { return h.find("span.ms"); }, false},
      {"OK button", [](const webui::TestHost& h) -> const El& { return h.find_text("button", "OK"); }, false},
  };
  for (const auto& c : cases) {
    AboutHost a(sample_config());
    a.host.click(c.target(a.host));
    // Checks the signal and the tree separately: the flag has to change, and the overlay has to
    // follow it.
    EXPECT_EQ(a.visible.peek(), c.stays_open) << c.name;
    EXPECT_EQ(a.host.exists("div.about-overlay"), c.stays_open) << c.name;
  }
}

TEST(LicensesDialog, ShownOnlyWithATextAndTheButtonAllowed) {
  struct Case {
    const char* name;
    bool show_licenses;
    std::optional<std::string_view> text;
    bool button;
  };
  // All four combinations of permission and text; only the first may show the button.
  const Case cases[] = {
      {"allowed, text", true, kLicenses, true},
      {"allowed, no text", true, std::nullopt, false},
      {"not allowed, text", false, kLicenses, false},
      {"not allowed, no text", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    AboutPageConfig config = sample_config();
    config.buttons.show_licenses = c.show_licenses;
    config.licenses_text = c.text;
    AboutHost a(config);
    // The glyph and OK are there in each case, which makes 2; the licences button is the third.
    EXPECT_EQ(a.host.find_all("button").size(), c.button ? 3u : 2u) << c.name;
    if (c.button) {
      // Index 1 because the glyph in the header comes first and OK closes the row.
      EXPECT_EQ(text_content(*a.host.find_all("div.about-dialog button")[1]), "Third-Party Licenses");
    }
    EXPECT_FALSE(a.host.exists("div.licenses-overlay")) << c.name << ": the dialog starts closed";
  }
}

TEST(LicensesDialog, OpensListsAndClosesAlone) {
  AboutPageConfig config = sample_config();
  config.licenses_text = kLicenses;
  config.buttons.licenses_label = "Open source";
  AboutHost a(config);
  a.host.click(a.host.find_text("button", "Open source"));
  ASSERT_TRUE(a.host.exists("div.licenses-overlay"));
  // The first 15 characters are exactly "position:fixed;", enough to show that the shared overlay
  // style is in use.
  EXPECT_EQ(a.host.find("div.licenses-overlay").attr_value("style").substr(0, 15), "position:fixed;");
  EXPECT_TRUE(a.host.find("div.licenses-overlay").attr_value("style").ends_with(" z-index: 1002;"));
  EXPECT_TRUE(a.host.find("div.licenses-dialog")
                  .attr_value("style")
                  .ends_with("width:900px;max-width:90vw;max-height:90vh;overflow-y:auto;box-shadow:0 24px 64px "
                             "rgba(0,0,0,0.7); height: 500px; display: flex; flex-direction: column;"));
  EXPECT_EQ(text_content(a.host.find("div.licenses-dialog h3")), "Third-Party Software Licenses");
  std::vector<std::string> cards;
  for (const auto* e : a.host.find_all("div.licenses-dialog p")) cards.push_back(text_content(*e));
  // The intro comes first, then a name and a licence for each card. The "Third-party software"
  // line of the text is missing because the parser drops it as a header.
  EXPECT_EQ(cards, (std::vector<std::string>{"This software uses the following open source packages:", "fmt",
                                             "License: MIT", "sqlite", "License: Public Domain"}));

  // Inside the panel: stays. Its backdrop closes the dialog only.
  a.host.click(a.host.find("div.licenses-dialog h3"));
  EXPECT_TRUE(a.host.exists("div.licenses-overlay"));
  // This backdrop lies inside the About panel in the tree, so the click bubbles up to that panel
  // and has to stop there. If it went on, the About page would close as well.
  a.host.click(a.host.find("div.licenses-overlay"));
  EXPECT_FALSE(a.host.exists("div.licenses-overlay"));
  EXPECT_TRUE(a.host.exists("div.about-overlay"));
  EXPECT_TRUE(a.visible.peek());

  // Reopens the dialog for each way of closing it, which also shows that the flag can be set again
  // after a close.
  for (const char* closer : {"glyph", "Close"}) {
    a.host.click(a.host.find_text("button", "Open source"));
    ASSERT_TRUE(a.host.exists("div.licenses-overlay"));
    if (std::string(closer) == "glyph")
      a.host.click(a.host.find("div.licenses-dialog span.ms"));
    else
      a.host.click(a.host.find_text("div.licenses-dialog button", "Close"));
    EXPECT_FALSE(a.host.exists("div.licenses-overlay")) << closer;
    EXPECT_TRUE(a.visible.peek()) << closer;
  }

  // Hiding the About page drops the dialog's flag: the next opening starts with it closed.
  a.host.click(a.host.find_text("button", "Open source"));
  // The dialog is open at this point. Hiding the page removes the licences button together with
  // its signal, and showing the page again creates a new one that starts as false. The settle
  // between the two changes is needed: without it the page might not be rendered as hidden at all.
  a.visible.set(false);
  a.host.settle();
  a.visible.set(true);
  a.host.settle();
  EXPECT_TRUE(a.host.exists("div.about-overlay"));
  EXPECT_FALSE(a.host.exists("div.licenses-overlay"));
}

// Mounts the dialog without its button, with a signal that is already true. The text is not empty
// but holds only a comment and a blank line, so the message has to depend on the parsed entries
// and not on the length of the text.
TEST(LicensesDialog, TextWithoutEntries) {
  webui::Signal<bool> open{true};
  webui::TestHost host([open] {
    return webui::component(
        ThemeProvider,
        ThemeProviderProps{webui::component(LicensesDialogComponent, LicensesDialogProps{open, "# nothing here\n\n"}),
                           dark_theme()});
  });
  host.settle();
  // The inner div in the selector skips the intro paragraph, which is a direct child of the
  // dialog, and finds the one in the scrolling list.
  EXPECT_EQ(text_content(host.find("div.licenses-dialog div p")), "No license data available.");
  // The grid has no class, so it is recognised by its exact style text, which has to match the one
  // in the dialog; a changed style there would let this check pass without testing anything.
  EXPECT_FALSE(
      host.exists("div.licenses-dialog div[style=\"display: grid; grid-template-columns: 1fr 1fr; gap: 12px;\"]"));
}

TEST(LicenseText, ParseEntries) {
  using E = std::vector<LicenseEntry>;
  struct Case {
    const char* name;
    std::string_view text;
    E want;
  };
  // The pending-name cases depend on the order of the parser's branches. In "foo", "bar |", "MIT"
  // the bar line adds nothing but drops foo, so MIT counts as a new name and ends with an unknown
  // licence. In "foo -  " trimming removes the blanks after the hyphen, so no separator is left
  // and the hyphen stays in the name.
  const Case cases[] = {
      {"bar", "foo | MIT", {{"foo", "License: MIT"}}},
      {"dash", "foo - Apache-2.0", {{"foo", "License: Apache-2.0"}}},
      {"bar keeps a licence line", "foo | License: MIT", {{"foo", "License: MIT"}}},
      {"first blank-hyphen-blank", "a-b - c", {{"a-b", "License: c"}}},
      {"bar with nothing after", "foo |", {}},
      {"bar with nothing before", "| MIT", {}},
      {"first bar only", "a | b | c", {{"a", "License: b | c"}}},
      {"name then licence", "foo\nMIT", {{"foo", "License: MIT"}}},
      {"name then licence line", "foo\nLicense: MIT", {{"foo", "License: MIT"}}},
      {"licence line without a name", "License: MIT", {}},
      {"bar drops a pending name", "foo\nbar | MIT", {{"bar", "License: MIT"}}},
      {"bar with nothing after drops a pending name", "foo\nbar |\nMIT", {{"MIT", "License: Unknown"}}},
      {"last name alone", "fmt | MIT\nzlib", {{"fmt", "License: MIT"}, {"zlib", "License: Unknown"}}},
      {"lower-case licence line without a name", "license: MIT", {{"license: MIT", "License: Unknown"}}},
      {"lower-case licence line after a name", "foo\nlicense: MIT", {{"foo", "license: MIT"}}},
      {"skipped lines",
       "# comment\n\n   \nTHIRD PARTY notices\nthird-party\nGenerated by a tool\nThis software uses\nfoo | MIT",
       {{"foo", "License: MIT"}}},
      {"CRLF and blanks", "  foo  \r\n\tMIT \r\nbar | BSD\r\n", {{"foo", "License: MIT"}, {"bar", "License: BSD"}}},
      {"Unicode blanks trimmed", "\u00a0foo\u2003| MIT\u3000", {{"foo", "License: MIT"}}},
      {"trailing dash stays in the name", "foo -  \nMIT", {{"foo -", "License: MIT"}}},
      {"empty", "", {}},
  };
  // The case name is printed on failure, since the texts alone are hard to tell apart.
  for (const auto& c : cases) EXPECT_EQ(parse_license_entries(c.text), c.want) << c.name;
}

TEST(LicenseText, NormalizeAndHeaderLines) {
  // The three calls cover a missing prefix, one in capitals and one in lower case without a blank
  // after the colon. An existing prefix keeps its spelling, and only the outer blanks go.
  EXPECT_EQ(normalize_license_line("  MIT \t"), "License: MIT");
  EXPECT_EQ(normalize_license_line("LICENSE: BSD"), "LICENSE: BSD");
  EXPECT_EQ(normalize_license_line(" license:x "), "license:x");
  struct Case {
    const char* line;
    bool header;
  };
  // The negative cases mark the limits: "generated" counts only at the start of a line, and
  // "thirdparty" without hyphen or blank is not a header. A normal entry must pass through as
  // well, or its package would vanish from the list.
  const Case cases[] = {{"Third-Party Notices", true}, {"our THIRD PARTY list", true},
                        {"GENERATED on Monday", true}, {"This Software includes", true},
                        {"a generated file", false},   {"thirdparty", false},
                        {"fmt | MIT", false}};
  for (const auto& c : cases) EXPECT_EQ(is_header_line(c.line), c.header) << c.line;
}

}  // namespace
