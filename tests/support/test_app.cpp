/*
 * Gives tests their surroundings: temporary folders, a changed TMPDIR, a started core and a way to
 * run the built command-line program. `ok` and `fail` both go through `call`, which dispatches
 * inside the test process, and they record a test failure when the outcome is the opposite one.
 * `run_cli` starts a separate process through the shell instead.
 */
#include "support/test_app.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace qwl::testing {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qwl-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    char* p = mkdtemp(tmpl.data());
    if (!p) throw std::runtime_error("mkdtemp failed");
    path_ = p;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A folder whose owner rights a test took away could not be emptied. The error code keeps both
    // calls from reporting failure by throwing in a destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

TmpDirOverride::TmpDirOverride(const std::filesystem::path& p) {
    const char* old = std::getenv("TMPDIR");
    // Kept apart from the text, so an unset variable is unset again rather than left empty.
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TMPDIR", p.c_str(), 1);
}

TmpDirOverride::~TmpDirOverride() {
    if (had_) setenv("TMPDIR", old_.c_str(), 1);
    else unsetenv("TMPDIR");
}

std::filesystem::path bin_dir() { return QWL_BIN_DIR; }

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int run_cli(const std::vector<std::string>& args, const std::filesystem::path& tmpdir, std::string* out) {
    std::string cmd = "TMPDIR='" + tmpdir.string() + "' '" + (bin_dir() / "quirewell-cli").string() + "'";
    // Single quotes keep the shell from splitting or expanding an argument, which must hold none
    // itself.
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestApp::TestApp() {
    // The paths have to be in place before the core starts.
    app_.paths = resolve_app_paths(dir_.path() / "data", bin_dir());
    SetupOptions opts;
    opts.log_to_stdout = false;
    start_core(app_, opts);
}

Reply TestApp::call(const std::string& name, const std::string& args_json) {
    CallContext ctx;
    return dispatch_body(name, args_json, app_, ctx);
}

JsonIn TestApp::ok(const std::string& name, const std::string& args_json) {
    Reply r = call(name, args_json);
    EXPECT_TRUE(r.ok()) << name << " " << args_json << " failed: " << r.text;
    // The test goes on after a failed expectation, so the caller gets a default value here.
    if (!r.ok() || r.kind != Reply::Kind::Json) return JsonIn();
    return JsonIn::parse(r.text);
}

std::string TestApp::fail(const std::string& name, const std::string& args_json) {
    Reply r = call(name, args_json);
    EXPECT_FALSE(r.ok()) << name << " " << args_json << " unexpectedly answered " << r.text;
    return r.ok() ? std::string() : r.text;
}

}  // namespace qwl::testing
