/*
 * Keeps the table of subcommands that static registrars fill at start-up and the command line
 * searches by name, and offers a helper that writes a whole file for them.
 */
#include "shell/cli/cli_commands.h"

#include <fstream>

namespace qwl::cli {

std::vector<Subcommand>& registry() {
    // Built on first use, so a registrar in any source file can add to it, whichever file's
    // statics are initialised first.
    static std::vector<Subcommand> r;
    return r;
}

const Subcommand* find(const std::string& name) {
    for (const auto& s : registry())
        if (s.name == name) return &s;
    return nullptr;
}

bool write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace qwl::cli
