// Commands over chapter text that need no project.
#include "commands_gen.h"
#include "manuscript/word_count.h"

namespace qwl::cmd {

Result<Json> count_words(std::string text) { return Json(manuscript::count_words(text)); }

}  // namespace qwl::cmd
