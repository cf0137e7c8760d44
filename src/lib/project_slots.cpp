#include "lib/project_slots.h"

#include "lib/app.h"

namespace qwl {

bool ProjectSlots::window_has_own_slot(std::string_view label) {
    return label.substr(0, 6) == "import" || is_reading_window(label);
}

bool ProjectSlots::is_reading_window(std::string_view label) { return label.substr(0, 8) == "analyse-"; }

db::AppState& ProjectSlots::slot(const std::string& label) {
    std::lock_guard<std::mutex> l(mutex_);
    auto& entry = slots_[label];
    if (!entry) {
        entry = std::make_unique<db::AppState>();
        entry->read_only = is_reading_window(label);
    }
    return *entry;
}

void ProjectSlots::drop(const std::string& label) {
    std::unique_ptr<db::AppState> gone;
    {
        std::lock_guard<std::mutex> l(mutex_);
        auto it = slots_.find(label);
        if (it == slots_.end()) return;
        gone = std::move(it->second);
        slots_.erase(it);
    }
    // The connection closes here, outside the map's lock.
}

bool ProjectSlots::holds(const std::string& label) const {
    std::lock_guard<std::mutex> l(mutex_);
    return slots_.count(label) > 0;
}

db::AppState* project_state_for(App& app, const std::string& label) {
    if (ProjectSlots::window_has_own_slot(label)) return &app.project_slots.slot(label);
    return app.states.try_get<db::AppState>();
}

}  // namespace qwl
