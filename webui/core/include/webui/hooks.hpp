// Hooks: the state a component keeps between its renders. Call them in the same order on every
// render of a component.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "webui/reactive.hpp"

namespace webui {

namespace detail {

struct Slot {
  virtual ~Slot() = default;
};
template <class T>
struct ValueSlot : Slot {
  template <class... A>
  explicit ValueSlot(A&&... a) : value(std::forward<A>(a)...) {}
  T value;
};

// The state of the hook at the rendering component's cursor, the cursor moved past it; null on
// the component's first render, where the hook brings its own with add_slot. Both throw
// std::logic_error outside a component render or when the hooks come in another order.
Slot* next_slot(const char* hook, const std::type_info& type);
Slot& add_slot(const char* hook, const std::type_info& type, std::unique_ptr<Slot> slot);

template <class T>
struct HookState {
  T& value;
  bool made;  // on this render: the component's first
};

// The hook's state, made by `make` on the component's first render.
template <class T, class Make>
HookState<T> hook_state(const char* hook, Make&& make) {
  if (Slot* slot = next_slot(hook, typeid(T))) return {static_cast<ValueSlot<T>*>(slot)->value, false};
  Slot& made = add_slot(hook, typeid(T), std::make_unique<ValueSlot<T>>(make()));
  return {static_cast<ValueSlot<T>&>(made).value, true};
}

template <class T, class Make>
T& hook_slot(const char* hook, Make&& make) {
  return hook_state<T>(hook, std::forward<Make>(make)).value;
}

void provide(std::type_index type, void* value);
void* find_context(const char* hook, std::type_index type);

}  // namespace detail

// A value made once, on the component's first render, and kept for its lifetime.
template <class T, class Make>
T& use_once(Make&& make) {
  return detail::hook_slot<T>("use_once", std::forward<Make>(make));
}

// A signal owned by the component, initialised on its first render.
template <class T>
Signal<T> use_signal(T initial) {
  return detail::hook_slot<Signal<T>>("use_signal", [&] { return Signal<T>(std::move(initial)); });
}

// A memo owned by the component: computed again only when what it read changed.
template <class T>
Memo<T> use_memo(std::function<T()> compute) {
  return detail::hook_slot<Memo<T>>("use_memo", [&] { return Memo<T>(std::move(compute)); });
}

// Runs after the first render and after every render in which a signal or memo that its
// last run read has changed. Returns how often it ran (for tests).
std::uint64_t use_effect(std::function<void()> fn);

// Makes a copy of `value` (taken on the first render) a context value for this component and
// every component below it. Returns the kept copy.
template <class T>
T& provide_context(T value) {
  auto [kept, made] = detail::hook_state<T>("provide_context", [&] { return std::move(value); });
  if (made) detail::provide(std::type_index(typeid(T)), &kept);
  return kept;
}

class MissingContext : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The nearest context value of type T above (or in) this component; throws MissingContext.
template <class T>
T& use_context() {
  void* p = detail::find_context("use_context", std::type_index(typeid(T)));
  if (!p) throw MissingContext(std::string("webui: no context value of type ") + typeid(T).name());
  return *static_cast<T*>(p);
}

// Calls fn every `period` on the UI thread while the component lives; the first call is at
// once (on the loop, after this render).
void use_interval(std::chrono::milliseconds period, std::function<void()> fn);

}  // namespace webui
