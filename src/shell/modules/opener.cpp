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

Reply ShellBridge::serve(const OpenerOpenUrlArgs& a) {
    std::string url;
    std::optional<std::string> with;
    if (auto e = a.url(url)) return Reply::error(*e);
    if (auto e = a.with(with)) return Reply::error(*e);
    if (with) return Reply::error("Not allowed to open url " + url + " with " + *with);
    if (!url_in_scope(url)) return Reply::error("Not allowed to open url " + url);
    if (auto s = backends_.opener->open_url(url); !s.ok()) return Reply::error(s.error());
    return Reply::json("null");
}

Reply ShellBridge::serve(const OpenerRevealItemInDirArgs& a) {
    std::string path;
    if (auto e = a.path(path)) return Reply::error(*e);
    std::filesystem::path p(path);
    std::error_code ec;
    if (path.find('\0') != std::string::npos)
        return Reply::error("cannot reveal " + files::printable_path(path) + ": " + files::kPathHasNul);
    if (path.empty() || !p.is_absolute() || !std::filesystem::exists(p, ec))
        return Reply::error("no such file or folder: " + path);
    if (auto s = backends_.opener->reveal(p.lexically_normal()); !s.ok()) return Reply::error(s.error());
    return Reply::json("null");
}

}  // namespace qwl::shell
