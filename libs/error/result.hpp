#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "error/error.hpp"

// The value of an operation that can fail: either a T or an Error.
// Exceptions never cross a Result API: a function returning Result turns
// whatever it catches into an Error (Error::from_exception) before it returns.
template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  template <class U = T,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
                                     !std::is_same_v<std::decay_t<U>, Error>>>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return check_value(), std::get<0>(state_); }
  const T& value() const& { return check_value(), std::get<0>(state_); }
  T&& value() && { return check_value(), std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return check_error(), std::get<1>(state_); }
  Error&& error() && { return check_error(), std::get<1>(std::move(state_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }

  // Adds an outer message to a failure; a success passes through.
  Result&& context(std::string outer) && {
    if (!ok()) std::get<1>(state_).context(std::move(outer));
    return std::move(*this);
  }

 private:
  void check_value() const { assert(ok() && "value() of a failed Result"); }
  void check_error() const { assert(!ok() && "error() of a successful Result"); }

  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok() && "value() of a failed Result"); }

  const Error& error() const& { return check_error(), *error_; }
  Error&& error() && { return check_error(), std::move(*error_); }

  Result&& context(std::string outer) && {
    if (error_) error_->context(std::move(outer));
    return std::move(*this);
  }

 private:
  void check_error() const { assert(!ok() && "error() of a successful Result"); }

  std::optional<Error> error_;
};

using Status = Result<void>;

// Propagation in plain functions and in coroutines:
//   QN_TRY(auto text, read_file(path));   QN_CHECK(write_file(path, text));
//   QN_CO_TRY(auto reply, co_await get(url));   QN_CO_CHECK(co_await put(url));
// QN_TRY and QN_CO_TRY expand to several statements (the declaration must stay
// in scope), so they cannot stand alone after an unbraced if/else or loop.
#define QN_CONCAT_INNER(a, b) a##b
#define QN_CONCAT(a, b) QN_CONCAT_INNER(a, b)
#define QN_TRY_IMPL(ret, tmp, decl, expr)    \
  auto tmp = (expr);                         \
  if (!tmp.ok()) ret std::move(tmp).error(); \
  decl = std::move(tmp).value()
#define QN_TRY(decl, expr) QN_TRY_IMPL(return, QN_CONCAT(qn_try_, __LINE__), decl, expr)
#define QN_CO_TRY(decl, expr) QN_TRY_IMPL(co_return, QN_CONCAT(qn_try_, __LINE__), decl, expr)
#define QN_CHECK_IMPL(ret, tmp, expr)          \
  do {                                         \
    auto tmp = (expr);                         \
    if (!tmp.ok()) ret std::move(tmp).error(); \
  } while (0)
#define QN_CHECK(expr) QN_CHECK_IMPL(return, QN_CONCAT(qn_check_, __LINE__), expr)
#define QN_CO_CHECK(expr) QN_CHECK_IMPL(co_return, QN_CONCAT(qn_check_, __LINE__), expr)
