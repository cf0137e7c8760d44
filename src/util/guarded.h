// A value behind a mutex that remembers whether a holder failed while inside.
// Once poisoned, every later lock attempt reports the fixed poisoned-lock text
// instead of handing out state that may be half-changed.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "util/result.h"

namespace qwl {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    class Lock {
    public:
        Lock(Lock&& o) noexcept
            : owner_(std::exchange(o.owner_, nullptr)), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock() {
            // An exception unwinding through the holder means the guarded value may
            // be inconsistent: mark it so later users get an error, not bad data.
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

    private:
        friend class Guarded;
        Lock(Guarded* owner, std::unique_lock<std::mutex> l)
            : owner_(owner), lock_(std::move(l)), exceptions_(std::uncaught_exceptions()) {}
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Result<Lock> lock() {
        std::unique_lock<std::mutex> l(mutex_);
        if (poisoned_) return err(kPoisonedLock);
        return Lock(this, std::move(l));
    }

    // For holders that must go on with the value whatever an earlier holder
    // left behind (the spelling language is a plain text that cannot be half
    // written): locks even when poisoned.
    Lock lock_ignoring_poison() { return Lock(this, std::unique_lock<std::mutex>(mutex_)); }

    bool poisoned() const { return poisoned_; }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

}  // namespace qwl
