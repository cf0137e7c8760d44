#include "shell/cli_commands.h"

namespace qwl::cli {

std::optional<int> run_offline_subcommand(const std::string&, const std::vector<std::string>&) {
    return std::nullopt;
}

std::optional<int> run_app_subcommand(App&, const SetupOptions&, const std::string&, const std::vector<std::string>&) {
    return std::nullopt;
}

}  // namespace qwl::cli
