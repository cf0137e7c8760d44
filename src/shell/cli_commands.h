// Further quirewell-cli subcommands, each owned by the module it serves. A
// function answers std::nullopt when it does not know the subcommand.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/app.h"

namespace qwl::cli {

// Subcommands that work without starting the application core.
std::optional<int> run_offline_subcommand(const std::string& sub, const std::vector<std::string>& args);

// Subcommands that need the started core (`serve` and the like); they call
// start_core themselves.
std::optional<int> run_app_subcommand(App& app, const SetupOptions& options, const std::string& sub,
                                      const std::vector<std::string>& args);

}  // namespace qwl::cli
