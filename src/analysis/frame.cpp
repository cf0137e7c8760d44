// The analysis frame. See frame.h.
#include "analysis/frame.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "manuscript/content_doc.h"
#include "scanner/mentions.h"
#include "util/parallel.h"
#include "util/unicode.h"

namespace qwl::analysis {
namespace {

// Runs callbacks over decoded chapters and supplies the small rounding and text-cutting helpers
// the analyses share. The three chapter walkers read the full chapter list first and then pass
// rows through visit, which decodes the content, extracts its plain text and hands both to the
// callback. The view refers to a text that lives only for that call, so a callback must copy what
// it wants to keep. Failures travel back as a Status, from the decoder or the callback alike.
Status visit(const db::Chapter& ch, const std::function<Status(const ChapterView&)>& fn) {
    auto doc = QWL_TRY(manuscript::load_chapter_doc(ch.content));
    const std::string text = manuscript::document_plain_text(doc);
    auto root = doc.root(manuscript::kRootName);
    const std::uint64_t nodes = root ? root->length() : 0;
    return fn(ChapterView{ch, text, nodes});
}

}  // namespace

Status for_each_chapter(sql::Database& db, const std::function<Status(const ChapterView&)>& fn) {
    auto chapters = QWL_TRY(db::list_chapters(db));
    for (const db::Chapter& ch : chapters) QWL_TRY(visit(ch, fn));
    return ok_status();
}

Status for_each_chapter_in_parallel(sql::Database& db, const std::function<void(std::size_t)>& start,
                                    const std::function<Status(std::size_t, const ChapterView&)>& fn) {
    // The listing needs the database; decoding and the work on each chapter
    // do not, so they run side by side once the rows are read.
    const auto chapters = QWL_TRY(db::list_chapters(db));
    const std::size_t n = chapters.size();
    // Runs on the calling thread before any chapter is visited, so the callback can size its
    // result storage here; it is called for an empty book too.
    start(n);
    // One slot per chapter, so the threads write to separate elements and need no lock.
    std::vector<Status> results(n, ok_status());
    parallel_for(n, [&](std::size_t i) {
        // A failure is only stored, which does not by itself stop the other chapters.
        results[i] = visit(chapters[i], [&](const ChapterView& v) { return fn(i, v); });
    });
    // Read in book order, so the error answered does not depend on which thread finished first.
    for (auto& r : results) QWL_TRY(std::move(r));
    return ok_status();
}

Status with_chapter(sql::Database& db, std::int64_t chapter_id, const std::function<Status(const ChapterView&)>& fn) {
    auto chapters = QWL_TRY(db::list_chapters(db));
    // Only the matching chapter is decoded, so another chapter with unreadable content does not
    // stop this one.
    for (const db::Chapter& ch : chapters)
        if (ch.id == chapter_id) return visit(ch, fn);
    return err(std::string(kChapterNotFound));
}

double round_to(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // With one decimal, 33.333 becomes 333.33, then 333, then 33.3; -0.25 becomes -2.5, then -3,
    // then -0.3.
    return std::round(value * scale) / scale;
}

std::string first_chars(std::string_view s, std::size_t max_chars) {
    if (s.size() <= max_chars) return std::string(s);  // never more characters than bytes
    const unicode::CharText c(s);
    // The byte length can exceed the limit while the character count does not: "ééé" takes six
    // bytes but fits a limit of four characters.
    if (c.size() <= max_chars) return std::string(s);
    return std::string(c.slice(0, max_chars));
}

std::string context_window(const unicode::CharText& text, std::size_t start, std::size_t end, std::size_t reach) {
    const auto [from, to] = scanner::cut_context(text, start, end, reach, reach);
    return std::string(text.slice(from, to));
}

}  // namespace qwl::analysis
