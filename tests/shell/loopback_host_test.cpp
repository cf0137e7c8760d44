// The loopback host as a browser or curl meets it: `quirewell-cli serve` on a
// temporary data folder, spoken to over plain sockets. Covers the token, Host
// and Origin checks, the command endpoint's answers and failure bodies, body
// limits, the page with its host descriptor, the scheme paths, window events
// and scripted dialog answers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "shell/common/content_policy.h"
#include "support/test_app.h"
#include "util/json.h"

// Runs the real command-line host as a child process and checks its answers over raw loopback
// sockets. The Server helper spawns the program, learns the port from the first line it prints and
// the token from a file, and stops the child in its destructor. Its request helpers open one
// connection per call, write the HTTP text by hand and parse the reply; tests that need a broken
// or unfinished request use the socket helpers directly. The LoopbackHost tests share one server,
// so each must leave it answering, while the timeout, lifecycle and export tests start their own.
extern char** environ;

namespace qwl {
namespace {

// Status 0 means that no usable answer came: a failed connect and an unparsable reply both leave
// the defaults, so a status check fails as an ordinary expectation.
struct HttpReply {
    int status = 0;
    std::string headers;  // raw header block
    std::string body;

    // The pattern begins with a line break, so the name has to start a header line and cannot
    // match inside a value. The name goes into the pattern unescaped, so pass plain header names.
    // A missing header and an empty one both give an empty string.
    std::string header(const std::string& name) const {
        std::regex re("\\r\\n" + name + ": ([^\\r]*)", std::regex::icase);
        std::smatch m;
        return std::regex_search(headers, m, re) ? m[1].str() : std::string();
    }
};

// Returns a descriptor the caller must close, or -1 when nothing accepts on the port.
int connect_to(int port) {
    // Close-on-exec keeps a server spawned later from inheriting this socket. An inherited copy
    // would hold the connection open after the test closed its own end.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One send may take only part of the data, so the loop drops what was taken and goes on with the
// rest.
bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // The host may answer and close before a body is fully sent, for instance when it is too
        // large. Without MSG_NOSIGNAL that write would raise SIGPIPE and end the whole test
        // program; with it the send just returns an error.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until the peer closes or `until` appears, within the time limit.
std::string read_some(int fd, std::string_view until = {}, int timeout_ms = 5000) {
    std::string out;
    // The deadline is fixed once, so a peer that trickles bytes cannot stretch the wait: with 5000
    // ms allowed and 1200 ms gone, the next poll waits at most 3800 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The search covers all the text gathered so far, so a marker split over two reads is
        // still found. Bytes that arrived behind the marker stay in the result.
        if (!until.empty() && out.find(until) != std::string::npos) break;
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A timeout or a poll error ends the read quietly; the caller sees text without its marker
        // and fails on that.
        if (::poll(&p, 1, left) <= 0) break;
        char buf[65536];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Takes the reply apart by position and leaves the body as it was sent, undoing no transfer
// encoding.
HttpReply parse(const std::string& raw) {
    HttpReply r;
    auto end = raw.find("\r\n\r\n");
    // Twelve characters are the least that hold a status: "HTTP/1.1 " fills positions 0 to 8 and
    // the three digits follow at 9, as in "HTTP/1.1 200".
    if (raw.size() < 12 || end == std::string::npos) return r;
    r.status = std::stoi(raw.substr(9, 3));
    // The block keeps the status line, so even the first header has the line break in front of it
    // that header() searches for.
    r.headers = raw.substr(0, end + 2);
    r.body = raw.substr(end + 4);
    return r;
}

// Owns the child process and its temporary folder. The destructor body runs before the members are
// destroyed, so the child has ended before dir_ goes away. If the child never announces an
// address, port_ stays 0, which some tests assert on first.
class Server {
public:
    // The extra arguments follow the serve options on the command line, which is how a suite sets
    // its body limit or request timeout.
    explicit Server(std::vector<std::string> extra = {}) {
        data_ = dir_.path() / "data";
        token_file_ = dir_.path() / "token";
        // Port 0 leaves the choice of a free port to the system, so servers running side by side
        // do not collide.
        std::vector<std::string> args = {(testing::bin_dir() / "quirewell-cli").string(), "--data-dir", data_.string(),
                                         "serve", "--port", "0", "--token-file", token_file_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change between here and the
        // spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child's standard output becomes the write end of the pipe, which is how the
        // announced address reaches this process.
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        // Passing environ gives the child the same environment as the test program.
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        // This process has closed its own write end by now, so a child that exits without printing
        // ends the read at once instead of using up the ten seconds.
        first_line_ = read_some(out[0], "\n", 10000);
        ::close(out[0]);
        std::smatch m;
        // The pattern includes the closing line break, so an address cut off halfway does not
        // count. Port digits 40123 in the line make port_ 40123.
        if (std::regex_search(first_line_, m, std::regex("^http://127\\.0\\.0\\.1:([0-9]+)/\n"))) port_ = std::stoi(m[1]);
        // The token is read only after the address line has come, so the host must have written
        // the file before it announces itself.
        std::ifstream t(token_file_);
        std::getline(t, token_);
    }
    ~Server() {
        // Passing -1 to kill would signal every process the user may signal, so only a real
        // process id gets through.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // Waiting collects the child and lets its shutdown work finish, so what it removes on
            // exit is gone once the destructor returns.
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    // With with_token or default_host off, the matching header is left out, so a test can send its
    // own version in headers, or none. An unreachable host gives status 0.
    HttpReply request(const std::string& method, const std::string& target, const std::string& body = {},
                      std::vector<std::string> headers = {}, bool with_token = true, bool default_host = true) {
        int fd = connect_to(port_);
        if (fd < 0) return {};
        std::string req = method + " " + target + " HTTP/1.1\r\n";
        if (default_host) req += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
        if (with_token) req += "X-Qwl-Token: " + token_ + "\r\n";
        for (const auto& h : headers) req += h + "\r\n";
        // Asking the host to close lets the read below run to the end of the stream without
        // knowing the length of the answer.
        req += "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        send_all(fd, req);
        send_all(fd, body);
        HttpReply r = parse(read_some(fd));
        ::close(fd);
        return r;
    }

    // The command goes into the path exactly as given; a test that wants percent-encoding writes
    // it into the name itself.
    HttpReply ipc(const std::string& command, const std::string& body = "{}", std::vector<std::string> headers = {}) {
        return request("POST", "/__ipc/" + command, body, std::move(headers));
    }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& token() const { return token_; }
    const std::string& first_line() const { return first_line_; }
    const std::filesystem::path& data() const { return data_; }
    const std::filesystem::path& token_file() const { return token_file_; }

private:
    testing::TempDir dir_;
    std::filesystem::path data_, token_file_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_, first_line_;
};

// Bodies are compared as exact text, so the expected string is written with the program's own JSON
// writer and carries the same escapes.
std::string json_string(std::string_view s) {
    std::string out;
    write_json_string(s, out);
    return out;
}

// Refusal tests take this count before and after their requests to show that no file appeared or
// vanished under the data folder. It does not notice changed contents.
std::size_t count_files(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// One process serves the whole suite, so open connections, queued dialog answers and files carry
// over from one test to the next.
class LoopbackHost : public ::testing::Test {
protected:
    // The limit of 65536 bytes is what the body-size tests count on: 65537 is refused and 65000
    // still passes.
    static void SetUpTestSuite() { server_ = new Server({"--max-body", "65536"}); }
    // Deleting the server stops and collects the child while the test program is still running.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    Server& s() { return *server_; }
    static Server* server_;
};
Server* LoopbackHost::server_ = nullptr;

TEST_F(LoopbackHost, AnnouncesItsAddressAndWritesAPrivateToken) {
    ASSERT_GT(s().port(), 0) << s().first_line();
    EXPECT_EQ(s().first_line(), "http://127.0.0.1:" + std::to_string(s().port()) + "/\n");
    // 64 lower-case hex digits, which is 32 bytes of token.
    EXPECT_TRUE(std::regex_match(s().token(), std::regex("[0-9a-f]{64}")));
    struct stat st {};
    ASSERT_EQ(::stat(s().token_file().c_str(), &st), 0);
    // The mask drops the file-type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoopbackHost, CommandsAnswerThroughTheDispatcher) {
    HttpReply r = s().ipc("ensure_app_data_dir");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.body, json_string(s().data().string()));

    // Failures are a non-2xx status with the error text as a JSON string.
    struct Case {
        // Each row gives a command, its body and the whole error text, so the wording is part of
        // what the page may rely on. The second row differs from a real command only in its first
        // letter, which shows that names are case-sensitive.
        const char* command;
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"nope", "{}", "Command nope not found"},
        {"Ensure_app_data_dir", "{}", "Command Ensure_app_data_dir not found"},
        {"count_words", "{}", "invalid args `text` for command `count_words`: command count_words missing required key text"},
        {"count_words", "not json",
         "invalid args `text` for command `count_words`: command count_words expected a value for key text but the "
         "IPC call used a bytes payload"},
        {"add_comment", "{\"chapterId\": 5}",
         "invalid args `noteText` for command `add_comment`: command add_comment missing required key noteText"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + std::string(" ") + c.body);
        HttpReply f = s().ipc(c.command, c.body);
        // The status need only be a failing one; the exact text below tells the errors apart.
        EXPECT_GE(f.status, 400);
        EXPECT_EQ(f.header("Content-Type"), "application/json");
        EXPECT_EQ(f.body, json_string(c.error));
    }
    // A command name arrives percent-decoded, as the page's client encodes it.
    EXPECT_EQ(s().ipc("no%20pe").body, json_string("Command no pe not found"));
}

TEST_F(LoopbackHost, RefusesRequestsWithoutTheTokenOrFromElsewhere) {
    // Compared again at the end: none of the requests here, refused or answered, may add a file.
    std::size_t files_before = count_files(s().data());
    std::string port = std::to_string(s().port());
    struct Case {
        const char* why;
        // The flags say which correct headers request() adds. A row that sends its own Host or
        // token turns the flag off, so the header under test is the only one of its kind.
        std::vector<std::string> headers;
        bool token;
        bool host;
        int status;
    };
    const Case cases[] = {
        {"no token", {}, false, true, 403},
        {"wrong token", {"X-Qwl-Token: " + std::string(64, '0')}, false, true, 403},
        {"token in a cookie does not authorise a command", {"Cookie: qwl_token=" + s().token()}, false, true, 403},
        {"foreign Host", {"Host: evil.example"}, true, false, 403},
        {"Host on another port", {"Host: 127.0.0.1:1"}, true, false, 403},
        {"no Host at all", {}, true, false, 400},
        {"foreign Origin", {"Origin: http://evil.example"}, true, true, 403},
        {"opaque Origin", {"Origin: null"}, true, true, 403},
        {"Origin with https", {"Origin: https://127.0.0.1:" + port}, true, true, 403},
        {"own Origin", {"Origin: http://127.0.0.1:" + port}, true, true, 200},
        {"localhost is this host too", {"Host: localhost:" + port, "Origin: http://localhost:" + port}, true, false, 200},
        {"bad window label", {"X-Qwl-Window: ../main"}, true, true, 400},
        {"secondary window label", {"X-Qwl-Window: pacing-1700000000000"}, true, true, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        HttpReply r = s().request("POST", "/__ipc/ensure_app_data_dir", "{}", c.headers, c.token, c.host);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 403) {
            // Finding the text at position 0 is a prefix test. The opening quote belongs to it
            // because the refusal is a JSON string.
            EXPECT_EQ(r.body.rfind("\"Forbidden", 0), 0u) << r.body;
        }
    }
    // The page itself needs the token too, by header or by cookie.
    EXPECT_EQ(s().request("GET", "/", "", {}, false).status, 403);
    // The same cookie that fails to authorise a command in the table above is enough to load the
    // page.
    EXPECT_EQ(s().request("GET", "/", "", {"Cookie: a=b; qwl_token=" + s().token()}, false).status, 200);
    EXPECT_EQ(s().request("GET", "/", "", {"Cookie: qwl_token=x"}, false).status, 403);
    EXPECT_EQ(count_files(s().data()), files_before);
}

TEST_F(LoopbackHost, LimitsRequestBodies) {
    std::size_t files_before = count_files(s().data());
    // 100,000 bytes are over the limit of 65,536 and get 413. The next line's 65,000 fit, reach
    // the argument check and fail there with 400, since blanks are no arguments.
    EXPECT_EQ(s().ipc("count_words", std::string(100'000, ' ')).status, 413);
    EXPECT_EQ(s().ipc("count_words", std::string(65'000, ' ')).status, 400);
    int fd = connect_to(s().port());
    // Written by hand because request() adds a Content-Length to whatever it sends. A chunked body
    // declares no total length up front, so the host answers 411 although these two bytes would
    // fit.
    std::string req = "POST /__ipc/count_words HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s().port()) +
                      "\r\nX-Qwl-Token: " + s().token() + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                      "2\r\n{}\r\n0\r\n\r\n";
    send_all(fd, req);
    EXPECT_EQ(parse(read_some(fd)).status, 411);
    ::close(fd);
    EXPECT_EQ(s().request("GET", "/__ipc/ensure_app_data_dir").status, 405);
    EXPECT_EQ(count_files(s().data()), files_before);
}

TEST_F(LoopbackHost, ServesThePageWithItsHostDescriptor) {
    // Application routes, with and without a query, get the same page as the root, so reloading
    // one of them in a browser works.
    for (const char* path : {"/", "/project/x/outline", "/heatmap?entities=1,2", "/index.html"}) {
        SCOPED_TRACE(path);
        HttpReply r = s().request("GET", path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Content-Type"), "text/html");
        // The position is kept for the order check further down.
        auto at = r.body.find("<script>window.__QWL_HOST__=");
        ASSERT_NE(at, std::string::npos);
        // The page's policy admits its own inline scripts, the descriptor
        // among them, by their hashes and nothing from elsewhere.
        std::string policy = r.header("Content-Security-Policy");
        EXPECT_EQ(policy.rfind("default-src 'self'; script-src 'self' ", 0), 0u) << policy;
        // The hashes are taken from the body as served. The descriptor holds this run's token and
        // the window label, so its hash cannot be a fixed constant.
        auto scripts = shell::inline_scripts(r.body);
        ASSERT_GE(scripts.size(), 1u);
        for (const auto& text : scripts) EXPECT_NE(policy.find(shell::csp_hash_source(text)), std::string::npos);
        EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
        EXPECT_EQ(policy.find("http:"), std::string::npos);
        // Starting one past the descriptor's own tag finds the next script. If there is none, find
        // gives npos, the largest value, and the check still holds.
        EXPECT_LT(at, r.body.find("<script", at + 1)) << "the descriptor comes before every other script";
        EXPECT_NE(r.body.find("\"token\":\"" + s().token() + "\""), std::string::npos);
        EXPECT_NE(r.body.find("\"label\":\"main\""), std::string::npos);
        EXPECT_NE(r.body.find("\"schemeBase\":\"/__scheme\""), std::string::npos);
    }
    // The window label in the descriptor comes from the query, and main is used when the query
    // names none.
    HttpReply w = s().request("GET", "/pacing?qwl_window=pacing-1700000000000");
    EXPECT_NE(w.body.find("\"label\":\"pacing-1700000000000\""), std::string::npos);
    // The value decodes to a script tag. It must be refused, since a label is written into an
    // inline script.
    EXPECT_EQ(s().request("GET", "/pacing?qwl_window=%3Cscript%3E").status, 400);
    // An ordinary file is served without the descriptor, so the token does not appear in it.
    HttpReply robots = s().request("GET", "/robots.txt");
    EXPECT_EQ(robots.header("Content-Type"), "text/plain");
    EXPECT_EQ(robots.body.find("__QWL_HOST__"), std::string::npos);
}

// No preview page has been typeset yet, a path that is no page is not found,
// and "other" is no scheme of the application; none is reachable without the
// token.
TEST_F(LoopbackHost, SchemePathsReachTheSchemeHandlers) {
    // qwl-image has its handler (tests/images/scheme_loopback_test.cpp).
    HttpReply page = s().request("GET", "/__scheme/qwl/preview/page/0.svg");
    // The handler's own text shows that the request passed the host's routing and got as far as
    // the scheme handler.
    EXPECT_EQ(page.status, 500);
    EXPECT_EQ(page.body, "No compiled document");
    for (const char* path : {"/__scheme/qwl/preview/page/0.SVG", "/__scheme/other/x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(s().request("GET", path).status, 404);
    }
    // Both the existing scheme and the unknown one answer 403 here, so the token is judged before
    // the path and the answer tells nothing about which paths exist.
    for (const char* path : {"/__scheme/qwl/preview/page/0.svg", "/__scheme/other/x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(s().request("GET", path, "", {}, false).status, 403);
    }
    EXPECT_EQ(s().request("GET", "/__nothing").status, 404);
}

TEST_F(LoopbackHost, WindowEventsReachTheirWindows) {
    // Opens an event stream and hands back its descriptor, which the caller closes. The token
    // travels as a cookie because a browser's EventSource cannot set headers of its own.
    auto open_stream = [&](const std::string& label) {
        int fd = connect_to(s().port());
        std::string req = "GET /__events?window=" + label + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s().port()) +
                          "\r\nCookie: qwl_token=" + s().token() + "\r\n\r\n";
        send_all(fd, req);
        // Waiting for the greeting makes sure the host has taken the stream on before anything is
        // emitted; otherwise the counts below could fall short.
        std::string head = read_some(fd, ": connected");
        EXPECT_NE(head.find("text/event-stream"), std::string::npos) << head;
        return fd;
    };
    int main_fd = open_stream("main");
    int pacing_fd = open_stream("pacing-1");

    auto emit = [&](const std::string& body) { return s().request("POST", "/__host/emit", body).body; };
    // The answer is the number of windows reached: without a target both open streams get the
    // event, a named window gives 1, and a label nobody has opened gives 0.
    EXPECT_EQ(emit(R"({"event":"library-changed","payload":{"id":"user:3"}})"), "2");
    EXPECT_EQ(emit(R"({"event":"navigate-to-position","payload":{"chapterId":4},"target":"main"})"), "1");
    EXPECT_EQ(emit(R"({"event":"projects-changed","payload":{"filename":"a.qwl"},"target":"chapters-9"})"), "0");
    EXPECT_EQ(s().request("POST", "/__host/emit", "{}").status, 400);

    // The marker belongs to the second event sent to main, so the text read up to it holds the
    // first event as well.
    std::string to_main = read_some(main_fd, "chapterId");
    EXPECT_NE(to_main.find("event: library-changed\ndata: {\"id\":\"user:3\"}\n\n"), std::string::npos) << to_main;
    EXPECT_NE(to_main.find("event: navigate-to-position\ndata: {\"chapterId\":4}\n\n"), std::string::npos) << to_main;
    std::string to_pacing = read_some(pacing_fd, "user:3", 2000);
    EXPECT_NE(to_pacing.find("library-changed"), std::string::npos);
    // A missing event can only be shown by waiting for it, so a passing run spends these 300 ms in
    // full. The text is appended, so an event that came with the first read counts too.
    to_pacing += read_some(pacing_fd, "navigate", 300);
    EXPECT_EQ(to_pacing.find("navigate-to-position"), std::string::npos);
    EXPECT_EQ(to_pacing.find("projects-changed"), std::string::npos);
    ::close(main_fd);
    ::close(pacing_fd);
}

TEST_F(LoopbackHost, DialogsTakeTheScriptedAnswersInOrder) {
    // The answers form a queue and each dialog takes the next one: the path goes to the open
    // dialog and true to the confirmation.
    EXPECT_EQ(s().request("POST", "/__test/dialog-answers", R"(["/tmp/book.docx", true])").status, 200);
    EXPECT_EQ(s().request("POST", "/__host/dialog", R"({"kind":"open","filters":["docx"]})").body, "\"/tmp/book.docx\"");
    EXPECT_EQ(s().request("POST", "/__host/dialog", R"({"kind":"confirm","message":"Finish?"})").body, "true");
    EXPECT_EQ(s().request("POST", "/__host/dialog", R"({"kind":"save"})").body, "null");  // none left: cancelled
    // The questions are kept in the order asked, with their keys sorted: the first was sent with
    // "kind" ahead of "filters" and comes back the other way round.
    EXPECT_EQ(s().request("GET", "/__test/dialog-answers").body,
              R"({"pending":[],"asked":[{"filters":["docx"],"kind":"open"},{"kind":"confirm","message":"Finish?"},{"kind":"save"}]})");
    EXPECT_EQ(s().request("POST", "/__test/dialog-answers", "{}").status, 400);
}

// The open descriptors of a process.
std::size_t open_descriptors(pid_t pid) {
    std::size_t n = 0;
    // Linux lists a process's open descriptors as entries of this folder, so counting the entries
    // counts the descriptors.
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

// Waits up to `ms` for the peer to close; true when it did.
bool closed_by_peer(int fd, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) return false;
        // Bytes that still arrive are read and dropped. Only an end of stream or a read error
        // counts as closed; a peer that keeps sending until the deadline gives false.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) return false;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return true;
    }
}

// A client that asks to keep its connection gets one answer on it, marked
// "Connection: close", and the host closes it: connections that clients
// leave behind cannot pile up in the host.
TEST_F(LoopbackHost, ClosesEachConnectionAfterItsAnswer) {
    const std::string port = std::to_string(s().port());
    const std::string keep_alive = "POST /__ipc/ensure_app_data_dir HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                   "\r\nX-Qwl-Token: " + s().token() +
                                   "\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\n{}";
    int fd = connect_to(s().port());
    ASSERT_GE(fd, 0);
    send_all(fd, keep_alive);
    // The quote opens the JSON string of the body, so the read can stop there without waiting for
    // the close, which is tested separately below.
    HttpReply r = parse(read_some(fd, "\"", 5000));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(closed_by_peer(fd, 5000));
    ::close(fd);

    // Taken while the server is already running, so the descriptors it holds for its own use are
    // part of the base count.
    std::size_t before = open_descriptors(s().pid());
    for (int i = 0; i < 300; ++i) {
        int c = connect_to(s().port());
        ASSERT_GE(c, 0);
        // Half of the clients go away as soon as they have their answer,
        // half without sending anything at all.
        if (i % 2 == 0) {
            send_all(c, keep_alive);
            read_some(c, "\"", 5000);
        }
        ::close(c);
    }
    // The host may still be finishing the last few.
    std::size_t after = 0;
    // Up to 50 tries 20 ms apart give the host about a second to settle before the count is
    // judged.
    for (int i = 0; i < 50; ++i) {
        after = open_descriptors(s().pid());
        // Two descriptors of slack allow for a connection still in progress; 300 connections left
        // behind would go far beyond it.
        if (after <= before + 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LE(after, before + 2);
    EXPECT_EQ(s().ipc("ensure_app_data_dir").status, 200);
}

// A declared length over the limit or not a plain number is answered as soon
// as the headers are in: the client never sends its body.
TEST_F(LoopbackHost, JudgesTheDeclaredLengthBeforeReadingTheBody) {
    // A null body means only the status is compared. The rows cover one byte over the limit and
    // numbers too large for 64 bits, which must still count as too large and not as malformed.
    struct Case {
        const char* length;
        int status;
        const char* body;
    } cases[] = {
        {"1000000000000", 413, "\"Request body too large\""},
        {"65537", 413, "\"Request body too large\""},
        {"99999999999999999999999999", 413, "\"Request body too large\""},
        {"9223372036854775808", 413, "\"Request body too large\""},  // 2^63: no wrap to a negative length
        {"-5", 400, "\"Bad Content-Length\""},
        {"+5", 400, "\"Bad Content-Length\""},
        {"0x10", 400, nullptr},  // refused by libsoup itself
        {"5, 5", 400, nullptr},  // libsoup may refuse this one itself
        {"abc", 400, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        int fd = connect_to(s().port());
        ASSERT_GE(fd, 0);
        // No body follows the blank line. A host that waited for one would send nothing, and the
        // status would stay 0.
        send_all(fd, "POST /__ipc/count_words HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s().port()) +
                         "\r\nX-Qwl-Token: " + s().token() + "\r\nContent-Length: " + c.length + "\r\n\r\n");
        HttpReply r = parse(read_some(fd, "\"", 5000));
        EXPECT_EQ(r.status, c.status);
        if (c.body) {
            EXPECT_EQ(r.body, c.body);
        }
        EXPECT_TRUE(closed_by_peer(fd, 5000));
        ::close(fd);
    }
    EXPECT_EQ(s().ipc("ensure_app_data_dir").status, 200);
}

// A connection that does not deliver a whole request in time is closed;
// once a request is in, its answer may take as long as it needs.
TEST(LoopbackHostTimeouts, ClosesConnectionsThatStallBeforeTheirRequestIsIn) {
    Server server({"--request-timeout", "1"});
    ASSERT_GT(server.port(), 0);
    const std::string port = std::to_string(server.port());
    // Three ways of stalling: no bytes at all, headers without their closing blank line, and a
    // body that declares 100 bytes but sends 8.
    int idle = connect_to(server.port());
    int half_headers = connect_to(server.port());
    send_all(half_headers, "POST /__ipc/ensure_app_data_dir HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n");
    int half_body = connect_to(server.port());
    send_all(half_body, "POST /__ipc/count_words HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX-Qwl-Token: " +
                            server.token() + "\r\nContent-Length: 100\r\n\r\n{\"text\":");
    // This request is complete, so the one-second limit no longer applies to its connection.
    int stream = connect_to(server.port());
    send_all(stream, "GET /__events?window=main HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nCookie: qwl_token=" +
                         server.token() + "\r\n\r\n");
    EXPECT_NE(read_some(stream, ": connected", 5000).find(": connected"), std::string::npos);

    for (int fd : {idle, half_headers, half_body}) {
        // Six seconds against a limit of one leave room for a slow machine.
        EXPECT_TRUE(closed_by_peer(fd, 6000));
        ::close(fd);
    }
    // The event stream outlived the timeout and still delivers.
    EXPECT_EQ(server.request("POST", "/__host/emit", R"({"event":"later","payload":1})").body, "1");
    EXPECT_NE(read_some(stream, "data: 1", 5000).find("event: later\ndata: 1\n\n"), std::string::npos);
    ::close(stream);
}

TEST(LoopbackHostLifecycle, RemovesItsTokenFileWhenStopped) {
    std::filesystem::path token_file;
    {
        Server server;
        // Copied, because the accessor returns a reference into the server, which is gone after
        // the block.
        token_file = server.token_file();
        ASSERT_TRUE(std::filesystem::exists(token_file));
    }
    EXPECT_FALSE(std::filesystem::exists(token_file));
}

}  // namespace
}  // namespace qwl

namespace qwl {
namespace {

// A page may have the manuscript PDF written only where the user pointed a
// save dialog during this run; the command line stays unrestricted.
TEST(LoopbackExport, TheManuscriptPdfGoesOnlyWhereASaveDialogPointed) {
    Server s;
    // A folder apart from the server's own, so the export path does not lie in its data folder.
    testing::TempDir dir;
    auto target = dir / "m.pdf";
    auto other = dir / "other.pdf";
    ASSERT_EQ(s.ipc("open_project", "{\"filepath\":" + json_string((dir / "Storm.qwl").string()) + "}").status, 200);
    auto args = [](const std::filesystem::path& p) {
        return "{\"path\":" + json_string(p.string()) + ",\"title\":\"Storm\",\"format\":\"book\"}";
    };

    // The same arguments are sent again after the save dialog, so the pick is what turns this
    // refusal into a success.
    HttpReply refused = s.ipc("export_pdf", args(target));
    EXPECT_NE(refused.status, 200);
    EXPECT_EQ(refused.body, json_string("forbidden path: " + target.string()));
    EXPECT_FALSE(std::filesystem::exists(target));

    ASSERT_EQ(s.request("POST", "/__test/dialog-answers", "[" + json_string(target.string()) + "]").status, 200);
    // The page learns the path from the dialog's answer, and by giving that answer the host admits
    // the path.
    EXPECT_EQ(s.ipc("plugin:dialog|save", "{}").body, json_string(target.string()));
    HttpReply written = s.ipc("export_pdf", args(target));
    EXPECT_EQ(written.status, 200) << written.body;
    EXPECT_EQ(written.body, "null");
    std::ifstream in(target, std::ios::binary);
    std::string head(5, '\0');
    // A PDF begins with these five bytes. A shorter file would leave zero bytes in the buffer and
    // fail the comparison.
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");

    // The pick admits that file alone; missing arguments are still the
    // dispatcher's to refuse.
    EXPECT_EQ(s.ipc("export_pdf", args(other)).body, json_string("forbidden path: " + other.string()));
    EXPECT_FALSE(std::filesystem::exists(other));
    // Without a path there is nothing to hold against the picks, so the answer is the missing-key
    // error and not "forbidden path".
    EXPECT_EQ(s.ipc("export_pdf", "{\"title\":\"Storm\",\"format\":\"book\"}").body,
              json_string("invalid args `path` for command `export_pdf`: command export_pdf missing required key path"));
}

}  // namespace
}  // namespace qwl
