// Process-wide states, at most one value per type, looked up by type. Command
// bodies receive them by reference through the dispatcher.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include <fmt/format.h>

#include "lib/panic.h"

namespace qwl {

class StateStore {
public:
    // Registers a state; a second value of the same type is a fatal failure.
    template <class T>
    T& manage(std::unique_ptr<T> value) {
        std::lock_guard<std::mutex> l(mutex_);
        auto key = std::type_index(typeid(T));
        if (entries_.count(key))
            panic(fmt::format("state for type '{}' is already being managed", T::kRegistryName));
        T* raw = value.get();
        entries_.emplace(key, Entry{T::kRegistryName, std::shared_ptr<void>(std::move(value))});
        return *raw;
    }

    template <class T>
    T* try_get() {
        std::lock_guard<std::mutex> l(mutex_);
        auto it = entries_.find(std::type_index(typeid(T)));
        return it == entries_.end() ? nullptr : static_cast<T*>(it->second.value.get());
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> l(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        std::string name;
        std::shared_ptr<void> value;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, Entry> entries_;
};

}  // namespace qwl
