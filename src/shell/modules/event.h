// Which window listens to which event. A page asks to listen before it is
// sent anything; emitting then reaches only windows that listen to that
// event, each once. Delivery itself goes through WindowEvents, where every
// host keeps one sink per window (a web view, an event stream).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "shell/common/window_events.h"
#include "util/result.h"

namespace qwl::shell {

// Event names: 1 to 128 of ASCII letters, digits and "-/:_".
bool valid_event_name(std::string_view name);
inline constexpr const char* kBadEventName = "event names are 1 to 128 ASCII letters, digits, '-', '/', ':' or '_'";

class EventModule {
public:
    explicit EventModule(WindowEvents& sinks) : sinks_(sinks) {}

    // Registers `label` for `event` under `id` (one of the window's own
    // numbering when given, else a fresh one); returns the id.
    std::uint64_t listen(std::string label, std::string event, std::optional<std::uint64_t> id = std::nullopt);
    void unlisten(std::string_view label, std::string_view event, std::uint64_t id);
    // Returns how many windows were reached.
    std::size_t emit(const std::string& event, const std::string& payload_json);
    std::size_t emit_to(std::string_view target, const std::string& event, const std::string& payload_json);
    // The window closed or loaded a new document: its registrations go.
    void forget(std::string_view label);
    bool listening(std::string_view label, std::string_view event) const;

private:
    struct Registration {
        std::string label;
        std::string event;
        std::uint64_t id;
    };
    WindowEvents& sinks_;
    std::vector<Registration> registrations_;
    std::uint64_t next_id_ = std::uint64_t{1} << 40;  // apart from the small numbers pages choose
};

}  // namespace qwl::shell
