// A started application core on a fresh temporary data folder, for tests that
// go through the real dispatcher.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/app.h"
#include "lib/dispatch.h"

namespace qwl::testing {

// A temporary folder removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Points the temporary folder (TMPDIR) at another folder for the life of the
// object, so a test's files under it cannot meet those of tests running in
// other processes at the same time.
class TmpDirOverride {
public:
    explicit TmpDirOverride(const std::filesystem::path& p);
    ~TmpDirOverride();
    TmpDirOverride(const TmpDirOverride&) = delete;

private:
    std::string old_;
    bool had_ = false;
};

class TestApp {
public:
    TestApp();
    App& app() { return app_; }
    const std::filesystem::path& data_dir() const { return dir_.path(); }

    // Runs a command with JSON argument text; returns the reply.
    Reply call(const std::string& name, const std::string& args_json = "{}");
    // The JSON result of a command that must succeed (fails the test otherwise).
    JsonIn ok(const std::string& name, const std::string& args_json = "{}");
    // The error text of a command that must fail.
    std::string fail(const std::string& name, const std::string& args_json = "{}");

private:
    TempDir dir_;
    App app_;
};

// The folder that holds the built programs and resources/.
std::filesystem::path bin_dir();

// The whole content of a file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);

// Runs quirewell-cli with the given arguments and TMPDIR (where a crash record
// goes); returns the exit status and, when asked, what it printed.
int run_cli(const std::vector<std::string>& args, const std::filesystem::path& tmpdir, std::string* out = nullptr);

}  // namespace qwl::testing
