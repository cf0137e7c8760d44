/*
 * Keeps a flat list of window label, event name and id, and consults it before anything is handed
 * to the window sinks. Listening adds a row, unlistening removes one, and forgetting a window
 * removes all its rows. Both ways of emitting count a window only when its sink reports a
 * delivery.
 */
#include "shell/modules/event.h"

#include <set>

namespace qwl::shell {

bool valid_event_name(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
                  c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// A given id is stored as it is, without a check for duplicates, and does not advance the counter.
std::uint64_t EventModule::listen(std::string label, std::string event, std::optional<std::uint64_t> id) {
    std::uint64_t key = id ? *id : next_id_++;
    registrations_.push_back(Registration{std::move(label), std::move(event), key});
    return key;
}

void EventModule::unlisten(std::string_view label, std::string_view event, std::uint64_t id) {
    // A window may only drop its own registrations.
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it)
        if (it->label == label && it->event == event && it->id == id) {
            // Erasing invalidates the iterator, so the loop ends here; an identical second
            // registration stays.
            registrations_.erase(it);
            return;
        }
}

bool EventModule::listening(std::string_view label, std::string_view event) const {
    for (const auto& r : registrations_)
        if (r.label == label && r.event == event) return true;
    return false;
}

std::size_t EventModule::emit(const std::string& event, const std::string& payload_json) {
    // The set folds several registrations of one window into one delivery.
    std::set<std::string> labels;
    for (const auto& r : registrations_)
        if (r.event == event) labels.insert(r.label);
    std::size_t reached = 0;
    WindowEvent e{event, payload_json};
    for (const auto& l : labels) reached += sinks_.emit_to(l, e) > 0 ? 1 : 0;
    return reached;
}

std::size_t EventModule::emit_to(std::string_view target, const std::string& event, const std::string& payload_json) {
    if (!listening(target, event)) return 0;
    return sinks_.emit_to(target, WindowEvent{event, payload_json}) > 0 ? 1 : 0;
}

void EventModule::forget(std::string_view label) {
    std::erase_if(registrations_, [&](const Registration& r) { return r.label == label; });
}

}  // namespace qwl::shell
