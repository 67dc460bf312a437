// A value-or-error result type shared by every layer.
//
// libstdc++ 12 (which the clang 14 fuzz build uses) has no std::expected, so
// this is a small stand-in with the same spirit and the same member names:
// [[nodiscard]], no exceptions for the error path, `fail(e)` to build an
// error, and `and_then` / `transform` / `or_else` / `transform_error` to chain
// steps. Moving to std::expected later is a rename of `fail` to
// `std::unexpected`. Where steps read better one after another than as a
// chain, OVRA_RETURN_IF_ERROR (at the end of this file) passes a failure on.
#pragma once

#include <cassert>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

namespace ovra {

template <class E>
struct Failure {
    E error;
};

// Builds the error side of a Result: `return fail(MyError{...});`
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

// The value of a successful Result<void, E>.
struct Ok {};

template <class T, class E>
class Result;

namespace detail {

template <class R>
struct is_result : std::false_type {};
template <class T, class E>
struct is_result<Result<T, E>> : std::true_type {};

// Calls `f` with the stored value, or with nothing when the value is the
// placeholder of Result<void, E>.
template <class F, class V>
decltype(auto) invoke_with_value(F&& f, V&& value) {
    if constexpr (std::is_same_v<std::decay_t<V>, Ok> && std::is_invocable_v<F>) {
        return std::invoke(std::forward<F>(f));
    } else {
        return std::invoke(std::forward<F>(f), std::forward<V>(value));
    }
}

// Storage and the chaining operations, shared by Result<T, E> and
// Result<void, E> (which stores Ok).
template <class V, class E>
class ResultBase {
  public:
    using error_type = E;

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    E& error() & {
        assert(!has_value());
        return std::get<1>(state_);
    }
    const E& error() const& {
        assert(!has_value());
        return std::get<1>(state_);
    }
    E&& error() && {
        assert(!has_value());
        return std::get<1>(std::move(state_));
    }

    // f(value) -> Result<U, E>; an error passes through unchanged.
    template <class F>
    auto and_then(F&& f) & {
        return and_then_impl(*this, std::forward<F>(f));
    }
    template <class F>
    auto and_then(F&& f) const& {
        return and_then_impl(*this, std::forward<F>(f));
    }
    template <class F>
    auto and_then(F&& f) && {
        return and_then_impl(std::move(*this), std::forward<F>(f));
    }

    // f(value) -> U, giving Result<U, E> (Result<void, E> when f returns void).
    template <class F>
    auto transform(F&& f) & {
        return transform_impl(*this, std::forward<F>(f));
    }
    template <class F>
    auto transform(F&& f) const& {
        return transform_impl(*this, std::forward<F>(f));
    }
    template <class F>
    auto transform(F&& f) && {
        return transform_impl(std::move(*this), std::forward<F>(f));
    }

    // f(error) -> Result<T, G>; a value passes through unchanged.
    template <class F>
    auto or_else(F&& f) & {
        return or_else_impl(*this, std::forward<F>(f));
    }
    template <class F>
    auto or_else(F&& f) const& {
        return or_else_impl(*this, std::forward<F>(f));
    }
    template <class F>
    auto or_else(F&& f) && {
        return or_else_impl(std::move(*this), std::forward<F>(f));
    }

    // f(error) -> G, giving Result<T, G>.
    template <class F>
    auto transform_error(F&& f) & {
        return transform_error_impl(*this, std::forward<F>(f));
    }
    template <class F>
    auto transform_error(F&& f) const& {
        return transform_error_impl(*this, std::forward<F>(f));
    }
    template <class F>
    auto transform_error(F&& f) && {
        return transform_error_impl(std::move(*this), std::forward<F>(f));
    }

  protected:
    template <class... A>
    explicit ResultBase(std::in_place_index_t<0> tag, A&&... args)
        : state_(tag, std::forward<A>(args)...) {}
    template <class G>
    explicit ResultBase(Failure<G>&& failure)
        : state_(std::in_place_index<1>, std::move(failure.error)) {}

    V& stored() & {
        assert(has_value());
        return std::get<0>(state_);
    }
    const V& stored() const& {
        assert(has_value());
        return std::get<0>(state_);
    }
    V&& stored() && {
        assert(has_value());
        return std::get<0>(std::move(state_));
    }

  private:
    // The value type that the public Result names: void for the Ok placeholder.
    using public_value = std::conditional_t<std::is_same_v<V, Ok>, void, V>;

    template <class Self>
    static decltype(auto) value_of(Self&& self) {
        return std::get<0>(std::forward<Self>(self).state_);
    }
    template <class Self>
    static decltype(auto) error_of(Self&& self) {
        return std::get<1>(std::forward<Self>(self).state_);
    }

    template <class Self, class F>
    static auto and_then_impl(Self&& self, F&& f) {
        using R = std::decay_t<decltype(invoke_with_value(std::forward<F>(f),
                                                          value_of(std::forward<Self>(self))))>;
        static_assert(is_result<R>::value, "and_then needs a function that returns a Result");
        static_assert(std::is_same_v<typename R::error_type, E>,
                      "and_then keeps the error type; use transform_error first");
        if (self.has_value())
            return invoke_with_value(std::forward<F>(f), value_of(std::forward<Self>(self)));
        return R(fail(error_of(std::forward<Self>(self))));
    }

    template <class Self, class F>
    static auto transform_impl(Self&& self, F&& f) {
        using U = std::remove_cv_t<decltype(invoke_with_value(std::forward<F>(f),
                                                              value_of(std::forward<Self>(self))))>;
        using R = Result<U, E>;
        if (!self.has_value()) return R(fail(error_of(std::forward<Self>(self))));
        if constexpr (std::is_void_v<U>) {
            invoke_with_value(std::forward<F>(f), value_of(std::forward<Self>(self)));
            return R();
        } else {
            return R(invoke_with_value(std::forward<F>(f), value_of(std::forward<Self>(self))));
        }
    }

    template <class Self, class F>
    static auto or_else_impl(Self&& self, F&& f) {
        using R = std::decay_t<decltype(std::invoke(std::forward<F>(f),
                                                    error_of(std::forward<Self>(self))))>;
        static_assert(is_result<R>::value, "or_else needs a function that returns a Result");
        static_assert(std::is_same_v<typename R::value_type, public_value>,
                      "or_else keeps the value type; use transform first");
        if (!self.has_value())
            return std::invoke(std::forward<F>(f), error_of(std::forward<Self>(self)));
        if constexpr (std::is_void_v<public_value>) {
            return R();
        } else {
            return R(value_of(std::forward<Self>(self)));
        }
    }

    template <class Self, class F>
    static auto transform_error_impl(Self&& self, F&& f) {
        using G = std::remove_cv_t<decltype(std::invoke(std::forward<F>(f),
                                                        error_of(std::forward<Self>(self))))>;
        using R = Result<public_value, G>;
        if (!self.has_value())
            return R(fail(std::invoke(std::forward<F>(f), error_of(std::forward<Self>(self)))));
        if constexpr (std::is_void_v<public_value>) {
            return R();
        } else {
            return R(value_of(std::forward<Self>(self)));
        }
    }

    std::variant<V, E> state_;
};

}  // namespace detail

template <class T, class E>
class [[nodiscard]] Result : public detail::ResultBase<T, E> {
    using Base = detail::ResultBase<T, E>;

  public:
    using value_type = T;

    Result(T value) : Base(std::in_place_index<0>, std::move(value)) {}
    template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
    Result(Failure<G> failure) : Base(std::move(failure)) {}

    T& value() & { return this->stored(); }
    const T& value() const& { return this->stored(); }
    T&& value() && { return std::move(*this).stored(); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    template <class U>
    T value_or(U&& fallback) const& {
        return this->has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    T value_or(U&& fallback) && {
        return this->has_value() ? std::move(*this).value()
                                 : static_cast<T>(std::forward<U>(fallback));
    }
};

// Result<void, E>: success carries nothing (it stores the Ok placeholder).
template <class E>
class [[nodiscard]] Result<void, E> : public detail::ResultBase<Ok, E> {
    using Base = detail::ResultBase<Ok, E>;

  public:
    using value_type = void;

    Result() : Base(std::in_place_index<0>) {}
    Result(Ok) : Base(std::in_place_index<0>) {}
    template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
    Result(Failure<G> failure) : Base(std::move(failure)) {}
};

}  // namespace ovra

// OVRA_RETURN_IF_ERROR(result);
//
// Returns the error of `result` (a Result, named or just made) from the
// enclosing function, which must return a Result whose error type can be
// built from it; a success goes on to the next statement. It is a statement,
// not an expression: without GNU statement expressions (which MSVC lacks) a
// macro cannot hand the value back, so a value is taken from a named result:
//
//     auto key = decode_key(text);
//     OVRA_RETURN_IF_ERROR(key);
//     use(*key);
//
//     OVRA_RETURN_IF_ERROR(plugin.initialize(settings));  // Result<void, E>
//
// The `else` keeps an `else` that follows the macro bound to the caller's own
// `if`; the variadic form lets the argument hold commas (template arguments).
#define OVRA_RETURN_IF_ERROR(...)                                           \
    if (auto&& ovra_checked_result_ = (__VA_ARGS__); !ovra_checked_result_) \
        return ::ovra::fail(std::move(ovra_checked_result_).error());       \
    else                                                                    \
        static_cast<void>(0)
