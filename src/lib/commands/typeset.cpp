// Commands of the print typesetting: the installed font families.
#include "commands_gen.h"
#include "format/format_state.h"

namespace qwl::cmd {

// Works without a project. A font lock left unusable by an earlier failure
// answers its poisoned-lock text, as every other lock of the state does.
Result<Json> list_system_fonts(format::FormatState& state) {
    auto fonts = QWL_TRY(format::load_typeset_fonts(state));
    Json out = Json::array();
    for (const auto& family : fonts->system_families) out.push_back(family);
    return out;
}

}  // namespace qwl::cmd
