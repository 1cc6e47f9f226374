#pragma once
// The one error type of the engine and the store. Its display text is what the user sees.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace zelk {

class Error {
 public:
  enum class Kind {
    Io,              // "IO error: {}"
    Json,            // "JSON parsing error: {}"
    Database,        // "Project memory database error: {}"
    Metadata,        // "Failed to parse metadata: {}"
    MxfNative,       // "MXF native parse failed: {}"
    InvalidPattern,  // "Invalid naming pattern: {}"
    MissingField,    // "Missing required metadata field: {}"
    Message,         // "{}"
    Count_           // keep last
  };

  Error(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  static Error io(std::string detail) { return {Kind::Io, std::move(detail)}; }
  static Error io(const std::error_code& ec) { return {Kind::Io, os_message(ec)}; }
  static Error io_errno(int err) { return io(std::error_code(err, std::generic_category())); }
  static Error json(std::string detail) { return {Kind::Json, std::move(detail)}; }
  static Error database(std::string detail) { return {Kind::Database, std::move(detail)}; }
  static Error metadata(std::string detail) { return {Kind::Metadata, std::move(detail)}; }
  static Error mxf_native(std::string detail) { return {Kind::MxfNative, std::move(detail)}; }
  static Error invalid_pattern(std::string detail) { return {Kind::InvalidPattern, std::move(detail)}; }
  static Error missing_field(std::string field) { return {Kind::MissingField, std::move(field)}; }
  static Error message(std::string text) { return {Kind::Message, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The inner error's text or the carried text, without the kind's prefix.
  const std::string& detail() const { return detail_; }
  // The user-facing text: the kind's prefix followed by the detail.
  std::string display() const { return std::string(prefix(kind_)) + detail_; }

  static std::string_view prefix(Kind kind) {
    static constexpr std::array<std::string_view, static_cast<std::size_t>(Kind::Count_)> kPrefixes = {
        "IO error: ",
        "JSON parsing error: ",
        "Project memory database error: ",
        "Failed to parse metadata: ",
        "MXF native parse failed: ",
        "Invalid naming pattern: ",
        "Missing required metadata field: ",
        "",
    };
    static_assert(kPrefixes.size() == static_cast<std::size_t>(Kind::Count_));
    return kPrefixes[static_cast<std::size_t>(kind)];
  }

  // The operating system's message with its code, as users of other tools know it:
  // "No such file or directory (os error 2)".
  static std::string os_message(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

}  // namespace zelk
