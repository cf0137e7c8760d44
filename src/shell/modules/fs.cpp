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

Reply ShellBridge::fs(std::string_view command, const Call& call) {
    std::string path;
    std::optional<std::string> base_name;
    if (auto e = read_arg(call, "path", path)) return Reply::error(*e);
    if (auto e = read_arg(call, "baseDir", base_name)) return Reply::error(*e);
    BaseDir base = BaseDir::None;
    if (base_name && !parse_base_dir(*base_name, base))
        return Reply::error(invalid_args("baseDir", call.name, "unknown base folder " + *base_name));

    const bool writes = command == "write_text_file" || command == "write_file";
    auto admitted = writes ? scope_.admit_write(path, base) : scope_.admit_read(path, base);
    if (!admitted.ok()) return Reply::error(admitted.error());
    const fs::path& target = admitted.value();
    const std::string shown = scope_.join(path, base).value().string();
    std::error_code ec;

    // No write lands on a project, whatever the page or the dialog named:
    // replacing an open project's file leaves its connection saving into a
    // file no longer there.
    if (writes)
        if (auto s = db::check_not_project_file(shown, open_project_paths(call.app)); !s.ok())
            return Reply::error(s.error());

    if (command == "exists") return Reply::json(fs::exists(target, ec) ? "true" : "false");

    if (command == "read_text_file" || command == "read_file") {
        if (fs::is_directory(target, ec)) return Reply::error("cannot read " + shown + ": Is a directory");
        auto data = read_whole(target, shown);
        if (!data.ok()) return Reply::error(data.error());
        if (command == "read_file") return Reply::raw(Bytes(data.value().begin(), data.value().end()));
        if (!unicode::valid_utf8(data.value())) return Reply::error("not valid UTF-8 text: " + shown);
        return Reply::json(to_json_text(Json(std::move(data).take())));
    }

    if (command == "read_dir") {
        std::vector<Json> entries;
        fs::directory_iterator it(target, ec);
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
        std::sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
            return a["name"].get_ref<const std::string&>() < b["name"].get_ref<const std::string&>();
        });
        Json out = Json::array();
        for (auto& e : entries) out.push_back(std::move(e));
        return Reply::json(to_json_text(out));
    }

    if (command == "write_text_file") {
        // The text comes as "contents" or, as the page's client sends it, "data".
        std::string contents;
        const char* key = call.args.json->contains("contents") ? "contents" : "data";
        if (auto e = read_arg(call, key, contents)) return Reply::error(*e);
        if (auto s = write_atomically(target, contents, shown); !s.ok()) return Reply::error(s.error());
        return Reply::json("null");
    }
    if (command == "write_file") {
        Bytes data;
        if (auto e = read_arg(call, "data", data)) return Reply::error(*e);
        std::string_view view(reinterpret_cast<const char*>(data.data()), data.size());
        if (auto s = write_atomically(target, view, shown); !s.ok()) return Reply::error(s.error());
        return Reply::json("null");
    }
    return Reply::error(command_not_found(call.name));
}

}  // namespace qwl::shell
