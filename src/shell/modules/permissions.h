// Which pages may call which of the shell's own module commands. A page calls
// a module command as "plugin:<module>|<command>"; every other name is one of
// the application's commands, which any window of the application may call.
// The table is fixed at build time and only read afterwards.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatch.h"
#include "util/result.h"

namespace qwl::shell {

inline constexpr std::string_view kModulePrefix = "plugin:";

// "Command plugin:window|set_title not allowed by ACL"
std::string acl_refusal(std::string_view command);

// The refusal of any call that does not come from the application's own pages.
inline constexpr const char* kForeignOrigin = "Forbidden: foreign origin";

inline bool is_module_command(std::string_view name) { return name.substr(0, kModulePrefix.size()) == kModulePrefix; }

// Whole-text glob: '*' stands for any run of characters (none included), every
// other character for itself, letter case significant.
bool glob_match(std::string_view pattern, std::string_view text);

class Authority {
public:
    // The application's one policy, built on first use.
    static const Authority& application();

    Authority(std::vector<std::string> window_patterns, std::set<std::string, std::less<>> allowed,
              std::set<std::string, std::less<>> denied = {});

    // Admits or refuses one module command from `caller`. Refusals carry the
    // ACL text; nothing has run when one is returned.
    Status check(std::string_view command, const CallContext& caller) const;

    bool window_admitted(std::string_view label) const;
    const std::vector<std::string>& window_patterns() const { return windows_; }
    const std::set<std::string, std::less<>>& allowed_commands() const { return allowed_; }

private:
    std::vector<std::string> windows_;
    std::set<std::string, std::less<>> allowed_;
    std::set<std::string, std::less<>> denied_;
};

}  // namespace qwl::shell
