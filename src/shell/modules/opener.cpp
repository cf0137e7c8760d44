// The opener module: web, mail and telephone addresses go to the desktop's
// default handlers; a file can be shown in the file manager. Nothing else is
// opened, and a page never chooses the program that opens it.
#include "lib/args.h"
#include "shell/modules/bridge.h"
#include "util/file_paths.h"

namespace qwl::shell {

namespace {

bool url_in_scope(std::string_view url) {
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    static constexpr std::string_view patterns[] = {"mailto:*", "tel:*", "http://*", "https://*"};
    for (auto p : patterns)
        if (glob_match(p, url)) return true;
    return false;
}

}  // namespace

Reply ShellBridge::opener(std::string_view command, const Call& call) {
    if (!backends_.opener) return Reply::error(command_not_found(call.name));
    if (command == "open_url") {
        std::string url;
        std::optional<std::string> with;
        if (auto e = read_arg(call, "url", url)) return Reply::error(*e);
        if (auto e = read_arg(call, "with", with)) return Reply::error(*e);
        if (with) return Reply::error("Not allowed to open url " + url + " with " + *with);
        if (!url_in_scope(url)) return Reply::error("Not allowed to open url " + url);
        if (auto s = backends_.opener->open_url(url); !s.ok()) return Reply::error(s.error());
        return Reply::json("null");
    }
    if (command == "reveal_item_in_dir") {
        std::string path;
        if (auto e = read_arg(call, "path", path)) return Reply::error(*e);
        std::filesystem::path p(path);
        std::error_code ec;
        if (path.find('\0') != std::string::npos)
            return Reply::error("cannot reveal " + files::printable_path(path) + ": " + files::kPathHasNul);
        if (path.empty() || !p.is_absolute() || !std::filesystem::exists(p, ec))
            return Reply::error("no such file or folder: " + path);
        if (auto s = backends_.opener->reveal(p.lexically_normal()); !s.ok()) return Reply::error(s.error());
        return Reply::json("null");
    }
    return Reply::error(command_not_found(call.name));
}

}  // namespace qwl::shell
