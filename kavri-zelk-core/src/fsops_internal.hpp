#pragma once
// What the file-layer sources share and nobody else needs.

#include <cerrno>
#include <system_error>

namespace zelk::fsops::internal {

inline std::error_code last_error() { return {errno, std::generic_category()}; }

// The answers of a file system or kernel that lacks a flag or a call, rather than refusing it.
inline bool flag_unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

}  // namespace zelk::fsops::internal
