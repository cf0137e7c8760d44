// Commands of the book export: the manuscript PDF.
#include "book_export/manuscript_pdf.h"
#include "commands_gen.h"
#include "db/chapters.h"
#include "db/project.h"
#include "lib/app.h"
#include "lib/project_slots.h"

namespace qwl::cmd {

// The project stays locked until the file is written or the export failed,
// so no other command changes the chapters halfway through. The target is
// judged first: a relative path, or any project file (the open one above
// all: replacing it would leave every later save writing into a file no
// longer there), is refused before anything is read or written.
Result<Json> export_pdf(App& app, db::AppState& state, std::string path, std::string title, std::string format) {
    QWL_TRY(check_export_target(app, path));
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        auto rows = QWL_TRY(db::list_chapters(conn));
        std::vector<book_export::ManuscriptChapter> chapters;
        chapters.reserve(rows.size());
        for (const auto& c : rows) chapters.push_back({c.title, c.content});
        QWL_TRY(book_export::export_manuscript_pdf(chapters, path, title, format));
        return Json(nullptr);
    });
}

}  // namespace qwl::cmd
