// Helpers for the typesetting engine's tests: a typesetting state on a
// temporary folder with the real helper, a tiny registry server on the
// loopback interface, and gzip'd tar archives built in memory.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "format/engine/format_state.h"

namespace qwl::testing {

std::unique_ptr<format::FormatState> make_format_state(const std::filesystem::path& data_dir,
                                                       const std::string& registry = "http://127.0.0.1:9",
                                                       std::chrono::milliseconds timeout = std::chrono::seconds(120));

struct TarEntry {
    std::string path;
    std::string content;         // regular file
    std::string symlink_target;  // non-empty: a symbolic link
    bool directory = false;
};
std::string make_tar_gz(const std::vector<TarEntry>& entries);

// Our own small "droplet" package, version 0.3.1: one function, called as
// the chapters call it, that puts a marker and the enlarged letter before the
// paragraph.
std::string droplet_archive();

// Answers GET <path> with the bytes registered for it, else 404; keeps the
// User-Agent of every request.
class RegistryServer {
public:
    RegistryServer();
    ~RegistryServer();
    std::string address() const;
    void serve(const std::string& path, std::string body);
    int requests() const { return requests_.load(); }
    std::vector<std::string> user_agents() const;

private:
    void loop();
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::vector<std::string> agents_;
    std::thread thread_;
};

}  // namespace qwl::testing
