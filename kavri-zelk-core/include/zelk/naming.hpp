#pragma once
// The naming engine: proposes the new file name of every scanned MXF file, either from its package
// name (with an optional Hi/Lo marker) or from a pattern of variables in braces.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zelk/config.hpp"
#include "zelk/mxf/types.hpp"
#include "zelk/resolution.hpp"
#include "zelk/result.hpp"

namespace zelk::naming {

using config::NamingConfig;
using resolution::Resolution;

enum class SlashMode : std::uint8_t { Combine, Left, Right };

// Replaces what file systems reject: ':', '/', '\' become '-'; '*', '?', '<', '>', '|' become '_'; '"'
// becomes an apostrophe; every control character (U+0000 to U+001F and U+007F) becomes '_'. The
// result never names a folder: a name made only of dots ("." or "..") has its dots replaced by '_'.
// The length in characters is kept.
std::string sanitize_filename(std::string_view text);

// Replaces YYYY and YY (only with a year), then MM and DD.
std::string apply_date_format(std::string_view format, std::optional<std::string_view> year, std::string_view month,
                              std::string_view day);

namespace detail {
struct CompiledPattern;
}

class NamingEngine {
 public:
  // Checks the mode, then the slash mode, then compiles the package expression; errors are
  // Error::InvalidPattern.
  static Result<NamingEngine> create(NamingConfig config);

  // A bare file name (no folder), always ending in ".mxf". Fails only in variables mode without a
  // pattern.
  Result<std::string> generate_filename(const mxf::MxfFile& file, Resolution resolution) const;

  // The slash rule: in variables mode the last '/'-piece; otherwise by the slash mode.
  std::string resolve_package_name(std::string_view package_name) const;
  // The camera of a package name, mapped through audio_camera_keys.
  std::optional<std::string> resolve_camera(std::string_view package_name) const;
  std::optional<std::string> camera_for(const mxf::MxfFile& file) const;
  // V01, A02, or a learned label such as Boom_A02 when audio labels are in use.
  std::string audio_track_identifier(const mxf::MxfFile& file) const;

  const NamingConfig& config() const { return config_; }
  bool variables_mode() const { return variables_mode_; }
  SlashMode slash() const { return slash_; }
  bool has_package_regex() const { return package_regex_ != nullptr; }

 private:
  NamingEngine() = default;
  std::string generate_package_name_mode(const mxf::MxfFile& file, Resolution resolution) const;
  Result<std::string> generate_variables_mode(const mxf::MxfFile& file, Resolution resolution) const;

  NamingConfig config_;
  // Shared read-only between copies of one engine.
  std::shared_ptr<const detail::CompiledPattern> package_regex_;
  bool variables_mode_ = false;
  SlashMode slash_ = SlashMode::Combine;
};

}  // namespace zelk::naming
