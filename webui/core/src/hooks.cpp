/*
 * Gives every hook call of a component lasting storage, matched by call order. next_slot returns
 * the slot at the instance's cursor, or null when there is none yet, and add_slot then appends
 * one. The runtime sets the cursor back to zero before a component renders, so the second hook
 * call finds the second slot again. Effects and intervals keep their state in such slots.
 */
#include "webui/hooks.hpp"

#include "hook_state.hpp"
#include "webui/runtime.hpp"

namespace webui {

namespace detail {

Instance::~Instance() {
  // Later hooks may refer to earlier ones: release in reverse order.
  while (!slots.empty()) slots.pop_back();
}

namespace {

Instance& hook_instance(const char* hook) {
  Runtime* rt = Runtime::current();
  Instance* in = rt ? rt->rendering_instance() : nullptr;
  if (!in) throw std::logic_error(std::string("webui: ") + hook + " called outside a component render");
  return *in;
}

struct TimerSlot {
  Runtime* rt = nullptr;
  TimerId id = 0;
  std::shared_ptr<std::function<void()>> fn;
  TimerSlot() = default;
  // The source gives up its id; otherwise its destructor would cancel the timer that the new slot
  // now owns.
  TimerSlot(TimerSlot&& o) noexcept : rt(o.rt), id(o.id), fn(std::move(o.fn)) { o.id = 0; }
  TimerSlot& operator=(TimerSlot&&) = delete;
  ~TimerSlot() {
    if (rt && id) rt->loop().cancel_timer(id);
  }
};

}  // namespace

// On null the cursor stays where it is, because add_slot fills that position and moves the cursor
// on.
Slot* next_slot(const char* hook, const std::type_info& type) {
  Instance& in = hook_instance(hook);
  if (in.cursor == in.slots.size()) return nullptr;
  if (*in.slot_types[in.cursor] != type) {
    throw std::logic_error(std::string("webui: ") + hook +
                           " called in a different order than on the component's first render");
  }
  return in.slots[in.cursor++].get();
}

// Call it only after next_slot returned null, when the cursor equals the slot count. Both vectors
// must grow together, since next_slot checks the type by the same index.
Slot& add_slot(const char* hook, const std::type_info& type, std::unique_ptr<Slot> slot) {
  Instance& in = hook_instance(hook);
  in.slots.push_back(std::move(slot));
  in.slot_types.push_back(&type);
  return *in.slots[in.cursor++];
}

void provide(std::type_index type, void* value) { hook_instance("provide_context").provided.emplace_back(type, value); }

// Starts at the calling component and climbs to the root, so the nearest provider wins. Within one
// instance the newest entry of the type wins.
void* find_context(const char* hook, std::type_index type) {
  for (const Instance* i = &hook_instance(hook); i; i = i->parent) {
    for (auto it = i->provided.rbegin(); it != i->provided.rend(); ++it) {
      if (it->first == type) return it->second;
    }
  }
  return nullptr;
}

}  // namespace detail

// Stores the newest function on each render and queues the effect; Runtime::run_effects decides
// whether it runs. Returns the number of runs completed so far.
std::uint64_t use_effect(std::function<void()> fn) {
  auto& e = detail::hook_slot<std::shared_ptr<detail::EffectState>>(
      "use_effect", [] { return std::make_shared<detail::EffectState>(); });
  e->fn = std::move(fn);
  if (Runtime* rt = Runtime::current()) rt->add_effect(e);
  return e->runs;
}

void use_interval(std::chrono::milliseconds period, std::function<void()> fn) {
  auto [slot, made] = detail::hook_state<detail::TimerSlot>("use_interval", [] { return detail::TimerSlot{}; });
  // Later renders swap in the new function but keep the running timer, so a changed period has no
  // effect.
  if (!made) {
    *slot.fn = std::move(fn);
    return;
  }
  Runtime* rt = Runtime::current();
  slot.rt = rt;
  slot.fn = std::make_shared<std::function<void()>>(std::move(fn));
  // The queued first tick cannot be cancelled like the timer, so it must not keep the function
  // alive: once the component is gone, lock() fails and the tick does nothing.
  std::weak_ptr<std::function<void()>> weak = slot.fn;
  auto tick = [weak] {
    if (auto f = weak.lock()) (*f)();
  };
  slot.id = rt->add_timer(period, tick);
  rt->spawn_local(tick);  // the first tick fires at once
}

}  // namespace webui
