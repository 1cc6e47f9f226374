#pragma once
// Result<T>: a value or an Error. Failures are values; nothing here throws on the success path.
// A library that must not know Error names its own error type as the second argument.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "zelk/error.hpp"

namespace zelk {

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  Result(E error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const& {
    assert(!ok());
    return *error_;
  }
  E&& error() && {
    assert(!ok());
    return std::move(*error_);
  }

 private:
  std::optional<E> error_;
};

inline Result<void> ok() { return {}; }

}  // namespace zelk

// Propagates an error from an expression of type Result<...>; usable in functions returning any Result.
#define ZELK_TRY(expr)                                            \
  do {                                                            \
    auto&& zelk_try_r_ = (expr);                                  \
    if (!zelk_try_r_.ok()) return std::move(zelk_try_r_).error(); \
  } while (0)

// Propagates an error as ZELK_TRY does, or else moves the value into `lhs`, which may declare it:
//   ZELK_TRY_ASSIGN(auto text, fsops::read_regular_file(file));
//   ZELK_TRY_ASSIGN(settings.name, read_name(v));
// It expands to more than one statement: not the sole body of an unbraced if or loop.
// `lhs` and the temporary's name are declarations, which parentheses would break.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ZELK_TRY_ASSIGN(lhs, expr) ZELK_TRY_ASSIGN_(ZELK_TRY_CONCAT_(zelk_try_a_, __LINE__), lhs, expr)
#define ZELK_TRY_ASSIGN_(tmp, lhs, expr)        \
  auto&& tmp = (expr);                          \
  if (!tmp.ok()) return std::move(tmp).error(); \
  lhs = std::move(tmp).value()
// NOLINTEND(bugprone-macro-parentheses)
#define ZELK_TRY_CONCAT_(a, b) ZELK_TRY_CONCAT2_(a, b)
#define ZELK_TRY_CONCAT2_(a, b) a##b
