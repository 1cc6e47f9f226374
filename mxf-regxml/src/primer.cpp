#include "primer.hpp"

#include <cstring>
#include <string>

#include "klv.hpp"
#include "reuse.hpp"

namespace mxf_regxml::detail {

namespace {

constexpr Key16 kInstanceUid = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x00,
                                0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00};

}  // namespace

Result<std::uint16_t> Primer::read(std::span<const std::uint8_t> v, const DictionaryData& dict) {
  if (v.size() < 8) return fail("the primer pack is too short (" + std::to_string(v.size()) + " bytes)");
  const std::uint64_t count = be(v.subspan(0, 4));
  const std::uint64_t item = be(v.subspan(4, 4));
  if (item != 18) return fail("the primer pack has entries of " + std::to_string(item) + " bytes, expected 18");
  if (count > (v.size() - 8) / 18) {
    return fail("the primer pack declares " + std::to_string(count) + " entries but holds room for " +
                std::to_string((v.size() - 8) / 18));
  }
  // InstanceUID is statically 0x3c0a; should a primer map it elsewhere, the lowest such tag wins.
  std::uint16_t uid_tag = 0x3c0a;
  bool remapped = false;
  const Key16 uid_key = element_match_key(kInstanceUid);
  entries.reserve(static_cast<std::size_t>(count));
  // A table over all 65,536 tags, made once per thread; only the primer's tags are set, and
  // clear() sets them back.
  if (tag_element.empty()) tag_element.assign(65536, kNotInPrimer);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = v.data() + 8 + i * 18;
    const auto tag = static_cast<std::uint16_t>(e[0] << 8 | e[1]);
    // A tag listed twice keeps its first UL.
    if (tag_element[tag] != kNotInPrimer) continue;
    Key16 ul;
    std::memcpy(ul.data(), e + 2, ul.size());
    const Key16 match = element_match_key(ul);
    if (match == uid_key && (!remapped || tag < uid_tag)) {
      uid_tag = tag;
      remapped = true;
    }
    entries.push_back({tag, dict.element_index.find(match)});
    tag_element[tag] = entries.back().element;
  }
  return uid_tag;
}

void Primer::clear(std::size_t keep) {
  for (const PrimerEntry& e : entries) tag_element[e.tag] = kNotInPrimer;
  clear_keeping(entries, keep);
}

}  // namespace mxf_regxml::detail
