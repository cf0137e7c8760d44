// What a host supplies to the shell's modules: native dialogs, windows, the
// desktop's opener and the process. The modules (bridge.h) check and decode
// every call and hand only well-formed requests down; a backend does the
// platform's part. The desktop program backs them with GTK and GIO, the
// loopback host with scripted answers and a record that tests read.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace qwl::shell {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot: "qwl", "docx"
};

struct OpenDialogOptions {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    bool directory = false;
    bool multiple = false;
    bool recursive = false;
    std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
};

struct MessageDialogOptions {
    std::string message;
    std::optional<std::string> title;
    std::string kind = "info";                 // "info", "warning" or "error"
    std::string ok_label = "Ok";
    std::optional<std::string> cancel_label;   // set: a question with two buttons
};

class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    // Each calls `done` exactly once, possibly later from the event loop.
    // `parent` is the label of the window that asked.
    virtual void open(const OpenDialogOptions& o, const std::string& parent,
                      std::function<void(std::vector<std::string>)> done) = 0;  // empty: cancelled
    virtual void save(const SaveDialogOptions& o, const std::string& parent,
                      std::function<void(std::optional<std::string>)> done) = 0;
    // The label of the button chosen; closing the dialog answers the cancel
    // label, or the OK label when there is no cancel button.
    virtual void message(const MessageDialogOptions& o, const std::string& parent,
                         std::function<void(std::string)> done) = 0;
};

struct WindowRequest {
    std::string label;
    std::string url;    // a path of the application's own pages: "/pacing?x=1"
    std::string title;
    int width = 800;
    int height = 600;
    bool resizable = true;
};

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    virtual Status create(const WindowRequest& r) = 0;
    virtual Status close(const std::string& label) = 0;
    virtual Status minimize(const std::string& label) = 0;
    virtual bool exists(const std::string& label) const = 0;
    virtual std::string title(const std::string& label) const = 0;
    virtual bool is_minimized(const std::string& label) const = 0;
    virtual bool is_maximized(const std::string& label) const = 0;
    virtual std::vector<std::string> labels() const = 0;
};

class OpenerBackend {
public:
    virtual ~OpenerBackend() = default;
    virtual Status open_url(const std::string& url) = 0;             // already checked against the scope
    virtual Status reveal(const std::filesystem::path& item) = 0;    // an existing absolute path
};

class ProcessBackend {
public:
    virtual ~ProcessBackend() = default;
    // Ends the application with `code` once the current request is answered.
    virtual void exit(int code) = 0;
    // Starts the program anew in place of this process; returns only on failure.
    virtual Status restart() = 0;
};

}  // namespace qwl::shell
