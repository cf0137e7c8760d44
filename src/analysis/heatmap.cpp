// The entity heat map. See heatmap.h.
#include "analysis/heatmap.h"

#include "analysis/frame.h"
#include "scanner/mentions.h"
#include "text_utils/text_utils.h"
#include "util/unicode.h"

namespace qwl::analysis {

// One automaton over the terms of every selected entity, each entity's terms
// matched on their own, so a chapter is read once however many are chosen.
struct HeatmapBuilder::Finders {
    // The number of term lists is kept as rows, since add_chapter walks the finder's results by
    // that index.
    explicit Finders(const std::vector<std::vector<scanner::EntityTerm>>& lists) : all(lists), rows(lists.size()) {}
    scanner::MentionFinderSet all;
    std::size_t rows;
};

// Walks the ids on the outside, which gives the result the order of the request. The pointers lead
// into `all`, which must outlive them and must not be resized meanwhile.
std::vector<const db::Entity*> select_entities(const std::vector<db::Entity>& all,
                                               const std::vector<std::int64_t>& ids) {
    std::vector<const db::Entity*> out;
    for (std::int64_t id : ids)
        for (const db::Entity& e : all)
            if (e.id == id) {
                out.push_back(&e);
                // Stops at the first entity with this id, so each requested id yields at most one
                // row.
                break;
            }
    return out;
}

namespace {

std::vector<std::vector<scanner::EntityTerm>> term_lists(const std::vector<const db::Entity*>& selected) {
    std::vector<std::vector<scanner::EntityTerm>> lists;
    // Each entity gets a list of its own, at the same index as in `selected`; the grids rely on
    // that match.
    for (const db::Entity* e : selected) lists.push_back(scanner::build_entity_terms({*e}, /*visible_only=*/false));
    return lists;
}

}  // namespace

// Copies what the reply shows of each entity and gives every entity an empty row in both grids, so
// the rows exist even for a book without chapters. Row e belongs to selected[e] throughout.
HeatmapBuilder::HeatmapBuilder(const std::vector<const db::Entity*>& selected)
    : finders_(std::make_unique<Finders>(term_lists(selected))) {
    for (const db::Entity* e : selected) map_.entities.push_back({e->id, e->name, e->color, e->entity_type});
    map_.chapter_grid.resize(selected.size());
    map_.sentence_grid.resize(selected.size());
}

// Defined here because Finders is incomplete in the header, and unique_ptr needs the complete type
// to delete it.
HeatmapBuilder::~HeatmapBuilder() = default;

// Appends one column to the chapter grid and one cell per sentence to the sentence grid, for each
// entity. The columns follow the order of the calls, so chapters must be added in book order.
void HeatmapBuilder::add_chapter(std::int64_t chapter_id, const std::string& chapter_title, std::string_view text) {
    map_.chapters.push_back({chapter_id, chapter_title});
    const unicode::CharText c(text);
    const auto sentences = text_utils::split_sentences(c);
    // Recorded before this chapter's sentences are added. Chapters with 3, 0 and 2 sentences give
    // the breaks 0, 3 and 3 and a total of 5: a chapter without sentences shares its break with
    // the next one.
    map_.sentence_chapter_breaks.push_back(map_.total_sentences);
    const auto found = finders_->all.spans(c);
    for (std::size_t e = 0; e < finders_->rows; ++e) {
        const auto& mentions = found[e];
        // Counts every mention, so a chapter's cell can be larger than the number of its marked
        // sentences.
        map_.chapter_grid[e].push_back(mentions.size());
        // Mentions and sentences both ascend: one walk over the two.
        auto& row = map_.sentence_grid[e];
        // m never moves back. With sentences [0, 10) and [11, 20) and mentions at 4, 12 and 15,
        // the first sentence is marked by 4; then 4 is skipped and 12 marks the second. The
        // chapter cell is 3.
        std::size_t m = 0;
        for (const auto& s : sentences) {
            while (m < mentions.size() && mentions[m].start < s.start) ++m;
            // Only the start of a mention counts, so one that runs over a sentence end marks the
            // sentence it begins in.
            row.push_back(m < mentions.size() && mentions[m].start < s.end ? 1 : 0);
        }
    }
    // Raised once after all the rows are filled; every row then has exactly this many cells.
    map_.total_sentences += sentences.size();
}

// Moves the map out, so the builder is finished after this call.
Heatmap HeatmapBuilder::result() && { return std::move(map_); }

Result<Heatmap> generate_heatmap(sql::Database& db, const std::vector<std::int64_t>& entity_ids) {
    // Stays alive for the whole run, since the selection holds pointers into it.
    const auto entities = QWL_TRY(db::list_entities(db));
    HeatmapBuilder builder(select_entities(entities, entity_ids));
    QWL_TRY(for_each_chapter(db, [&](const ChapterView& ch) -> Status {
        builder.add_chapter(ch.chapter.id, ch.chapter.title, ch.text);
        return ok_status();
    }));
    return std::move(builder).result();
}

// Both grids are written as one array per entity, in the order of the "entities" list, so a reader
// matches them by index.
JsonText heatmap_json_text(const Heatmap& h) {
    JsonWriter w;
    w.begin_object();
    w.key("chapters").begin_array();
    for (const auto& c : h.chapters) w.begin_object().key("id").value(c.id).key("title").value(c.title).end_object();
    w.end_array();
    w.key("entities").begin_array();
    for (const auto& e : h.entities)
        w.begin_object()
            .key("id")
            .value(e.id)
            .key("name")
            .value(e.name)
            .key("color")
            .value(e.color)
            .key("entity_type")
            .value(e.entity_type)
            .end_object();
    w.end_array();
    w.key("chapter_grid").begin_array();
    for (const auto& row : h.chapter_grid) {
        w.begin_array();
        for (std::uint64_t n : row) w.value(n);
        w.end_array();
    }
    w.end_array();
    // One cell per sentence and entity (over a million for a long book and a
    // large story bible): written as the digits themselves.
    w.key("sentence_grid").begin_array();
    for (const auto& row : h.sentence_grid) {
        w.begin_array();
        // Digits go straight into the writer's buffer, past its own handling of values, so the
        // commas are placed by hand: a row of 1, 0, 1 is written as 1,0,1 between the brackets.
        std::string& out = w.buffer();
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (k) out += ',';
            out += row[k] ? '1' : '0';
        }
        w.end_array();
    }
    w.end_array();
    w.key("sentence_chapter_breaks").begin_array();
    for (std::uint64_t n : h.sentence_chapter_breaks) w.value(n);
    w.end_array();
    w.key("total_sentences").value(h.total_sentences);
    w.end_object();
    return w.take();
}

}  // namespace qwl::analysis
