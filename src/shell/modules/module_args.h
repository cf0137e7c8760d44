// Argument kinds of the shell's module commands that only they use, read by
// the generated argument readers (module_commands_gen.h) like every other
// kind: a `decode` answers the reason a value is refused, which the reader
// wraps into the "invalid args" text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/args.h"
#include "lib/dispatch.h"
#include "shell/modules/backends.h"
#include "util/json.h"

namespace qwl::shell {

// Answers a module command: called exactly once, at once or later.
using Done = std::function<void(Reply)>;

// A message dialog's buttons as a page may name them: "Ok", "OkCancel",
// {"OkCustom": label} or {"OkCancelCustom": [ok, cancel]}. What is set here
// replaces the labels the other arguments gave.
struct DialogButtons {
    std::optional<std::string> ok_label;
    std::optional<std::string> cancel_label;
};

// The first refusal of a run of argument readers, each read only when those
// before it were accepted.
template <class... Readers>
std::optional<std::string> first_refusal(Readers&&... readers) {
    std::optional<std::string> refused;
    ((refused = readers()) || ...);
    return refused;
}

// Dialog filters: [{name, extensions: [without the dot]}].
Reason decode(const JsonIn& v, std::vector<FileFilter>& out);
Reason decode(const JsonIn& v, DialogButtons& out);

}  // namespace qwl::shell
