/*
 * Keeps listeners in a map ordered by id and calls them directly on the emitting thread, so an
 * emit returns after its listeners have run.
 */
#include "shell/common/window_events.h"

#include <vector>

namespace qwl::shell {

std::uint64_t WindowEvents::subscribe(std::string label, Listener listener) {
    // Ids start at 1 and only count up, so a stale id cannot remove a later listener.
    std::uint64_t id = next_id_++;
    listeners_.emplace(id, Entry{std::move(label), std::move(listener)});
    return id;
}

void WindowEvents::unsubscribe(std::uint64_t id) { listeners_.erase(id); }

// Listeners may unsubscribe (a stream that closed) while an event goes out, so
// the targets are collected first.
std::size_t WindowEvents::emit_all(const WindowEvent& event) {
    std::vector<Listener> targets;
    // Copies the function itself, which keeps it callable if its entry is erased meanwhile; such a
    // listener is still called and counted.
    for (const auto& [id, e] : listeners_) targets.push_back(e.listener);
    for (const auto& l : targets) l(event);
    return targets.size();
}

std::size_t WindowEvents::emit_to(std::string_view label, const WindowEvent& event) {
    std::vector<Listener> targets;
    for (const auto& [id, e] : listeners_)
        if (e.label == label) targets.push_back(e.listener);
    for (const auto& l : targets) l(event);
    return targets.size();
}

bool valid_window_label(std::string_view label) {
    if (label.empty() || label.size() > 64) return false;
    for (char c : label) {
        // Explicit ASCII ranges keep the result independent of the locale.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace qwl::shell
