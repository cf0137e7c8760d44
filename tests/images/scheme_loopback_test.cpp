// The qwl-image scheme as a browser meets it through the loopback host
// (`quirewell-cli serve`): the status table over real HTTP, with the image
// uploaded through the command endpoint first.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "images/image_test_util.h"
#include "support/test_app.h"

// Runs the command-line server as a child process and talks to it over real sockets, checking
// status, headers and body of image requests. The constructor learns the port from the child's
// standard output and the access token from a file, and every request sends that token on a new
// connection. Requests ask the server to close the connection, so the end of the stream marks the
// end of the reply. The test's steps build on each other: no project, then open, upload, fetch,
// revalidate.
extern char** environ;

namespace qwl::testing {
namespace {

struct Reply {
    // Stays 0 when the connection failed or no complete head arrived, so a status check fails
    // instead of the helper.
    int status = 0;
    std::string head;
    std::string body;
    // Matching starts at a line break, so the status line is never taken for a header, and case is
    // ignored. An absent header and an empty one both give "".
    std::string header(const std::string& name) const {
        std::smatch m;
        return std::regex_search(head, m, std::regex("\\r\\n" + name + ": ([^\\r]*)", std::regex::icase)) ? m[1].str()
                                                                                                          : "";
    }
};

// Returns what has arrived when the marker is seen, the stream ends, a read fails or time runs
// out; the caller cannot tell which. With no marker it reads to the end of the stream.
std::string read_all(int fd, std::string_view until = {}, int timeout_ms = 10000) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (until.empty() || out.find(until) == std::string::npos) {
        // The limit covers the whole call: each poll waits only for the time left, so a slow
        // trickle of bytes cannot extend it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
        char buf[65536];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
    }
    return out;
}

class LoopbackServer {
public:
    // Failures are not reported here; they leave port_ at 0, which the test asserts against before
    // its first request.
    LoopbackServer() {
        std::string cli = (bin_dir() / "quirewell-cli").string(), data = (dir_.path() / "data").string(),
                    token_file = (dir_.path() / "token").string();
        // Port 0 lets the system pick a free port, so runs side by side do not collide.
        std::vector<std::string> args = {cli, "--data-dir", data, "serve", "--port", "0", "--token-file", token_file};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which must stay unchanged until the spawn.
        // The list has to end with a null pointer.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child's standard output becomes the write end of the pipe.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        // The parent's write end is closed by now, so a child that exits without printing ends the
        // read at once instead of after ten seconds.
        std::string line = read_all(out[0], "\n");
        ::close(out[0]);
        std::smatch m;
        if (std::regex_search(line, m, std::regex("^http://127\\.0\\.0\\.1:([0-9]+)/"))) port_ = std::stoi(m[1]);
        // Read only after the address line has arrived, so the server must have written the token
        // before printing that line.
        std::ifstream t(token_file);
        std::getline(t, token_);
    }
    ~LoopbackServer() {
        // The check matters because kill with -1 would signal every process the user may signal.
        // Waiting for the child reaps it and ensures it has ended before dir_ is destroyed.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    int port() const { return port_; }
    const TempDir& dir() const { return dir_; }

    Reply request(const std::string& method, const std::string& target, const std::string& body = {},
                  const std::vector<std::string>& headers = {}) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(std::uint16_t(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return {};
        }
        std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nX-Qwl-Token: " + token_ + "\r\n";
        for (const auto& h : headers) req += h + "\r\n";
        req += "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // send may take only part of the data, so the loop drops what went out and sends the rest.
        // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
        // would end the test program.
        for (std::string_view rest = req; !rest.empty();) {
            ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            rest.remove_prefix(std::size_t(n));
        }
        std::string raw = read_all(fd);
        ::close(fd);
        Reply r;
        auto end = raw.find("\r\n\r\n");
        // Twelve characters are the length of "HTTP/1.1 200"; the status is the three digits from
        // offset 9. The size check keeps substr and stoi from working on a cut-off line.
        if (raw.size() < 12 || end == std::string::npos) return r;
        r.status = std::stoi(raw.substr(9, 3));
        r.head = raw.substr(0, end + 2);
        // Skips the four characters of the blank line that ends the head.
        r.body = raw.substr(end + 4);
        return r;
    }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_;
};

TEST(ImageSchemeOverLoopback, AnswersByTheStatusTable) {
    LoopbackServer s;
    ASSERT_GT(s.port(), 0);
    // The server is up but has no project, which is answered with 500 and not with the 404 of an
    // unknown image.
    Reply none = s.request("GET", "/__scheme/qwl-image/v1/1");
    EXPECT_EQ(none.status, 500);
    EXPECT_EQ(none.body, "no project open");

    Json open = Json::object();
    open["filepath"] = (s.dir().path() / "Book.qwl").string();
    ASSERT_EQ(s.request("POST", "/__ipc/open_project", open.dump()).status, 200);
    Bytes file = image_fixture("photo_plain.jpg");
    Reply up = s.request("POST", "/__ipc/upload_image", bytes_args(file, "image/jpeg"));
    ASSERT_EQ(up.status, 200);
    // The first image of a new project gets id 1, and the addresses below rely on that.
    EXPECT_EQ(up.body, "1");

    Reply ok = s.request("GET", "/__scheme/qwl-image/v1/1");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, std::string(file.begin(), file.end()));
    // The tag is the SHA-256 of the file in double quotes, so it changes whenever the content
    // does.
    const std::string tag = "\"" + sha256sum_of(file) + "\"";
    EXPECT_EQ(ok.header("ETag"), tag);
    EXPECT_EQ(ok.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(ok.header("Cache-Control"), "no-cache");
    EXPECT_EQ(ok.header("X-Content-Type-Options"), "nosniff");
    // Without an Origin header in the request, no access grant is sent.
    EXPECT_EQ(ok.header("Access-Control-Allow-Origin"), "");

    // Sending the tag back gives a 304 with no body, which still repeats the tag.
    Reply same = s.request("GET", "/__scheme/qwl-image/v1/1", "", {"If-None-Match: " + tag});
    EXPECT_EQ(same.status, 304);
    EXPECT_TRUE(same.body.empty());
    EXPECT_EQ(same.header("ETag"), tag);

    // Text, a negative number and an id with no image all get the same 404 and body, so the reply
    // does not tell them apart.
    for (const char* bad : {"/__scheme/qwl-image/v1/abc", "/__scheme/qwl-image/v1/-5", "/__scheme/qwl-image/v1/2"}) {
        Reply r = s.request("GET", bad);
        EXPECT_EQ(r.status, 404) << bad;
        EXPECT_EQ(r.body, "Not found") << bad;
    }

    // A fetch from the host's own page names its origin and is granted it.
    std::string origin = "http://127.0.0.1:" + std::to_string(s.port());
    Reply cors = s.request("GET", "/__scheme/qwl-image/v1/1", "", {"Origin: " + origin});
    EXPECT_EQ(cors.status, 200);
    EXPECT_EQ(cors.header("Access-Control-Allow-Origin"), origin);
}

}  // namespace
}  // namespace qwl::testing
