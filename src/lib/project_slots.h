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
#include <vector>

#include "db/app_state.h"
#include "util/result.h"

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

    // The paths of the projects the slots hold open.
    std::vector<std::string> open_paths() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<db::AppState>> slots_;
};

// The project state a command from the window `label` works on: the window's
// own slot, or the main window's project (null when that is not registered).
db::AppState* project_state_for(App& app, const std::string& label);

// Every project file open in this process: the main window's and those of
// the windows with a slot of their own.
std::vector<std::string> open_project_paths(App& app);

// Whether a file the page names may be written as an export: `path` must be
// absolute (refused as "Could not create file {path}: {reason}" otherwise,
// as open_project refuses it) and must not be a project file
// (db::check_not_project_file against every open project).
Status check_export_target(App& app, std::string_view path);

}  // namespace qwl
