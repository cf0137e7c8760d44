// `quirewell --self-test OUT_DIR`: the real program with its real windows,
// plus a probe script in every window that exercises the bridge from the
// page (desktop_selftest.js). Dialogs take scripted answers and the desktop's
// opener is only recorded. Every check prints one JSON line
// {"check": NAME, "ok": BOOL, "detail": ...}; window openings and closings
// print {"event": ...}; screenshots (the home page, the editor, a marked
// word with its menu) land in OUT_DIR.
// The run ends with {"summary": ...} and the plain line "N passed, M failed",
// then closes its windows, which ends the program; the exit status is 0 when
// every check passed. With QWL_SELFTEST_RESTART=1 a clean run restarts the
// program from the page instead, and the new process runs the checks again.
// With QWL_SELFTEST_CLOSING set, the run is one closing check instead: the
// page types into a chapter and the window is closed (or the program is
// stopped by a signal) at once; the test script reads the stored chapter.
#pragma once

#include <filesystem>
#include <list>
#include <map>
#include <set>
#include <string>

#include "shell/desktop/desktop_host.h"
#include "util/json.h"

namespace qwl::shell {

class SelfTest : public DesktopObserver {
public:
    SelfTest(std::filesystem::path out_dir, std::filesystem::path data_dir);

    void attach(DesktopHost& host) { host_ = &host; }
    // Checks of the native window, and the time limit; after the main window exists.
    void begin();
    // The exit status once the main loop has ended.
    int status() const { return failed_ == 0 && done_ ? 0 : 1; }

    void window_created(const std::string& label, WebKitWebView* view, WebKitUserContentManager* content) override;
    void window_closed(const std::string& label) override;

    struct Tag {
        SelfTest* self;
        std::string label;
    };

    std::uint64_t host_foreign_refusals() const;
    void reply_to(const std::string& label, std::int64_t id, const Json& result);

private:
    friend struct SelfTestCallbacks;
    void report(const std::string& name, bool ok, const Json& detail);
    void print(const Json& line);
    void on_message(const std::string& label, const std::string& text);
    void host_action(const std::string& label, std::int64_t id, const std::string& action, const JsonIn& args);
    void reply(const std::string& label, std::int64_t id, const Json& result);
    void finish(bool in_time);
    void close_all();
    void foreign_view(const std::string& label, std::int64_t id);
    void drop_file(const std::string& label, std::int64_t id);
    void screenshot(const std::string& label, std::int64_t id, const std::string& name);
    void lock_file(const std::string& label, std::int64_t id, const std::string& path);
    void clipboard_text(const std::string& label, std::int64_t id, const JsonIn& args);
    void pointer(const std::string& label, std::int64_t id, const JsonIn& args);

    std::filesystem::path out_;
    std::filesystem::path data_;
    DesktopHost* host_ = nullptr;
    std::list<Tag> tags_;
    std::set<std::string> finished_;
    std::multimap<std::string, std::pair<std::string, std::int64_t>> waiting_;  // label -> (asker, id)
    int passed_ = 0;
    int failed_ = 0;
    bool done_ = false;
    bool finished_run_ = false;
    bool restart_ = false;
    bool closing_ = false;
    guint deadline_ = 0;
};

}  // namespace qwl::shell
