// The About overlay and, when a licences text is configured, the third-party licences dialog.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webui/element.hpp"
#include "webui/reactive.hpp"

#include "vantle/theme.hpp"

namespace vantle {

struct AboutLink {
  std::string label;
  std::string url;
  bool operator==(const AboutLink&) const = default;
};

struct AboutButtons {
  bool show_licenses = true;
  std::string licenses_label = "Third-Party Licenses";
  std::string privacy_label = "Privacy Policy";
  std::string eula_label = "EULA";
  std::string close_label = "OK";
  static AboutButtons defaults() { return {}; }
  bool operator==(const AboutButtons&) const = default;
};

struct AboutPageConfig {
  std::string title;
  std::string app_name;
  std::string version;
  std::optional<std::string> tagline;
  std::optional<std::string> description;
  std::optional<std::string> features_title;  // "Key Features:" when absent
  std::vector<std::string> features;
  std::optional<std::string> why_title;  // "Why this app?" when absent
  std::optional<std::string> why_text;
  std::vector<AboutLink> links;
  std::optional<std::string> rights_notice;
  std::optional<std::string> footer_note;
  AboutButtons buttons;
  std::optional<std::string_view> licenses_text;  // static text
  // Pages of the maker's website behind the privacy and licence-agreement buttons.
  std::string privacy_url;
  std::string eula_url;
  bool operator==(const AboutPageConfig&) const = default;
};

struct AboutPageComponentProps {
  webui::Signal<bool> visible;
  AboutPageConfig config;
  std::optional<webui::El> logo;
  std::optional<webui::El> extra;
};

struct LicensesTriggerProps {
  std::string label;
  std::string_view text;
  bool operator==(const LicensesTriggerProps&) const = default;
};

struct LicensesDialogProps {
  webui::Signal<bool> open;
  std::string_view text;
  bool operator==(const LicensesDialogProps&) const = default;
};

struct LicenseEntry {
  std::string name;
  std::string license;  // "License: ..."
  bool operator==(const LicenseEntry&) const = default;
};

// Renders nothing while `visible` is false; the backdrop, the close glyph and the close button
// clear it.
webui::El AboutPageComponent(const AboutPageComponentProps& props);
// The licences button; it owns the dialog's open flag.
webui::El LicensesTrigger(const LicensesTriggerProps& props);
webui::El LicensesDialogComponent(const LicensesDialogProps& props);

// One entry per package of a licences text: "name | licence", "name - licence", or a name line
// followed by its licence line. Comment, blank and header lines are skipped.
std::vector<LicenseEntry> parse_license_entries(std::string_view text);
std::string normalize_license_line(std::string_view line);
bool is_header_line(std::string_view line);

std::vector<webui::El> render_feature_items(const Theme& t, const std::vector<std::string>& features);
std::vector<webui::El> render_about_links(const Theme& t, const std::vector<AboutLink>& links);
std::vector<webui::El> render_license_cards(const Theme& t, const std::vector<LicenseEntry>& entries);

}  // namespace vantle
