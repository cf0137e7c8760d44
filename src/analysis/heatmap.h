// Where chosen story-bible entities are mentioned across the active book: a
// count per chapter, and per sentence of the whole book whether a mention
// starts in it. Each entity is matched with its own terms (its name and
// trimmed aliases), so entities whose names overlap ("Ann", "Ann Smith")
// are counted independently; hidden entities count like the others. All the
// entities are found in one pass over each chapter, however many are chosen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/entities.h"
#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::analysis {

struct HeatmapChapter {
    std::int64_t id = 0;
    std::string title;
};

struct HeatmapEntity {
    std::int64_t id = 0;
    std::string name;
    std::string color;
    std::string entity_type;
};

struct Heatmap {
    std::vector<HeatmapChapter> chapters;
    std::vector<HeatmapEntity> entities;                    // in request order
    std::vector<std::vector<std::uint64_t>> chapter_grid;   // entity × chapter: mentions
    std::vector<std::vector<std::uint8_t>> sentence_grid;   // entity × sentence: 1 if a mention starts in it
    std::vector<std::uint64_t> sentence_chapter_breaks;     // first sentence of each chapter
    std::uint64_t total_sentences = 0;
};

// The entities named by `ids`, in that order: the first entity with each id,
// an id given twice twice, unknown ids left out.
std::vector<const db::Entity*> select_entities(const std::vector<db::Entity>& all, const std::vector<std::int64_t>& ids);

// Builds the heat map chapter by chapter.
class HeatmapBuilder {
public:
    explicit HeatmapBuilder(const std::vector<const db::Entity*>& selected);
    ~HeatmapBuilder();
    void add_chapter(std::int64_t chapter_id, const std::string& chapter_title, std::string_view text);
    Heatmap result() &&;

private:
    struct Finders;
    Heatmap map_;
    std::unique_ptr<Finders> finders_;
};

Result<Heatmap> generate_heatmap(sql::Database& db, const std::vector<std::int64_t>& entity_ids);

// The reply's JSON text, written directly: the sentence grid alone can hold
// over a million cells.
JsonText heatmap_json_text(const Heatmap& h);

}  // namespace qwl::analysis
