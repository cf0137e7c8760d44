// The application handle: what a host starts and what command bodies and
// scheme handlers reach through the dispatcher (paths, states, configuration).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lib/app_paths.h"
#include "lib/context.h"
#include "lib/project_slots.h"
#include "lib/state_store.h"

namespace qwl {

struct App {
    AppPaths paths;
    StateStore states;
    Context context;
    ProjectSlots project_slots;  // projects of windows with a file of their own
};

struct SetupOptions {
    bool log_to_stdout = true;   // the desktop program; the command-line tool keeps stdout for replies
};

// Registers the four start-up states in their fixed order: the open project,
// typesetting, spelling ("en_US") and thesaurus.
void register_core_states(App& app);

// Builds the configuration on its own thread with an 8 MiB stack. A failure
// inside that thread is recorded there; the process then ends with status 101.
Context build_context_on_config_thread(std::shared_ptr<const AssetTable> assets);

// The setup hook: logging, the data folder, palettes.db and the comparison
// libraries; registers the palette and library states. Database failures are
// fatal inside the hook; only the logging set-up is returned as an error.
Status setup_app(App& app, const SetupOptions& options);

// Runs the setup hook and turns a returned error into the fatal
// "Failed to setup app: error encountered during setup hook: ..." failure.
void run_setup_hook(App& app, const SetupOptions& options);

// Everything a headless host needs before the first command: states,
// configuration, setup hook.
void start_core(App& app, const SetupOptions& options, std::shared_ptr<const AssetTable> assets = nullptr);

}  // namespace qwl
