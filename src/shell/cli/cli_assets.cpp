// quirewell-cli assets: shows what front end this program carries.
//   assets list          one line per file: path, size uncompressed (or "damaged")
//   assets extract DIR   writes every file, decompressed, under DIR
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "shell/cli/cli_commands.h"
#include "shell/common/embedded_assets.h"

namespace {

int run_assets(qwl::App&, const qwl::SetupOptions&, const std::vector<std::string>& args) {
    auto table = qwl::shell::embedded_assets();
    if (args.size() == 1 && args[0] == "list") {
        for (const auto& e : table->entries()) {
            auto body = table->get(e.path);
            if (body) std::printf("%.*s\t%zu\n", static_cast<int>(e.path.size()), e.path.data(), body->size());
            else std::printf("%.*s\tdamaged\n", static_cast<int>(e.path.size()), e.path.data());
        }
        return 0;
    }
    if (args.size() == 2 && args[0] == "extract") {
        std::filesystem::path dir = args[1];
        int failures = 0;
        for (const auto& e : table->entries()) {
            auto body = table->get(e.path);
            std::string rel(e.path.substr(1));
            // Keys come from our own build, but a key that would leave DIR is refused anyway.
            if (!body || rel.empty() || rel.find("..") != std::string::npos) {
                std::fprintf(stderr, "error: cannot extract %.*s\n", static_cast<int>(e.path.size()), e.path.data());
                ++failures;
                continue;
            }
            std::filesystem::path out = dir / rel;
            std::filesystem::create_directories(out.parent_path());
            std::ofstream f(out, std::ios::binary);
            f.write(body->data(), static_cast<std::streamsize>(body->size()));
            if (!f) ++failures;
        }
        return failures == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: quirewell-cli assets list | assets extract DIR\n");
    return 2;
}

QWL_CLI_SUBCOMMAND("assets", run_assets, "assets list | extract DIR     the embedded front end's files");

}  // namespace
