// The file-system module: reading and listing inside the scope, writing the
// settings file and files picked in a save dialog. Writes go to a temporary
// file beside the target that is then renamed over it, so a reader never sees
// half a file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "db/project_guard.h"
#include "lib/args.h"
#include "lib/project_slots.h"
#include "shell/modules/bridge.h"
#include "util/replace_file.h"
#include "util/unicode.h"

namespace qwl::shell {

namespace fs = std::filesystem;

namespace {

Result<std::string> read_whole(const fs::path& p, std::string_view shown) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err("cannot read " + std::string(shown) + ": " + std::strerror(errno));
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return err("cannot read " + std::string(shown) + ": " + std::strerror(e));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// Written whole through a temporary file, so a reader never sees half a
// file and a failed write leaves the old one.
Status write_atomically(const fs::path& target, std::string_view data, std::string_view shown) {
    if (auto failed = files::replace_file(target, data))
        return err("cannot write " + std::string(shown) + ": " + failed->message);
    return {};
}

}  // namespace

// Every file-system command names its path first, then the checks of the
// scope: reads inside it, writes only where the user chose, and never a
// project's file.
template <class Args>
Result<ShellBridge::FsTarget> ShellBridge::fs_target(const Args& a, bool writes) {
    std::string path;
    std::optional<std::string> base_name;
    if (auto e = a.path(path)) return err(*e);
    if (auto e = a.baseDir(base_name)) return err(*e);
    BaseDir base = BaseDir::None;
    if (base_name && !parse_base_dir(*base_name, base))
        return err(invalid_args("baseDir", a.call.name, "unknown base folder " + *base_name));

    auto admitted = writes ? scope_.admit_write(path, base) : scope_.admit_read(path, base);
    if (!admitted.ok()) return err(admitted.error());
    FsTarget target{admitted.value(), scope_.join(path, base).value().string()};
    // No write lands on a project, whatever the page or the dialog named:
    // replacing an open project's file leaves its connection saving into a
    // file no longer there.
    if (writes)
        if (auto s = db::check_not_project_file(target.shown, open_project_paths(a.call.app)); !s.ok())
            return err(s.error());
    return target;
}

Reply ShellBridge::serve(const FsExistsArgs& a) {
    auto target = fs_target(a, false);
    if (!target.ok()) return Reply::error(std::move(target).error());
    std::error_code ec;
    return Reply::json(fs::exists(target->path, ec) ? "true" : "false");
}

namespace {

Result<std::string> read_file_at(const fs::path& path, const std::string& shown) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return err("cannot read " + shown + ": Is a directory");
    return read_whole(path, shown);
}

}  // namespace

Reply ShellBridge::serve(const FsReadFileArgs& a) {
    auto target = fs_target(a, false);
    if (!target.ok()) return Reply::error(std::move(target).error());
    auto data = read_file_at(target->path, target->shown);
    if (!data.ok()) return Reply::error(data.error());
    return Reply::raw(Bytes(data.value().begin(), data.value().end()));
}

Reply ShellBridge::serve(const FsReadTextFileArgs& a) {
    auto target = fs_target(a, false);
    if (!target.ok()) return Reply::error(std::move(target).error());
    auto data = read_file_at(target->path, target->shown);
    if (!data.ok()) return Reply::error(data.error());
    if (!unicode::valid_utf8(data.value())) return Reply::error("not valid UTF-8 text: " + target->shown);
    return Reply::json(to_json_text(Json(std::move(data).take())));
}

Reply ShellBridge::serve(const FsReadDirArgs& a) {
    auto target = fs_target(a, false);
    if (!target.ok()) return Reply::error(std::move(target).error());
    const std::string& shown = target->shown;
    std::vector<Json> entries;
    std::error_code ec;
    fs::directory_iterator it(target->path, ec);
    if (ec) return Reply::error("cannot list " + shown + ": " + ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return Reply::error("cannot list " + shown + ": " + ec.message());
        const fs::directory_entry& d = *it;
        std::error_code e2;
        Json entry;
        entry["name"] = d.path().filename().string();
        entry["isDirectory"] = d.is_directory(e2);
        entry["isFile"] = d.is_regular_file(e2);
        entry["isSymlink"] = d.is_symlink(e2);
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Json& x, const Json& y) {
        return x["name"].get_ref<const std::string&>() < y["name"].get_ref<const std::string&>();
    });
    Json out = Json::array();
    for (auto& e : entries) out.push_back(std::move(e));
    return Reply::json(to_json_text(out));
}

Reply ShellBridge::serve(const FsWriteTextFileArgs& a) {
    auto target = fs_target(a, true);
    if (!target.ok()) return Reply::error(std::move(target).error());
    // The text comes as "contents" or, as the page's client sends it, "data".
    std::string contents;
    auto e = a.call.args.json->contains("contents") ? a.contents(contents) : a.data(contents);
    if (e) return Reply::error(*e);
    if (auto s = write_atomically(target->path, contents, target->shown); !s.ok()) return Reply::error(s.error());
    return Reply::json("null");
}

Reply ShellBridge::serve(const FsWriteFileArgs& a) {
    auto target = fs_target(a, true);
    if (!target.ok()) return Reply::error(std::move(target).error());
    Bytes data;
    if (auto e = a.data(data)) return Reply::error(*e);
    std::string_view view(reinterpret_cast<const char*>(data.data()), data.size());
    if (auto s = write_atomically(target->path, view, target->shown); !s.ok()) return Reply::error(s.error());
    return Reply::json("null");
}

}  // namespace qwl::shell
