/*
 * Holds the subcommand table, built on the first call so that static initializers can use it, and
 * searches it by exact name.
 */
#include "shell/cli_commands.h"

namespace qwl::cli {

std::vector<Subcommand>& registry() {
    static std::vector<Subcommand> r;
    return r;
}

const Subcommand* find(const std::string& name) {
    for (const auto& s : registry())
        if (s.name == name) return &s;
    return nullptr;
}

}  // namespace qwl::cli
