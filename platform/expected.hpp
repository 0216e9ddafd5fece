/*
 * Carries either a result or an error through return values. A function returns its value directly
 * or wraps a failure in unexpected(), and the caller tests the Expected before touching value() or
 * error(). QM_TRY and QM_CHECK do that test and pass the error on, so they belong in functions
 * that themselves return an Expected whose error type can be built from it.
 */
#pragma once
// A value or an error. The distribution has no std::expected for g++ 12, so this is the small part of it
// that the program uses.
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

// The wrapper marks a failure by its type. In an Expected<std::string, std::string> a bare string
// means success, and only this wrapper makes it an error.
template <class E>
struct Unexpected {
  E error;
};

// Decays the argument so that the wrapper owns its error: an lvalue is copied, an rvalue moved.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  // The condition limits this conversion to arguments from which T can be built. State is chosen
  // by index and not by type, which keeps the variant unambiguous when T and E are the same.
  template <class U = T, std::enable_if_t<std::is_constructible_v<T, U&&>, int> = 0>
  Expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT: implicit by design
  // G need not be E, as long as E can be built from it; a const char* can thus become a
  // std::string error.
  template <class G>
  Expected(Unexpected<G> error) : state_(std::in_place_index<1>, std::move(error.error)) {}  // NOLINT
  // A default-constructed Expected is a success holding T(), not an error.
  Expected() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Calling this on an error is a mistake of the caller. The assert stops it in debug builds; with
  // NDEBUG, std::get throws std::bad_variant_access.
  T& value() & {
    assert(has_value());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    assert(!has_value());
    return std::get<1>(state_);
  }
  const E& error() const& {
    assert(!has_value());
    return std::get<1>(state_);
  }
  // Lets std::move(result).error() hand the error over without a copy, as the macros below do.
  E&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(state_));
  }

  // Copies the held value and leaves this object untouched. The fallback argument is evaluated
  // even when it is not needed.
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> state_;
};

// With no value to store, a flag records the outcome. E must be default-constructible, because
// error_ exists on success too.
template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  template <class G>
  Expected(Unexpected<G> error) : error_(std::move(error.error)), failed_(true) {}  // NOLINT

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value()); }
  E& error() & {
    assert(failed_);
    return error_;
  }
  const E& error() const& {
    assert(failed_);
    return error_;
  }
  E&& error() && {
    assert(failed_);
    return std::move(error_);
  }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace platform

#define QM_CONCAT_INNER(a, b) a##b
#define QM_CONCAT(a, b) QM_CONCAT_INNER(a, b)

// `QM_TRY(auto x, f());` declares x from a successful result or returns the error to the caller.
#define QM_TRY(declaration, expression)                                                \
  auto QM_CONCAT(qm_result_, __LINE__) = (expression);                                 \
  if (!QM_CONCAT(qm_result_, __LINE__))                                                \
    return ::platform::unexpected(std::move(QM_CONCAT(qm_result_, __LINE__)).error()); \
  declaration = std::move(*QM_CONCAT(qm_result_, __LINE__))

// `QM_CHECK(f());` returns the error of a failed result to the caller.
#define QM_CHECK(expression)                                                       \
  do {                                                                             \
    auto qm_checked = (expression);                                                \
    if (!qm_checked) return ::platform::unexpected(std::move(qm_checked).error()); \
  } while (false)
