// Project slots of windows that work on a project file of their own.
//
// The main window's open project is the process-wide `db::AppState`. An
// import window builds a new project file while the writer may go on working
// in the main window, so its commands must never open, replace or write the
// main window's project: every window whose label begins with "import" gets a
// project state of its own, keyed by its label, made on its first command and
// dropped (its connection closed) when the window goes. An analyse window
// gets one too, read-only, so analysing a file never replaces or touches the
// main window's project or its autosave. Other windows share
// the main window's project.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "db/app_state.h"

namespace qwl {

struct App;

class ProjectSlots {
public:
    // Whether commands from the window of this label work on a slot of their own.
    static bool window_has_own_slot(std::string_view label);
    // Analyse windows ("analyse-…") only read their file: their slot opens it
    // read-only and never creates, migrates or writes it.
    static bool is_reading_window(std::string_view label);

    // The slot of `label`, made empty (no project open) when it has none yet.
    db::AppState& slot(const std::string& label);

    // Closes and forgets the slot of `label`; nothing happens when it has none.
    void drop(const std::string& label);

    bool holds(const std::string& label) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<db::AppState>> slots_;
};

// The project state a command from the window `label` works on: the window's
// own slot, or the main window's project (null when that is not registered).
db::AppState* project_state_for(App& app, const std::string& label);

}  // namespace qwl
