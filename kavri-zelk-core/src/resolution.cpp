/*
 * Classifies footage as high or low resolution from its folder name, then its codec, then its bit
 * rate. The first clue that decides wins; one that is absent or matches nothing falls through to
 * the next, and UnknownRes is left when none decides.
 */
#include "zelk/resolution.hpp"

#include <algorithm>
#include <array>

#include "zelk/paths.hpp"
#include "zelk/text.hpp"

namespace zelk::resolution {

namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

}  // namespace

std::string_view display(Resolution resolution) {
  static constexpr std::array<std::string_view, 3> kNames = {"HiRes", "LoRes", "UnknownRes"};
  // Indexed by the enumerator's value, so the names must keep the enum's order.
  return kNames.at(static_cast<std::size_t>(resolution));
}

Resolution detect(const std::filesystem::path& folder, const std::optional<std::string>& codec,
                  std::optional<std::uint64_t> bit_rate, std::uint64_t threshold_mbps) {
  if (auto name = paths::file_name(folder); name && text::is_valid_utf8(*name)) {
    // ASCII case mapping suffices: no other letter maps onto the keywords' letters in a way that could
    // complete one.
    const std::string lower = text::ascii_lower(*name);
    // Substring tests with high first: "high_proxy" is HiRes.
    if (contains_any(lower, {"hires", "highres", "high", "full"})) return Resolution::HiRes;
    if (contains_any(lower, {"lores", "lowres", "low", "proxy"})) return Resolution::LoRes;
  }
  if (codec) {
    const std::string upper = text::ascii_upper(*codec);
    if (contains_any(upper, {"AVC", "H264", "H.264"})) return Resolution::HiRes;
    if (contains_any(upper, {"VC-3", "DNX"})) return Resolution::LoRes;
  }
  if (bit_rate) {
    // Integer division drops the fraction: with a threshold of 50, 50,999,999 gives 50 and LoRes,
    // 51,000,000 gives HiRes.
    return *bit_rate / 1'000'000 > threshold_mbps ? Resolution::HiRes : Resolution::LoRes;
  }
  return Resolution::UnknownRes;
}

}  // namespace zelk::resolution
