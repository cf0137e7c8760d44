/*
 * Picks the project state a window's commands work on and gathers the paths of the open projects.
 * project_state_for sends labels with a matching prefix to a slot made on first use, and the rest
 * to the shared state. The gathered paths feed check_export_target, which checks an export's
 * target against them. One mutex guards the map of slots, not the contents of the states in it.
 */
#include "lib/project_slots.h"

#include "db/project_guard.h"
#include "lib/app.h"
#include "pdf_layout/pdf_layout.h"
#include "util/file_paths.h"

namespace qwl {

bool ProjectSlots::window_has_own_slot(std::string_view label) {
    return label.substr(0, 6) == "import" || is_reading_window(label);
}

// The dash counts: "analyse-1" matches, "analyse" alone does not.
bool ProjectSlots::is_reading_window(std::string_view label) { return label.substr(0, 8) == "analyse-"; }

db::AppState& ProjectSlots::slot(const std::string& label) {
    std::lock_guard<std::mutex> l(mutex_);
    auto& entry = slots_[label];
    if (!entry) {
        entry = std::make_unique<db::AppState>();
        entry->read_only = is_reading_window(label);
    }
    // The reference outlives the lock because the map holds pointers to heap objects; it dangles
    // once drop is called for the label.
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

namespace {

// The path a state holds open; read even after a failed holder, since the
// text cannot be half written and a project must stay protected then too.
std::string open_path(db::AppState& state) { return *state.path.lock_ignoring_poison(); }

}  // namespace

std::vector<std::string> ProjectSlots::open_paths() const {
    // Each state's path lock is taken while this mutex is held, so code holding a path lock must
    // not call into the slots, or the two could deadlock.
    std::lock_guard<std::mutex> l(mutex_);
    std::vector<std::string> out;
    for (const auto& [label, state] : slots_)
        if (std::string p = open_path(*state); !p.empty()) out.push_back(std::move(p));
    return out;
}

std::vector<std::string> open_project_paths(App& app) {
    std::vector<std::string> out = app.project_slots.open_paths();
    if (auto* main = app.states.try_get<db::AppState>())
        if (std::string p = open_path(*main); !p.empty()) out.push_back(std::move(p));
    return out;
}

Status check_export_target(App& app, std::string_view path) {
    if (auto bad = files::check_file_path(path); !bad.ok())
        return err(pdf::could_not_create_file(files::printable_path(path)) + ": " + bad.error());
    return db::check_not_project_file(path, open_project_paths(app));
}

db::AppState* project_state_for(App& app, const std::string& label) {
    if (ProjectSlots::window_has_own_slot(label)) return &app.project_slots.slot(label);
    return app.states.try_get<db::AppState>();
}

}  // namespace qwl
