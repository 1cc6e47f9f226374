/*
 * Builds the About overlay and the licences dialog it can open on top of itself, and turns plain
 * licence text into the name and licence pairs that the dialog lists. Both overlays go through one
 * modal builder and close by setting a shared boolean signal to false, whichever of backdrop,
 * glyph or button was clicked. The licences button is a component of its own that holds the
 * dialog's open flag, so that flag lives and dies with the shown page. In each component the theme
 * hook runs before the visibility check, because a hook has to run on every render.
 */
#include "vantle/about_page.hpp"

#include <fmt/format.h>
#include "webui/runtime.hpp"
#include "zelk/text.hpp"

namespace vantle {

using webui::El;
using webui::h;

namespace {

// Both dialogs share this header layout: space-between pushes the title to the left edge and the
// close glyph to the right.
const char* const kHeaderRow =
    "display: flex; justify-content: space-between; align-items: center; margin-bottom: 12px;";

// The flag is captured by value, and the copy still reaches the caller's state, so setting it here
// hides the layer that the caller renders. A click that lands on the inner span has to bubble up
// to the button to take effect.
El close_glyph(const Theme& t, webui::Signal<bool> flag) {
  return h("button")
      .style(glyph_button_style(t))
      .on_click([flag](const webui::Event&) mutable { flag.set(false); })
      .child(h("span").cls("ms").style("font-size: 20px;").text("close"));
}

El divider(const Theme& t) { return h("hr").style(divider_style(t.spacing.md)); }

// Body paragraphs set no margin, unlike the headings below, so their spacing comes from the
// default of the p element and from the dividers around them.
El body_text(const Theme& t, const std::string& s) {
  return h("p").style(fmt::format("color: {}; font-size: {};", t.colors.text_secondary, t.typography.size_md)).text(s);
}

El section_heading(const Theme& t, const std::string& s) {
  return h("h4").style(fmt::format("color: {}; margin: 0 0 8px 0;", t.colors.text_primary)).text(s);
}

// A button-looking link to a page of the maker's website, opened in the default browser.
El page_link(const Theme& t, const std::string& url, const std::string& label) {
  return h("a")
      .attr("href", url)
      .attr("target", "_blank")
      .style(fmt::format("{} text-decoration: none; display: inline-flex; align-items: center;",
                         secondary_button_style(t)))
      .text(label);
}

// Collects elements by moving them in; a braced vector initialiser would copy each one, since
// initializer_list elements are const. The fold over the comma operator runs left to right, so the
// elements keep the order of the arguments.
template <class... Es>
std::vector<El> vec(Es&&... es) {
  std::vector<El> v;
  (v.push_back(std::forward<Es>(es)), ...);
  return v;
}

// What differs between the two modals. The name is also used as the layer name, and panel_tail is
// appended after panel_style, so its declarations win over the same properties there: "max-height:
// 85vh" replaces the general 90vh.
struct ModalLayer {
  const char* name;  // class prefix: "{name}-overlay", "{name}-dialog"
  int z_index;
  std::uint16_t width;
  const char* panel_tail;
};

// A backdrop that closes the layer, and a panel that keeps its clicks, headed by a title and a
// close glyph.
El modal(const Theme& t, const ModalLayer& layer, webui::Signal<bool> flag, El title, std::vector<El> body) {
  // Stopping the click at the panel is what lets the backdrop close on click: without it a click
  // on the title or the text would bubble up to the overlay and hide the layer. It also shields a
  // layer nested inside the panel, so a click on the licences backdrop does not close the About
  // page below it.
  El panel = h("div")
                 .cls(std::string(layer.name) + "-dialog")
                 .style(fmt::format("{} {}", panel_style(t, layer.width), layer.panel_tail))
                 .stop("click")
                 .child(h("div").style(kHeaderRow).children(std::move(title), close_glyph(t, flag)));
  // Appended after the header row, so the title and the glyph stay the first child of the panel
  // whatever the body holds.
  panel.children(std::move(body));
  return h("div")
      .cls(std::string(layer.name) + "-overlay")
      .style(fmt::format("{} z-index: {};", overlay_style(t), layer.z_index))
      .layer(layer.name)
      .on_click([flag](const webui::Event&) mutable { flag.set(false); })
      .child(std::move(panel));
}

// substr clamps the length, so a text shorter than the prefix compares unequal instead of reading
// past its end. The comparison is case-sensitive; callers that want to ignore case pass a lowered
// text.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// Keys are positions, not texts, so two features with the same wording still get different keys.
// An empty list gives an empty vector.
std::vector<El> render_feature_items(const Theme&, const std::vector<std::string>& features) {
  std::vector<El> items;
  for (std::size_t i = 0; i < features.size(); ++i)
    items.push_back(h("li").key(std::to_string(i)).style("margin-bottom: 4px;").text(features[i]));
  return items;
}

// The style is built once and shared by all links. The inner format supplies the colour part, so
// with the dark theme the result is "color:#2dd4bf;text-decoration:none; margin: 0 8px; font-size:
// 12px;".
std::vector<El> render_about_links(const Theme& t, const std::vector<AboutLink>& links) {
  const std::string style =
      fmt::format("{} margin: 0 8px; font-size: {};",
                  fmt::format("color:{};text-decoration:none;", t.colors.accent_bright), t.typography.size_sm);
  std::vector<El> out;
  for (std::size_t i = 0; i < links.size(); ++i)
    out.push_back(h("a")
                      .key(std::to_string(i))
                      .attr("href", links[i].url)
                      .attr("target", "_blank")
                      .style(style)
                      .text(links[i].label));
  return out;
}

// The licence line is printed as it comes, so the "License:" prefix has to be in the entry
// already; parse_license_entries puts it there. As with the links, the styles are built once and
// the keys are positions.
std::vector<El> render_license_cards(const Theme& t, const std::vector<LicenseEntry>& entries) {
  const std::string card = fmt::format("background: {}; border: 1px solid {}; border-radius: {}; padding: 8px 12px;",
                                       t.colors.bg_card, t.colors.border, t.radii.radius_md);
  const std::string name = fmt::format("margin: 0; font-weight: {}; color: {}; font-size: {};",
                                       t.typography.weight_bold, t.colors.text_primary, t.typography.size_sm);
  const std::string line =
      fmt::format("margin: 4px 0 0 0; color: {}; font-size: {};", t.colors.text_muted, t.typography.size_xs);
  std::vector<El> out;
  for (std::size_t i = 0; i < entries.size(); ++i)
    out.push_back(h("div")
                      .key(std::to_string(i))
                      .style(card)
                      .children(h("p").style(name).text(entries[i].name), h("p").style(line).text(entries[i].license)));
  return out;
}

// The content is assembled from top to bottom, and each optional block brings its own divider in
// front, so a missing block leaves no stray rule behind. Two dividers do not depend on the
// configuration, the ones before the links and before the buttons: a page with a description and
// features but no why text has 2 + 2 = 4.
El AboutPageComponent(const AboutPageComponentProps& props) {
  const Theme& t = use_theme();
  if (!props.visible.get()) return webui::nothing();
  const AboutPageConfig& c = props.config;
  webui::Signal<bool> visible = props.visible;
  auto hide = [visible](const webui::Event&) mutable { visible.set(false); };

  El heading = h("div").style("text-align: center; margin-bottom: 16px;");
  if (props.logo) heading.child(h("div").style("margin-bottom: 8px;").child(*props.logo));
  heading.child(h("h3")
                    .style(fmt::format("margin: 0; color: {}; font-size: 22px; font-weight: {};", t.colors.text_primary,
                                       t.typography.weight_bold))
                    .text(c.app_name));
  heading.child(
      h("p")
          .style(fmt::format("margin: 4px 0 0 0; color: {}; font-size: {};", t.colors.text_muted, t.typography.size_sm))
          .text(fmt::format("Version {}", c.version)));
  if (c.tagline)
    heading.child(h("p")
                      .style(fmt::format("margin: 4px 0 0 0; color: {}; font-size: {};", t.colors.text_secondary,
                                         t.typography.size_md))
                      .text(*c.tagline));

  // The panel is a column: its header with the close glyph stays put while the body scrolls.
  El body = h("div").style("overflow-y: auto; flex: 1; min-height: 0;");
  body.child(std::move(heading));
  if (c.description) body.child(divider(t)).child(body_text(t, *c.description));
  // The heading depends on the list and not on the title: features_title without any feature shows
  // nothing, and features without a title fall back to the default wording.
  if (!c.features.empty()) {
    body.child(divider(t)).child(section_heading(t, c.features_title.value_or("Key Features:")));
    body.child(h("ul")
                   .style(fmt::format("margin: 0; padding-left: 18px; color: {};", t.colors.text_secondary))
                   .children(render_feature_items(t, c.features)));
  }
  // The text decides whether the block appears; a why_title alone adds neither heading nor
  // divider.
  if (c.why_text)
    body.child(divider(t))
        .child(section_heading(t, c.why_title.value_or("Why this app?")))
        .child(body_text(t, *c.why_text));
  body.child(divider(t));

  El links = h("div").style("text-align: center; margin: 12px 0;");
  if (props.extra) links.child(h("div").style("margin-bottom: 8px;").child(*props.extra));
  links.children(render_about_links(t, c.links));
  if (c.rights_notice)
    links.child(h("p")
                    .style(fmt::format("margin: 8px 0 0 0; color: {}; font-size: {};", t.colors.text_muted,
                                       t.typography.size_xs))
                    .text(*c.rights_notice));
  if (c.footer_note)
    links.child(
        h("p")
            .style(fmt::format("margin: 4px 0 0 0; color: {}; font-size: {};", t.colors.text_dim, t.typography.size_xs))
            .text(*c.footer_note));
  body.child(std::move(links)).child(divider(t));

  // Held at the bottom of the scrolling body, so the close button is always in sight.
  El buttons = h("div").style(
      fmt::format("display: flex; gap: 8px; flex-wrap: wrap; justify-content: center; position: sticky; bottom: 0; "
                  "background: {}; padding-top: 8px;",
                  t.colors.bg_surface));
  // Needs both the permission and a text. A text that is present but empty still gives the button,
  // and its dialog then says that there is no licence data.
  if (c.buttons.show_licenses && c.licenses_text)
    buttons.child(webui::component(LicensesTrigger, LicensesTriggerProps{c.buttons.licenses_label, *c.licenses_text}));
  // A blank label is how a configuration leaves a link out; the URL is not looked at. Trimming
  // serves this test alone, and the label is shown as stored, so " Terms " keeps its blanks.
  if (!zelk::text::trim(c.buttons.privacy_label).empty())
    buttons.child(page_link(t, c.privacy_url, c.buttons.privacy_label));
  if (!zelk::text::trim(c.buttons.eula_label).empty()) buttons.child(page_link(t, c.eula_url, c.buttons.eula_label));
  buttons.child(h("button").style(primary_button_style(t)).escape_action().on_click(hide).text(c.buttons.close_label));
  body.child(std::move(buttons));

  // The layer number 1001 lies below the 1002 of the licences dialog, which has to cover this
  // page. The flex column in the tail makes the "flex: 1; min-height: 0" of the body work: the
  // body shrinks to the space left under the header and scrolls there.
  return modal(
      t, {"about", 1001, 560, "max-height: 85vh; display: flex; flex-direction: column;"}, visible,
      h("h2")
          .style(fmt::format("margin: 0; color: {}; font-size: {};", t.colors.text_primary, t.typography.size_xl))
          .text(c.title),
      vec(std::move(body)));
}

// A component rather than a helper, because use_signal needs a hook slot that is reached on every
// render, while the page shows this button under a condition and returns early when hidden. The
// dialog is mounted beside the button all the time and renders nothing until the flag is set.
El LicensesTrigger(const LicensesTriggerProps& props) {
  const Theme& t = use_theme();
  auto open = webui::use_signal(false);
  return webui::fragment(h("button")
                             .style(secondary_button_style(t))
                             .on_click([open](const webui::Event&) mutable { open.set(true); })
                             .text(props.label),
                         webui::component(LicensesDialogComponent, LicensesDialogProps{open, props.text}));
}

El LicensesDialogComponent(const LicensesDialogProps& props) {
  const Theme& t = use_theme();
  const auto entries = parse_license_entries(props.text);
  if (!props.open.get()) return webui::nothing();
  webui::Signal<bool> open = props.open;
  auto hide = [open](const webui::Event&) mutable { open.set(false); };

  // Takes the height left between the intro and the closing row and scrolls inside it, so the
  // Close button stays in view however many packages there are.
  El list = h("div").style("flex: 1; overflow-y: auto;");
  if (entries.empty())
    list.child(h("p").style(fmt::format("color: {};", t.colors.text_muted)).text("No license data available."));
  else
    list.child(h("div")
                   .style("display: grid; grid-template-columns: 1fr 1fr; gap: 12px;")
                   .children(render_license_cards(t, entries)));

  // The fixed height of 500px keeps the dialog the same size for short and long lists. The 90vh
  // limit from panel_style still applies, so in a window 400px high the panel shrinks to 360px.
  return modal(
      t, {"licenses", 1002, 900, "height: 500px; display: flex; flex-direction: column;"}, open,
      h("h3").style(fmt::format("margin: 0; color: {};", t.colors.text_primary)).text("Third-Party Software Licenses"),
      vec(h("p")
              .style(fmt::format("color: {}; font-size: {}; margin: 0 0 8px 0;", t.colors.text_secondary,
                                 t.typography.size_md))
              .text("This software uses the following open source packages:"),
          divider(t), std::move(list), divider(t),
          h("div")
              .style("text-align: center;")
              .child(h("button").style(primary_button_style(t)).escape_action().on_click(hide).text("Close"))));
}

// Gives each licence the "License:" prefix exactly once. The prefix is recognised in any letter
// case and its spelling is kept: "  MIT " becomes "License: MIT", while " license:x " becomes
// "license:x". An empty line would give the bare prefix, so callers pass text that is not blank.
std::string normalize_license_line(std::string_view line) {
  const std::string_view t = zelk::text::trim(line);
  if (starts_with(zelk::text::ascii_lower(t), "license:")) return std::string(t);
  return fmt::format("License: {}", t);
}

// Picks out title and preamble lines that would otherwise be taken for a package name. The two
// "third party" spellings match anywhere in the line, the other two phrases only at its start:
// "Generated by a tool" is a header, "a generated file" is not.
bool is_header_line(std::string_view line) {
  const std::string l = zelk::text::ascii_lower(line);
  return l.find("third-party") != std::string::npos || l.find("third party") != std::string::npos ||
         starts_with(l, "generated") || starts_with(l, "this software");
}

// Reads three layouts, which may be mixed in one text: "name | licence", "name - licence", and a
// name on one line with its licence on the next. Entries keep the order of the text, and
// duplicates are kept. The result owns its strings, so the text may go away afterwards.
std::vector<LicenseEntry> parse_license_entries(std::string_view text) {
  std::vector<LicenseEntry> entries;
  // The name from a line that is still waiting for its licence; at most one waits at a time.
  std::optional<std::string> pending;
  // The name may be a view into pending itself, so it has to be copied into the entry before
  // pending is reset.
  auto add = [&](std::string_view name, std::string license) {
    entries.push_back({std::string(name), std::move(license)});
    pending.reset();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // Moves past the newline before any of the continue statements below, so that each pass
    // advances. A text ending in a newline stops here without yielding an extra empty line.
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::string_view t = zelk::text::trim(line);
    // Skipped lines leave a waiting name alone, so "foo", an empty line and "MIT" still make one
    // entry.
    if (t.empty() || t.front() == '#' || is_header_line(t)) continue;
    // The bar is tried before the dash, so "a - b | c" gives the name "a - b" with "License: c".
    // Only the first bar splits; later ones stay in the licence. A line with a bar also drops a
    // waiting name, even when one side is empty and no entry results.
    if (auto bar = t.find('|'); bar != std::string_view::npos) {
      const auto left = zelk::text::trim(t.substr(0, bar));
      const auto right = zelk::text::trim(t.substr(bar + 1));
      if (!left.empty() && !right.empty()) add(left, normalize_license_line(right));
      pending.reset();
      continue;
    }
    // Only a hyphen with blanks on both sides separates, which keeps hyphenated names whole: "a-b
    // - c" splits into "a-b" and "c". Adding the entry also drops a name still waiting from an
    // earlier line.
    if (auto dash = t.find(" - "); dash != std::string_view::npos) {
      const auto left = zelk::text::trim(t.substr(0, dash));
      const auto right = zelk::text::trim(t.substr(dash + 3));
      if (!left.empty() && !right.empty()) {
        add(left, normalize_license_line(right));
        continue;
      }
    }
    // Matches this exact spelling. Without a waiting name the line is discarded, while a
    // lower-case "license: MIT" in the same place goes on to the branch below and becomes a name
    // itself.
    if (starts_with(t, "License:")) {
      if (pending) add(*pending, std::string(t));
      continue;
    }
    if (pending)
      add(*pending, normalize_license_line(t));
    else
      pending = std::string(t);
  }
  // A name at the very end has no following line to complete it, so it is listed with an unknown
  // licence rather than lost.
  if (pending) entries.push_back({*pending, "License: Unknown"});
  return entries;
}

}  // namespace vantle
