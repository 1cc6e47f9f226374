// What the runtime keeps per mounted component for its hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "webui/hooks.hpp"
#include "webui/reactive.hpp"

namespace webui::detail {

struct EffectState {
  std::function<void()> fn;
  std::vector<Dependency> deps;
  bool ran = false;
  std::uint64_t runs = 0;
};

struct Instance {
  std::string path;
  Instance* parent = nullptr;
  std::uint64_t seen_in_pass = 0;
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<const std::type_info*> slot_types;
  std::size_t cursor = 0;
  std::vector<std::pair<std::type_index, void*>> provided;  // provide_context, in call order
  ~Instance();
};

}  // namespace webui::detail
