// Commands of the print typesetting: the compile behind the preview pages,
// the print PDF and the installed font families.
#include "commands_gen.h"
#include "db/project.h"
#include "format/book_compile.h"
#include "format/engine/format_state.h"

namespace qwl::cmd {

Result<Json> compile_preview(db::AppState& state, format::FormatState& formatState, std::int64_t profileId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return format::compile_result_json(QWL_TRY(format::compile_book(conn, formatState, profileId, true)));
    });
}

// Typesets afresh for print (full images), then answers the stored document's
// PDF. The project lock is released before the document lock is taken.
Result<Json> export_format_pdf(db::AppState& state, format::FormatState& formatState, std::int64_t profileId) {
    QWL_TRY(db::with_project(state, [&](sql::Database& conn) -> Status {
        QWL_TRY(format::compile_book(conn, formatState, profileId, false));
        return {};
    }));
    std::string pdf = QWL_TRY(format::stored_pdf(formatState));
    return json_bytes(Bytes(pdf.begin(), pdf.end()));
}

// Works without a project. A font lock left unusable by an earlier failure
// answers its poisoned-lock text, as every other lock of the state does.
Result<Json> list_system_fonts(format::FormatState& state) {
    auto fonts = QWL_TRY(format::load_typeset_fonts(state));
    Json out = Json::array();
    for (const auto& family : fonts->system_families) out.push_back(family);
    return out;
}

}  // namespace qwl::cmd
