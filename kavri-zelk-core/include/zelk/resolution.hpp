#pragma once
// Resolution class of one essence file: decided by its folder name, then its codec, then its bit rate.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace zelk::resolution {

enum class Resolution : std::uint8_t { HiRes, LoRes, UnknownRes };

// The bit-rate threshold every caller of the application passes, in megabits per second.
inline constexpr std::uint64_t kDefaultThresholdMbps = 100;

// "HiRes", "LoRes", "UnknownRes": also the text used in file names and views.
std::string_view display(Resolution resolution);

// Folder keywords win over the codec, the codec over the bit rate (bits per second, compared in whole
// megabits against threshold_mbps). Every DNx codec counts as low resolution.
Resolution detect(const std::filesystem::path& folder, const std::optional<std::string>& codec,
                  std::optional<std::uint64_t> bit_rate, std::uint64_t threshold_mbps);

inline std::ostream& operator<<(std::ostream& os, Resolution resolution) { return os << display(resolution); }

}  // namespace zelk::resolution
