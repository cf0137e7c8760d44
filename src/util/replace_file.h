// Replacing a file whole. Files written for the writer (exports, the
// settings file) go first to a temporary file in the target's folder, which
// is flushed to disk and then renamed over the target in one step: a write
// that fails or is cut off leaves the old file as it was and no half file in
// its place, and the temporary file is removed on every failure.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace qwl::files {

enum class ReplaceStep {
    create,  // the temporary file could not be made (no such folder, no permission)
    write,    // writing, flushing or closing it failed
    refused,  // `before_rename` returned an error
    rename,   // it could not take the target's place
};

struct ReplaceFailure {
    ReplaceStep step;
    std::string message;  // the system's text, or the error `before_rename` returned
};

// Writes `bytes` to `target` as described above. The new file keeps the
// permission bits of the file it replaces, or gets those a newly created file
// gets. `before_rename`, when given, runs once the temporary file is complete
// and flushed; an error it returns ends the write there (tests use it to cut
// a write off). A symbolic link at `target` is itself replaced, never the
// file it points to.
std::optional<ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                           const std::function<Status()>& before_rename = {});

}  // namespace qwl::files
