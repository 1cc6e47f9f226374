// Reads the RegXML document of a file's header metadata into MxfMetadata.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mxf/dictionary_internal.hpp"
#include "mxf/seen_texts.hpp"
#include "mxf/xml_walk.hpp"
#include "zelk/mxf/parser.hpp"
#include "zelk/text.hpp"

namespace zelk::mxf::parser {
namespace {

// operational_pattern_name reads a label's digit groups only behind this prefix, while
// codec_from_label_structure strips it when present and reads a bare label as well.
constexpr std::string_view kUlPrefix = "urn:smpte:ul:";

// substr clamps to the length of `s`, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// The parts are views into `s`, so its storage must outlive them. Empty parts are kept ("a..b"
// gives "a", "", "b") and an empty input gives one empty part, so callers check sizes before
// indexing by position.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto pos = s.find(sep);
    parts.push_back(s.substr(0, pos));
    if (pos == std::string_view::npos) return parts;
    s.remove_prefix(pos + 1);
  }
}

// Truncates toward zero; NaN and negatives give 0, values beyond the range the largest value.
std::uint64_t saturate_u64(double v) {
  // Written as a negated test because NaN compares false with everything; `v <= 0` would let it
  // through to the cast.
  if (!(v > 0)) return 0;
  // This is 2^64, which a double holds exactly, unlike the largest 64-bit integer. Casting a value
  // at or above it would be undefined, so the bound has to be tested first.
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Accepts a number only when it fills the whole text. from_chars ignores the locale and also reads
// "inf" and "nan", so callers guard their divisions with tests such as `!(x > 0)`.
std::optional<double> parse_float(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // from_chars takes no leading '+'; a second sign after it is still refused below.
  if (s.front() == '+') {
    s.remove_prefix(1);
    // Without this test "+-5" would pass, since from_chars takes the minus that is left once the
    // plus is gone.
    if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // "25fps" stops at the "f" and is refused here, as is a value outside the range of a double.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool all_ascii(std::string_view bytes) {
  // A plain loop the compiler turns into wide vector ORs.
  unsigned char high = 0;
  for (const char c : bytes) high |= static_cast<unsigned char>(c);
  return (high & 0x80) == 0;
}

// Where the bytes stop being UTF-8, or nothing when they are UTF-8 throughout.
std::optional<std::string> utf8_error(std::string_view bytes) {
  // RegXML is nearly all ASCII: a plain word scan settles most documents.
  if (all_ascii(bytes) || text::is_valid_utf8(bytes)) return std::nullopt;
  // Reached only for text already known to be invalid; this slower walk finds the position for the
  // error message.
  for (std::size_t i = 0; i < bytes.size();) {
    auto d = text::decode_at(bytes, i);
    if (!d.valid) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", d.length, i);
    i += d.length;
  }
  return std::nullopt;
}

// A missing child, a blank one and one that is not a plain number all come back as nothing, so
// callers need a single test.
std::optional<std::uint64_t> child_u64(const pugi::xml_node& n, std::string_view name) {
  auto text = child_text(n, name);
  return text ? parse_u64(*text) : std::nullopt;
}

std::optional<double> child_rational(const pugi::xml_node& n, std::string_view name) {
  auto text = child_text(n, name);
  return text ? parse_rational(*text) : std::nullopt;
}

constexpr std::size_t npos = ElementIndex::npos;

// The descriptor that element `i` holds when it is an EssenceDescription of essence (not of a tape
// or an import), else npos. In document order an element's first child element comes right after it.
std::size_t file_descriptor_of(const ElementIndex& idx, std::size_t i) {
  // `end` is one past the last element below `i`, so the second test rejects an element without
  // child elements before idx[i + 1] is read as its child.
  if (idx[i].name != "EssenceDescription" || i + 1 >= idx[i].end) return npos;
  const std::string_view first = idx[i + 1].name;
  return first == "TapeDescriptor" || first == "ImportDescriptor" ? npos : i + 1;
}

// Takes the name from the fourth dot-separated group where it can: a group of "01010900" starts
// with "01" and goes on with "01", giving "OP1a". Other labels go to the lookup, and then to
// "Unknown"; an absent label gives an empty string instead.
std::string operational_pattern_name(const std::optional<std::string>& label, const LabelLookup& lookup) {
  if (!label) return {};
  std::string_view text = *label;
  if (starts_with(text, kUlPrefix)) {
    auto groups = split(text.substr(kUlPrefix.size()), '.');
    if (groups.size() >= 4 && groups[3].size() >= 4) {
      std::string_view g = groups[3];
      if (starts_with(g, "10")) return "OP-Atom";
      if (starts_with(g, "01")) {
        auto next = g.substr(2, 2);
        if (next == "01") return "OP1a";
        if (next == "02") return "OP1b";
        if (next == "03") return "OP1c";
        return "OP1";
      }
    }
  }
  return lookup(text).value_or("Unknown");
}

std::optional<std::string> codec_from_label_structure(std::string_view label) {
  if (starts_with(label, kUlPrefix)) label.remove_prefix(kUlPrefix.size());
  auto parts = split(label, '.');
  if (parts.size() < 3 || parts[2].size() != 8) return std::nullopt;
  if (parts[2] == "04010201") return "Uncompressed";
  if (parts[2] != "04010202" || parts.size() < 4 || parts[3].size() < 4) return std::nullopt;
  std::string_view p = parts[3];
  if (starts_with(p, "71")) {
    auto family = p.substr(2, 2);
    if (family >= "01" && family <= "13") return "DNxHD";
    static constexpr std::array<std::string_view, 9> kHr = {"16", "18", "19", "1a", "24", "25", "26", "27", "28"};
    if (std::find(kHr.begin(), kHr.end(), family) != kHr.end()) return "DNxHR";
    return "DNx";
  }
  static constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"013", "AVC"},   {"014", "HEVC"},       {"0110", "MPEG-1"},           {"010", "MPEG-2"},   {"0120", "MPEG-4"},
      {"02", "DV"},     {"0301", "JPEG 2000"}, {"0302", "TIFF/EP"},          {"0303", "VC-2"},    {"0304", "ACES"},
      {"0305", "VC-5"}, {"0306", "ProRes"},    {"0307", "DNx Uncompressed"}, {"0308", "JPEG XS"}, {"0309", "FFV1"},
      {"72", "VC-1"},
  };
  for (const auto& [prefix, codec] : kPrefixes)
    if (starts_with(p, prefix)) return std::string(codec);
  return std::nullopt;
}

std::string codec_name(std::string_view label, const LabelLookup& lookup) {
  if (auto codec = codec_from_label_structure(label)) return *codec;
  std::string symbol = lookup(label).value_or("");
  std::string upper = symbol;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  static constexpr std::pair<std::string_view, std::string_view> kKeywords[] = {
      {"DNXHR", "DNxHR"},   {"DNXHD", "DNxHD"},   {"VC-3", "DNx"},
      {"DNX", "DNx"},       {"AVC", "AVC"},       {"H.264", "AVC"},
      {"HEVC", "HEVC"},     {"H.265", "HEVC"},    {"PRORES", "ProRes"},
      {"MPEG-2", "MPEG-2"}, {"MPEG-4", "MPEG-4"}, {"JPEG 2000", "JPEG 2000"},
      {"VC-2", "VC-2"},     {"VC-1", "VC-1"},     {"UNCOMPRESSED", "Uncompressed"},
  };
  for (const auto& [keyword, codec] : kKeywords)
    if (upper.find(keyword) != std::string::npos) return std::string(codec);
  return symbol.empty() ? std::string(label) : symbol;
}

// What refine_codec may need beyond the label. read_document fills `rate` for every file but the
// other fields only when a picture coding was found, and each stays empty when its element is
// missing or unreadable.
struct PictureFacts {
  // Bits per second, either stated by the descriptor or estimated from the file size.
  std::optional<std::uint64_t> rate;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> depth;
  std::optional<double> sample_rate;
};

std::string refine_codec(std::string codec, std::string_view label, const PictureFacts& f) {
  auto dot = label.rfind('.');
  std::string_view group = dot == std::string_view::npos ? label : label.substr(dot + 1);
  if (codec == "ProRes") {
    if (group.size() < 6) return codec;
    static constexpr std::pair<std::string_view, std::string_view> kProfiles[] = {
        {"01", "ProRes 422 Proxy"}, {"02", "ProRes 422 LT"}, {"03", "ProRes 422"},
        {"04", "ProRes 422 HQ"},    {"05", "ProRes 4444"},   {"06", "ProRes 4444 XQ"},
    };
    for (const auto& [digits, name] : kProfiles)
      if (group.substr(4, 2) == digits) return std::string(name);
    return codec;
  }
  if (codec == "DNxHR") {
    if (group.size() < 4) return codec;
    static constexpr std::pair<std::string_view, std::string_view> kProfiles[] = {
        {"24", "DNxHR 444"}, {"25", "DNxHR HQX"}, {"26", "DNxHR HQ"}, {"27", "DNxHR SQ"}, {"28", "DNxHR LB"},
    };
    for (const auto& [digits, name] : kProfiles)
      if (group.substr(2, 2) == digits) return std::string(name);
    return codec;
  }
  if (codec == "DNxHD") {
    if (!f.rate) return codec;
    double megabits = static_cast<double>(*f.rate) / 1'000'000.0;
    double frame_rate = f.sample_rate && *f.sample_rate > 0 ? *f.sample_rate : 29.97;
    double pixels = f.width && f.height && *f.width != 0 && *f.height != 0
                        ? static_cast<double>(*f.width) * static_cast<double>(*f.height)
                        : 2'073'600.0;
    double normalised = megabits * (29.97 / frame_rate) * (2'073'600.0 / pixels);
    const char* cls = nullptr;
    if (normalised >= 28 && normalised < 65)
      cls = "36";
    else if (normalised >= 100 && normalised < 165)
      cls = "145";
    else if (normalised >= 165 && normalised < 290)
      cls = "220";
    if (cls) return fmt::format("DNxHD {}{}", cls, f.depth && *f.depth >= 10 ? "x" : "");
    if (normalised >= 380 && normalised < 500) return "DNxHD 444";
    return codec;
  }
  if (codec == "AVC") {
    if (!starts_with(group, "0132")) return codec;
    const char* grade = "100";
    if (f.width && *f.width >= 3840)
      grade = "200";
    else if (f.width && *f.width >= 1 && *f.width <= 1440)
      grade = "50";
    return fmt::format("AVC-Intra {}", grade);
  }
  return codec;
}

// Brings a time to one form: an ending of "T10:20:30Z" becomes " 10:20:30.000". A fraction that is
// already there is kept with its own number of digits.
std::string normalise_modified(std::string text) {
  while (!text.empty() && text.back() == 'Z') text.pop_back();
  if (auto t = text.find('T'); t != std::string::npos) text[t] = ' ';
  if (text.find('.') == std::string::npos) text += ".000";
  return text;
}

// Part after the last ':' empty or only '0' and '.': a null reference (the timecode track's).
bool is_null_package_ref(std::string_view id) {
  // An empty id counts as null too, so a blank SourcePackageID is not listed as a reference. An id
  // without a colon is tested whole.
  auto colon = id.rfind(':');
  std::string_view tail = colon == std::string_view::npos ? id : id.substr(colon + 1);
  return tail.find_first_not_of("0.") == std::string_view::npos;
}

// Appends `value` unless `seen` (views of the texts already in `list`) holds it, so that a package
// listing its references by the hundred thousand costs no more per reference than one listing two.
void push_unique(std::vector<std::string>& list, SeenTexts<>& seen, std::string_view value) {
  if (seen.insert(value)) list.emplace_back(value);
}

// `child_text` as a view into the document, which outlives the reading.
std::optional<std::string_view> child_view(const pugi::xml_node& element, std::string_view name) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element || local_name(child) != name) continue;
    std::string_view trimmed = text::trim(element_text(child));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  }
  return std::nullopt;
}

// Fallback for files whose descriptor gives no usable duration: 250 frames at 25/1 last 10
// seconds, so 80,000,000 bits give 8,000,000 per second. Only the first track found in the first
// material package is tried; if its values don't read, there is no estimate.
std::optional<std::uint64_t> estimate_from_material_track(const ElementIndex& idx, double size_bits) {
  const std::size_t material = idx.first_named(0, "MaterialPackage");
  if (material == npos) return std::nullopt;
  const std::size_t track = idx.first_below(material, [&](std::size_t k) { return ends_with(idx[k].name, "Track"); });
  if (track == npos) return std::nullopt;
  const std::size_t edit_rate = idx.first_named(track, "EditRate");
  const std::size_t length = idx.first_named(track, "ComponentLength");
  if (edit_rate == npos || length == npos) return std::nullopt;
  auto rate = parse_rational(element_text(idx[edit_rate].node));
  auto frames = parse_u64(text::trim(element_text(idx[length].node)));
  if (!rate || !frames || !(*rate > 0)) return std::nullopt;
  double seconds = static_cast<double>(*frames) / *rate;
  // A length of zero frames ends here, before the division.
  if (!(seconds > 0)) return std::nullopt;
  return saturate_u64(size_bits / seconds);
}

// The value of the Timecode component at `tc`, when its start and rate read.
std::optional<std::string> timecode_value(const ElementIndex& idx, std::size_t tc) {
  const pugi::xml_node& node = idx[tc].node;
  auto start = child_u64(node, "StartTimecode");
  auto fps = child_u64(node, "FramesPerSecond");
  if (!start || !fps || *fps == 0) return std::nullopt;
  double rate = static_cast<double>(*fps);
  // Climbs from the component to the nearest enclosing element whose name ends in "Track", as the
  // start is counted at that track's edit rate. If that EditRate doesn't read, the climb still
  // stops and FramesPerSecond stands in for it.
  for (std::size_t k = tc; k != npos; k = idx[k].parent) {
    if (ends_with(idx[k].name, "Track")) {
      if (auto r = child_rational(idx[k].node, "EditRate")) rate = *r;
      break;
    }
  }
  auto drop = child_text(node, "DropFrame");
  const bool drop_frame = drop && (*drop == "true" || *drop == "True" || *drop == "1");
  return format_timecode(*start, *fps, rate, drop_frame);
}

// The first Timecode that yields a value, package by package in document order, each package's own
// subtree in document order. A package inside another was searched with the outer one, so this is
// the first such Timecode in document order within any package: one pass, however packages nest.
std::optional<std::string> timecode_in(const ElementIndex& idx, std::string_view package) {
  std::size_t inside_until = 0;  // one past the last element of the packages seen so far
  for (std::size_t p = 1; p < idx[0].end; ++p) {
    if (idx[p].name == package) inside_until = std::max(inside_until, idx[p].end);
    if (p < inside_until && idx[p].name == "Timecode")
      if (auto value = timecode_value(idx, p)) return value;
  }
  return std::nullopt;
}

}  // namespace

// One leading plus is allowed, but no minus, blanks or other characters, so text that may carry
// blanks must be trimmed first.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // With only digits left, this catches overflow: 18446744073709551616 is refused rather than
  // wrapped.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<std::string> child_text(const pugi::xml_node& element, std::string_view name) {
  if (auto text = child_view(element, name)) return std::string(*text);
  return std::nullopt;
}

std::optional<std::uint32_t> parse_u32_field(const pugi::xml_node& element, std::string_view name) {
  auto text = child_text(element, name);
  if (!text) return std::nullopt;
  auto v = parse_u64(*text);
  // A value above 4294967295 is dropped, since the cast would silently keep only its low 32 bits.
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// Reads "30000/1001" as about 29.97 and a plain "25" as 25. In "1/2/3" the part after the first
// slash is no number, so the whole text is refused, as is a zero denominator.
std::optional<double> parse_rational(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return parse_float(text::trim(text));
  auto num = parse_float(text::trim(text.substr(0, slash)));
  auto den = parse_float(text::trim(text.substr(slash + 1)));
  if (!num || !den || *den == 0) return std::nullopt;
  return *num / *den;
}

std::string format_timecode(std::uint64_t frames, std::uint64_t fps, double rate, bool drop_frame) {
  if (fps == 0) fps = 1;  // callers never pass 0; avoid dividing by it all the same
  const double fps_f = static_cast<double>(fps);
  // An edit rate that rounds to the timecode rate (30000/1001 with 30) counts timecode frames
  // already; only a really different rate (50/1 with 25) is rescaled.
  if (rate > 0 && std::abs(rate - fps_f) > std::numeric_limits<double>::epsilon() && std::round(rate) != fps_f) {
    frames = saturate_u64(std::round(static_cast<double>(frames) / rate * fps_f));
  }
  if (drop_frame && (fps == 30 || fps == 60)) {
    // Drop-frame labels skip 0 and 1 (0 to 3 at 60) each minute except every tenth.
    const std::uint64_t drop = fps == 30 ? 2 : 4;
    const std::uint64_t per_ten_minutes = fps * 600 - drop * 9;
    const std::uint64_t per_minute = fps * 60 - drop;
    const std::uint64_t tens = frames / per_ten_minutes;
    const std::uint64_t rest = frames % per_ten_minutes;
    std::uint64_t skipped = drop * 9 * tens;
    if (rest >= drop) skipped += drop * ((rest - drop) / per_minute);
    frames = frames > std::numeric_limits<std::uint64_t>::max() - skipped ? std::numeric_limits<std::uint64_t>::max()
                                                                          : frames + skipped;
  }
  const std::uint64_t seconds_total = frames / fps;
  return fmt::format("{:02}{:02}{:02}{:02}", seconds_total / 3600, (seconds_total / 60) % 60, seconds_total % 60,
                     frames % fps);
}

// Builds an index of the whole tree on each call; read_document calls timecode_in directly so that
// it can reuse its own.
std::optional<std::string> find_timecode(const pugi::xml_node& root, std::string_view package) {
  return timecode_in(ElementIndex(root), package);
}

// Uses the shared dictionary, which is built on the first label looked up. If that build failed,
// lookups answer nothing and the names fall back to what the label's digits give.
Result<MxfMetadata> parse_regxml(std::string_view document, std::uint64_t file_size) {
  return parse_regxml(document, file_size, [](std::string_view urn) { return label_name(urn); });
}

namespace {

// Reads `document` in place: the parser decodes text inside the buffer, so its bytes change.
Result<MxfMetadata> read_document(std::string& document, std::uint64_t file_size, const LabelLookup& lookup) {
  if (auto bad = utf8_error(document)) return Error::mxf_native("RegXML is not UTF-8: " + *bad);

  pugi::xml_document doc;
  // What the reader looks at: element names and text, CDATA included, escapes decoded; a document
  // type declaration is kept as a node so that it can be refused. Line ends are normalised only
  // when there is a carriage return to normalise (the converter writes none); attribute values are
  // never read, so they are left as they are. An element's text is kept in the element itself
  // rather than in a node of its own (text() reads either), which halves the tree.
  unsigned flags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_doctype | pugi::parse_embed_pcdata;
  if (document.find('\r') != std::string::npos) flags |= pugi::parse_eol;
  auto parsed = doc.load_buffer_inplace(document.data(), document.size(), flags, pugi::encoding_utf8);
  if (!parsed)
    return Error::mxf_native(fmt::format("RegXML parse: {} at offset {}", parsed.description(), parsed.offset));
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_doctype)
      return Error::mxf_native("RegXML parse: document type declarations are not allowed");
  const pugi::xml_node root = doc.document_element();

  MxfMetadata md;
  md.operational_pattern = operational_pattern_name(child_text(root, "OperationalPattern"), lookup);

  // The converter writes about one element per 70 bytes of document.
  const ElementIndex idx(root, document.size() / 64 + 16);
  // Every EssenceDescription of essence, in document order: whether a package holds one is then a
  // look ahead in this list, not a walk of the package.
  std::vector<std::size_t> descriptions;
  std::size_t references = 0;  // at most, to make room for them at once
  for (std::size_t k = 1; k < idx[0].end; ++k) {
    if (file_descriptor_of(idx, k) != npos) descriptions.push_back(k);
    if (idx[k].name == "SourcePackageID") ++references;
  }

  std::vector<std::string> names;
  SeenTexts<> seen_names, seen_references;
  md.referenced_package_ids.reserve(references);
  std::optional<std::string> material_modified, file_modified;
  // Packages nest only in crafted documents. A SourcePackageID inside a material package nested in
  // another was listed with the outer one, so each is looked at once: when it lies inside any
  // material package seen so far, in document order.
  std::size_t in_material_until = 0;
  std::size_t next_description = 0;  // the first of `descriptions` past the current element
  for (std::size_t p = 1; p < idx[0].end; ++p) {
    if (p < in_material_until && idx[p].name == "SourcePackageID") {
      const std::string_view id = text::trim(element_text(idx[p].node));
      if (!is_null_package_ref(id)) push_unique(md.referenced_package_ids, seen_references, id);
      continue;
    }
    const bool material = idx[p].name == "MaterialPackage";
    if (!material && idx[p].name != "SourcePackage") continue;
    const pugi::xml_node& pkg = idx[p].node;
    if (auto name = child_view(pkg, "PackageName")) push_unique(names, seen_names, *name);
    if (material) {
      md.material_package_id = child_text(pkg, "PackageID");
      material_modified = child_text(pkg, "PackageLastModified");
      in_material_until = std::max(in_material_until, idx[p].end);
    } else {
      auto id = child_text(pkg, "PackageID");
      if (id) md.source_package_ids.push_back(*id);
      while (next_description < descriptions.size() && descriptions[next_description] <= p) ++next_description;
      if (next_description < descriptions.size() && descriptions[next_description] < idx[p].end) {
        if (id) md.file_package_id = id;
        file_modified = child_text(pkg, "PackageLastModified");
      }
    }
  }
  if (names.empty()) return Error::missing_field("PackageName");
  md.package_name = fmt::format("{}", fmt::join(names, " / "));

  pugi::xml_node descriptor;
  if (!descriptions.empty()) descriptor = idx[descriptions.front() + 1].node;

  std::optional<std::string> coding;
  std::optional<double> descriptor_rate;
  PictureFacts facts;
  if (descriptor) {
    coding = child_text(descriptor, "PictureCompression");
    if (!coding) coding = child_text(descriptor, "PictureEssenceCoding");
    descriptor_rate = child_rational(descriptor, "SampleRate");
    if (coding) {
      facts.width = parse_u32_field(descriptor, "StoredWidth");
      if (!facts.width) facts.width = parse_u32_field(descriptor, "SampledWidth");
      facts.height = parse_u32_field(descriptor, "StoredHeight");
      if (!facts.height) facts.height = parse_u32_field(descriptor, "SampledHeight");
      facts.depth = parse_u32_field(descriptor, "ComponentDepth");
      facts.sample_rate = descriptor_rate;
    }
  }

  const double size_bits = static_cast<double>(file_size) * 8.0;
  std::optional<std::uint64_t> estimate;
  std::optional<std::uint64_t> length;
  if (descriptor) length = child_u64(descriptor, "EssenceLength");
  if (descriptor && descriptor_rate && *descriptor_rate > 0 && length) {
    double seconds = static_cast<double>(*length) / *descriptor_rate;
    if (seconds > 0) estimate = saturate_u64(size_bits / seconds);
  } else {
    estimate = estimate_from_material_track(idx, size_bits);
  }
  std::optional<std::uint64_t> stated;
  if (descriptor) stated = child_u64(descriptor, "AverageBytesPerSecond");
  if (stated)
    facts.rate = *stated > std::numeric_limits<std::uint64_t>::max() / 8 ? std::numeric_limits<std::uint64_t>::max()
                                                                         : *stated * 8;
  else
    facts.rate = estimate;

  if (coding) {
    md.bit_rate = facts.rate;
    md.codec = refine_codec(codec_name(*coding, lookup), *coding, facts);
    md.width = facts.width;
    md.height = facts.height;
    md.component_depth = facts.depth;
    md.sample_rate = facts.sample_rate;
  } else {
    md.non_picture_bit_rate = facts.rate;
  }

  if (material_modified)
    md.modified = normalise_modified(std::move(*material_modified));
  else if (file_modified)
    md.modified = normalise_modified(std::move(*file_modified));

  md.start_timecode = timecode_in(idx, "MaterialPackage");
  if (!md.start_timecode) md.start_timecode = timecode_in(idx, "SourcePackage");
  return md;
}

}  // namespace

Result<MxfMetadata> parse_regxml_in_place(std::string& document, std::uint64_t file_size, const LabelLookup& lookup) {
  try {
    // Nothing is thrown for malformed XML, which comes back as an error value; the catch turns
    // exceptions into the same kind of result.
    return read_document(document, file_size, lookup);
  } catch (const std::exception& e) {  // allocation only: pugixml reports parse errors as values
    return Error::mxf_native(std::string("RegXML parse: ") + e.what());
  }
}

Result<MxfMetadata> parse_regxml(std::string_view document, std::uint64_t file_size, const LabelLookup& lookup) {
  try {
    std::string copy(document);
    return parse_regxml_in_place(copy, file_size, lookup);
  } catch (const std::exception& e) {  // the copy's allocation
    return Error::mxf_native(std::string("RegXML parse: ") + e.what());
  }
}

}  // namespace zelk::mxf::parser
