// Commands of the book export: the manuscript PDF.
#include "book_export/manuscript_pdf.h"
#include "commands_gen.h"
#include "db/chapters.h"
#include "db/file_paths.h"
#include "db/project.h"

namespace qwl::cmd {

// The project stays locked until the file is written or the export failed,
// so no other command changes the chapters halfway through.
Result<Json> export_pdf(db::AppState& state, std::string path, std::string title, std::string format) {
    // Refused before anything else: the file would be created at the first
    // NUL, so "notes.txt\0.pdf" would replace "notes.txt".
    if (path.find('\0') != std::string::npos)
        return err(pdf::could_not_create_file(db::printable_path(path)) + ": " + db::kPathHasNul);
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
