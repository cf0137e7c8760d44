// The application's compiled-in identity and window definition. Built once at
// start on the configuration thread and only read afterwards.
#pragma once

#include <memory>
#include <string>

namespace qwl {

inline constexpr const char* kProductName = "Quirewell";
inline constexpr const char* kAppVersion = "0.1.23";
inline constexpr const char* kAppIdentifier = "com.quirewell.app";
inline constexpr const char* kAppDescription = "An authors writing app";
inline constexpr const char* kPackageName = "quirewell";
inline constexpr const char* kAppAuthor = "The Quirewell developers";

struct WindowConfig {
    std::string label;
    std::string url;
    std::string title;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool drag_drop_enabled = true;
};

struct SemVer {
    int major = 0, minor = 0, patch = 0;
};

class AssetTable;  // the embedded front end (owned by the context when present)

struct Context {
    std::string product_name;
    SemVer version;
    std::string version_text;
    std::string identifier;
    std::string description;
    WindowConfig main_window;
    std::shared_ptr<const AssetTable> assets;
};

// Parses "major.minor.patch"; false when it is not one.
bool parse_semver(const std::string& text, SemVer& out);

// Builds the context; a constant that fails to parse is a fatal failure.
Context build_app_context(std::shared_ptr<const AssetTable> assets);

}  // namespace qwl
