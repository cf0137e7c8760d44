// Errors as values. A command, a query or a decoder either produces its value or
// a message text; the message travels unchanged up to the caller that shows it.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qwl {

struct Error {
    std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

struct Unit {};

template <class T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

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
    T take() && {
        assert(ok());
        return std::move(std::get<0>(v_));
    }
    T* operator->() { return &value(); }
    T& operator*() { return value(); }

    const std::string& error() const& {
        assert(!ok());
        return std::get<1>(v_).message;
    }
    std::string error() && {
        assert(!ok());
        return std::move(std::get<1>(v_).message);
    }
    Error take_error() && { return std::move(std::get<1>(v_)); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Unit) {}
    Result(Error e) : failed_(true), e_(std::move(e)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    void take() && {}
    const std::string& error() const& { return e_.message; }
    std::string error() && { return std::move(e_.message); }
    Error take_error() && { return std::move(e_); }

private:
    bool failed_ = false;
    Error e_;
};

using Status = Result<void>;

inline Status ok_status() { return {}; }

}  // namespace qwl

// Evaluates a Result-returning expression; on failure returns its error from the
// enclosing function, otherwise yields the value. (GNU statement expression.)
#define QWL_TRY(expr)                                             \
    ({                                                            \
        auto qwl_try_r_ = (expr);                                 \
        if (!qwl_try_r_.ok()) return std::move(qwl_try_r_).take_error(); \
        std::move(qwl_try_r_).take();                             \
    })
