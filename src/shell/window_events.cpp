/*
 * Keeps a table of listeners, each stored under its own id with a window label, and delivers an
 * event by calling them one after another on the caller's thread. Delivery goes to the whole table
 * or to the entries whose label matches exactly, and returns how many listeners were called, 0
 * when none matched.
 */
#include "shell/window_events.h"

#include <vector>

namespace qwl::shell {

std::uint64_t WindowEvents::subscribe(std::string label, Listener listener) {
    std::uint64_t id = next_id_++;
    listeners_.emplace(id, Entry{std::move(label), std::move(listener)});
    return id;
}

void WindowEvents::unsubscribe(std::uint64_t id) { listeners_.erase(id); }

// Listeners may unsubscribe (a stream that closed) while an event goes out, so
// the targets are collected first.
std::size_t WindowEvents::emit_all(const WindowEvent& event) {
    std::vector<Listener> targets;
    for (const auto& [id, e] : listeners_) targets.push_back(e.listener);
    // These are copies, so a listener that an earlier one unsubscribes during this loop still gets
    // the event and is counted.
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
    if (label == "main") return true;
    std::size_t dash = label.find('-');
    // So "ab-12" passes, while "ab", "-12" and "ab-" fail here; "ab-1-2" fails below, because its
    // second dash is not a digit.
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == label.size() || label.size() > 64) return false;
    for (std::size_t i = 0; i < dash; ++i)
        if (label[i] < 'a' || label[i] > 'z') return false;
    for (std::size_t i = dash + 1; i < label.size(); ++i)
        if (label[i] < '0' || label[i] > '9') return false;
    return true;
}

}  // namespace qwl::shell
