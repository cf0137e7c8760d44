// Further quirewell-cli subcommands, each in its own src/shell/cli/cli_<name>.cpp
// and registered there with QWL_CLI_SUBCOMMAND, so adding one touches no
// shared file.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.h"

namespace qwl::cli {

struct Subcommand {
    std::string name;
    // Receives an App whose paths are resolved but whose core is not started:
    // subcommands that need states and databases call start_core themselves,
    // offline ones (reading a document file, say) never do.
    std::function<int(App& app, const SetupOptions& options, const std::vector<std::string>& args)> run;
    std::string usage;  // one line for the help text
};

std::vector<Subcommand>& registry();

struct Registrar {
    explicit Registrar(Subcommand s) { registry().push_back(std::move(s)); }
};

const Subcommand* find(const std::string& name);

// Writes `bytes` to `path`, replacing the file; false when that failed.
bool write_file(const std::string& path, std::string_view bytes);

}  // namespace qwl::cli

#define QWL_CLI_CONCAT2(a, b) a##b
#define QWL_CLI_CONCAT(a, b) QWL_CLI_CONCAT2(a, b)
#define QWL_CLI_SUBCOMMAND(...) \
    static ::qwl::cli::Registrar QWL_CLI_CONCAT(qwl_cli_registrar_, __LINE__)(::qwl::cli::Subcommand{__VA_ARGS__})
