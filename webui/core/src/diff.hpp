// The keyed diff: the patch ops that turn the tree the page shows into the next render's tree.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "webui/element.hpp"

namespace webui::detail {

// For each new child, the old position it was matched with (-1: none). Marks the longest
// increasing run of old positions: those children stay where they are, the others move.
std::vector<bool> stable_positions(const std::vector<long>& src);

class Differ {
 public:
  // Ids are handed out from next_id on; ops are appended to `ops`. Controls in `touched` (the
  // user changed them since the last render) get their properties sent again.
  Differ(std::uint64_t& next_id, nlohmann::json& ops, const std::unordered_set<std::uint64_t>* touched = nullptr)
      : next_id_(next_id), ops_(ops), touched_(touched) {}

  // The node as an "ins" op carries it, with fresh ids for it and everything below.
  nlohmann::json node_json(El& n);
  // Patches the page's node of `o` into `n`; n takes o's id.
  void node(El& o, El& n);
  // Patches the children of page node `parent` from `old` into `neu`: matched by key (by
  // position where keys repeat, or for unkeyed children), removed, moved and inserted.
  void children(std::uint64_t parent, std::vector<El>& old, std::vector<El>& neu);

 private:
  std::uint64_t& next_id_;
  nlohmann::json& ops_;
  const std::unordered_set<std::uint64_t>* touched_;
};

}  // namespace webui::detail
