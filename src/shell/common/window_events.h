// Events between windows ("projects-changed", "library-changed",
// "navigate-to-position"): a page sends one to every window or to the window
// of one label, and each window that listens gets the name and the JSON
// payload. Host-neutral: the desktop host subscribes one listener per web
// view, the loopback host one per server-sent event stream.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace qwl::shell {

struct WindowEvent {
    std::string name;
    std::string payload_json;  // the payload as compact JSON text ("null" when none)
};

class WindowEvents {
public:
    using Listener = std::function<void(const WindowEvent&)>;

    // Adds a listener for the window `label`; returns its id for unsubscribe.
    std::uint64_t subscribe(std::string label, Listener listener);
    void unsubscribe(std::uint64_t id);

    // Delivers to every listener; returns how many were reached.
    std::size_t emit_all(const WindowEvent& event);
    // Delivers to the listeners of one label; returns how many were reached.
    std::size_t emit_to(std::string_view label, const WindowEvent& event);

    std::size_t listener_count() const { return listeners_.size(); }

private:
    struct Entry {
        std::string label;
        Listener listener;
    };
    std::map<std::uint64_t, Entry> listeners_;
    std::uint64_t next_id_ = 1;
};

// What a window label may be: 1 to 64 of ASCII letters, digits, '-' and '_'
// ("main", "pacing-1700000000000"). Whether a label may call the shell's
// modules is the permission table's business, not this check's.
bool valid_window_label(std::string_view label);

}  // namespace qwl::shell
