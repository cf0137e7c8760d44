// The shell's modules behind the loopback host, where a browser under test
// stands in for the desktop: dialogs take the answers the test queued,
// windows are only recorded (the test opens their pages itself, at the
// recorded address), and opening URLs, revealing files, exiting and
// restarting are recorded instead of done. The record is what
// GET /__test/host-actions returns.
#pragma once

#include <map>
#include <string>

#include "shell/modules/backends.h"
#include "shell/common/scripted_dialogs.h"
#include "util/json.h"

namespace qwl::shell {

class HostRecord {
public:
    void add(Json action) { actions_.push_back(std::move(action)); }
    Json all() const;

private:
    std::vector<Json> actions_;
};

class LoopbackDialogs : public DialogBackend {
public:
    explicit LoopbackDialogs(ScriptedDialogs& answers) : answers_(answers) {}
    void open(const OpenDialogOptions& o, const std::string& parent,
              std::function<void(std::vector<std::string>)> done) override;
    void save(const SaveDialogOptions& o, const std::string& parent,
              std::function<void(std::optional<std::string>)> done) override;
    void message(const MessageDialogOptions& o, const std::string& parent,
                 std::function<void(std::string)> done) override;

private:
    ScriptedDialogs& answers_;
};

class LoopbackWindows : public WindowBackend {
public:
    explicit LoopbackWindows(HostRecord& record);
    Status create(const WindowRequest& r) override;
    Status close(const std::string& label) override;
    Status minimize(const std::string& label) override;
    bool exists(const std::string& label) const override;
    std::string title(const std::string& label) const override;
    bool is_minimized(const std::string& label) const override;
    bool is_maximized(const std::string& label) const override;
    std::vector<std::string> labels() const override;

    // The address at which a window's page is opened in a browser.
    static std::string page_address(const std::string& url, const std::string& label);

private:
    struct Window {
        std::string title;
        bool minimized = false;
    };
    HostRecord& record_;
    std::map<std::string, Window> windows_;
};

class LoopbackOpener : public OpenerBackend {
public:
    explicit LoopbackOpener(HostRecord& record) : record_(record) {}
    Status open_url(const std::string& url) override;
    Status reveal(const std::filesystem::path& item) override;

private:
    HostRecord& record_;
};

class LoopbackProcess : public ProcessBackend {
public:
    explicit LoopbackProcess(HostRecord& record) : record_(record) {}
    void exit(int code) override;
    Status restart() override;

private:
    HostRecord& record_;
};

}  // namespace qwl::shell
