// The entity heat map. See heatmap.h.
#include "analysis/heatmap.h"

#include "analysis/frame.h"
#include "scanner/mentions.h"
#include "text_utils/text_utils.h"
#include "util/unicode.h"

namespace qwl::analysis {

struct HeatmapBuilder::Finders {
    std::vector<scanner::MentionFinder> each;  // one per selected entity
};

std::vector<const db::Entity*> select_entities(const std::vector<db::Entity>& all,
                                               const std::vector<std::int64_t>& ids) {
    std::vector<const db::Entity*> out;
    for (std::int64_t id : ids)
        for (const db::Entity& e : all)
            if (e.id == id) {
                out.push_back(&e);
                break;
            }
    return out;
}

HeatmapBuilder::HeatmapBuilder(const std::vector<const db::Entity*>& selected) : finders_(std::make_unique<Finders>()) {
    for (const db::Entity* e : selected) {
        map_.entities.push_back({e->id, e->name, e->color, e->entity_type});
        finders_->each.emplace_back(scanner::build_entity_terms({*e}, /*visible_only=*/false));
    }
    map_.chapter_grid.resize(selected.size());
    map_.sentence_grid.resize(selected.size());
}

HeatmapBuilder::~HeatmapBuilder() = default;

void HeatmapBuilder::add_chapter(std::int64_t chapter_id, const std::string& chapter_title, std::string_view text) {
    map_.chapters.push_back({chapter_id, chapter_title});
    const unicode::CharText c(text);
    const auto sentences = text_utils::split_sentences(c);
    map_.sentence_chapter_breaks.push_back(map_.total_sentences);
    for (std::size_t e = 0; e < finders_->each.size(); ++e) {
        const auto mentions = finders_->each[e].find(c);
        map_.chapter_grid[e].push_back(mentions.size());
        // Mentions and sentences both ascend: one walk over the two.
        auto& row = map_.sentence_grid[e];
        std::size_t m = 0;
        for (const auto& s : sentences) {
            while (m < mentions.size() && mentions[m].start < s.start) ++m;
            row.push_back(m < mentions.size() && mentions[m].start < s.end ? 1 : 0);
        }
    }
    map_.total_sentences += sentences.size();
}

Heatmap HeatmapBuilder::result() && { return std::move(map_); }

Result<Heatmap> generate_heatmap(sql::Database& db, const std::vector<std::int64_t>& entity_ids) {
    const auto entities = QWL_TRY(db::list_entities(db));
    HeatmapBuilder builder(select_entities(entities, entity_ids));
    QWL_TRY(for_each_chapter(db, [&](const ChapterView& ch) -> Status {
        builder.add_chapter(ch.chapter.id, ch.chapter.title, ch.text);
        return ok_status();
    }));
    return std::move(builder).result();
}

Json heatmap_json(const Heatmap& h) {
    Json chapters = Json::array();
    for (const auto& c : h.chapters) chapters.push_back({{"id", c.id}, {"title", c.title}});
    Json entities = Json::array();
    for (const auto& e : h.entities)
        entities.push_back({{"id", e.id}, {"name", e.name}, {"color", e.color}, {"entity_type", e.entity_type}});
    Json chapter_grid = Json::array();
    for (const auto& row : h.chapter_grid) chapter_grid.push_back(row);
    Json sentence_grid = Json::array();
    for (const auto& row : h.sentence_grid) {
        Json cells = Json::array();
        for (std::uint8_t v : row) cells.push_back(static_cast<std::uint64_t>(v));
        sentence_grid.push_back(std::move(cells));
    }
    return Json{{"chapters", std::move(chapters)},
                {"entities", std::move(entities)},
                {"chapter_grid", std::move(chapter_grid)},
                {"sentence_grid", std::move(sentence_grid)},
                {"sentence_chapter_breaks", h.sentence_chapter_breaks},
                {"total_sentences", h.total_sentences}};
}

}  // namespace qwl::analysis
