#pragma once
// Whether an entry of a history, which may come from anywhere, may be acted on by an undo.

#include <filesystem>
#include <string>

#include "zelk/rollback.hpp"

namespace zelk::rollback {

// "{path} is outside {folder}, not touched".
std::string outside_text(const fs::path& path, const fs::path& folder);

// Whether an undo may act on an entry read from a file, and when not, why.
struct Trust {
  bool trusted = true;
  std::string refusal;  // "{path} ..., not touched"
};
Trust trust(const RollbackEntry& entry, const fs::path& folder);

// The part of `path` below `folder`, which it is inside (lexically).
fs::path below(const fs::path& path, const fs::path& folder);

}  // namespace zelk::rollback
