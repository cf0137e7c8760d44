/*
 * Builds what the typesetting tests run against: a typesetting state, package archives made in
 * memory, and a small HTTP server that can hand those archives out. A test registers bytes under a
 * path with `serve` and can give the server's address to a state as its registry. One background
 * thread answers connections one after another until the destructor stops it. The test's thread
 * and that one share the bodies and the recorded agents under a mutex, while the stop flag and the
 * request count are atomics.
 */
#include "support/format_engine.h"

#include <archive.h>
#include <archive_entry.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "support/test_app.h"

namespace qwl::testing {

std::unique_ptr<format::FormatState> make_format_state(const std::filesystem::path& data_dir,
                                                       const std::string& registry,
                                                       std::chrono::milliseconds timeout) {
    format::FormatConfig c;
    c.data_dir = data_dir;
    // Taken from the build's folder, not from `data_dir`, so an empty data folder will do.
    c.helper_script = bin_dir() / "resources" / "typst-helper" / "helper.js";
    c.registry = registry;
    c.compile_timeout = timeout;
    return format::new_format_state(std::move(c));
}

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
    // libarchive writes straight into this buffer and cannot grow it, so the whole compressed
    // archive has to fit in 1 MiB.
    std::string out(1 << 20, '\0');
    size_t used = 0;
    struct archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& e : entries) {
        struct archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.path.c_str());
        archive_entry_set_perm(en, 0644);
        // The kinds are tried in this order: `directory` wins over a symlink target, and a target
        // wins over regular content.
        if (e.directory) {
            archive_entry_set_filetype(en, AE_IFDIR);
            archive_entry_set_perm(en, 0755);
        } else if (!e.symlink_target.empty()) {
            archive_entry_set_filetype(en, AE_IFLNK);
            archive_entry_set_symlink(en, e.symlink_target.c_str());
        } else {
            archive_entry_set_filetype(en, AE_IFREG);
            // The tar header precedes the data and states its length, so the size has to be set
            // before the header is written.
            archive_entry_set_size(en, static_cast<la_int64_t>(e.content.size()));
        }
        archive_write_header(a, en);
        if (!e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(en);
    }
    // Closing flushes the last compressed bytes and the end of the archive; only then is `used`
    // the final length to cut the buffer to.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

// The entry point named in typst.toml has to match the path of the library entry below. With two
// positional arguments the first becomes the letter and the last the paragraph; with one, the
// letter is empty. A height of 2 sets the letter at 2em.
std::string droplet_archive() {
    return make_tar_gz({
        {"typst.toml",
         "[package]\nname = \"droplet\"\nversion = \"0.3.1\"\nentrypoint = \"src/lib.typ\"\n"
         "authors = [\"Quirewell tests\"]\nlicense = \"MIT\"\ndescription = \"A stand-in for tests\"\n"},
        {"src/", "", "", true},
        // Called as the chapters call it: `height`, `gap`, `font` and `fill`
        // by name, then the letter and the rest of the paragraph; or with the
        // paragraph alone.
        {"src/lib.typ",
         "#let dropcap(height: 2, gap: 0pt, font: none, fill: none, ..parts) = {\n"
         "  let p = parts.pos()\n"
         "  let letter = if p.len() > 1 { p.first() } else { [] }\n"
         "  let style = (size: height * 1em)\n"
         "  if font != none { style.insert(\"font\", font) }\n"
         "  if fill != none { style.insert(\"fill\", fill) }\n"
         "  [DROP #box(text(..style, letter))#h(gap)#p.last()]\n"
         "}\n"},
    });
}

RegistryServer::RegistryServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0, so the kernel picks a free one, which getsockname reads back.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last: the loop uses the listening socket, and clients that connect before it runs
    // wait in the backlog.
    thread_ = std::thread([this] { loop(); });
}

RegistryServer::~RegistryServer() {
    stop_ = true;
    // Joined before the socket is closed, so the loop never polls a closed descriptor. An idle
    // loop sees the flag within about 50 ms.
    thread_.join();
    ::close(fd_);
}

std::string RegistryServer::address() const { return "http://127.0.0.1:" + std::to_string(port_); }

// The key is compared with the request's target as sent, so it starts with a slash. Registering a
// path again replaces its body.
void RegistryServer::serve(const std::string& path, std::string body) {
    std::lock_guard l(mutex_);
    bodies_[path] = std::move(body);
}

std::vector<std::string> RegistryServer::user_agents() const {
    std::lock_guard l(mutex_);
    return agents_;
}

void RegistryServer::loop() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::string req;
        char buf[4096];
        // Reads up to the blank line that ends the headers. A client that hangs up or stays silent
        // for two seconds ends the wait, and whatever came is still counted and answered.
        while (req.find("\r\n\r\n") == std::string::npos) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 2000) <= 0) break;
            ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            req.append(buf, static_cast<std::size_t>(n));
        }
        ++requests_;
        auto sp1 = req.find(' ');
        auto sp2 = req.find(' ', sp1 + 1);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes two characters from 4:
        // "/a".
        std::string path = sp1 == std::string::npos ? "" : req.substr(sp1 + 1, sp2 - sp1 - 1);
        std::string agent;
        if (auto ua = req.find("\r\nUser-Agent: "); ua != std::string::npos) {
            // The search starts past the line break that begins the match, which it would
            // otherwise find again. The matched text is 14 characters long, hence the offsets
            // below.
            auto end = req.find("\r\n", ua + 2);
            agent = req.substr(ua + 14, end - ua - 14);
        }
        std::string body;
        bool found = false;
        {
            std::lock_guard l(mutex_);
            // Recorded before the reply goes out, so a client that has its answer finds its own
            // request in the list; a request without the header adds an empty string.
            agents_.push_back(agent);
            if (auto it = bodies_.find(path); it != bodies_.end()) {
                body = it->second;
                found = true;
            }
        }
        std::string head = std::string(found ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                           "\r\nContent-Type: application/gzip\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
        std::string resp = head + body;
        std::size_t at = 0;
        while (at < resp.size()) {
            // One send may take only part of the reply. MSG_NOSIGNAL makes a client that has hung
            // up an error here instead of a SIGPIPE that would end the test process.
            ssize_t n = ::send(c, resp.data() + at, resp.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(c);
    }
}

}  // namespace qwl::testing
