// State resolution. See entity_state.h.
#include "db/entity_state.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "db/chapters.h"
#include "db/state_markers.h"
#include "db/time_section_order.h"
#include "manuscript/content_doc.h"
#include "manuscript/time_sections.h"
#include "util/parallel.h"

namespace qwl::db {
namespace {

// Reading order: a chapter's sections stay within its thousand.
constexpr std::int64_t kChapterStride = 1000;

struct SectionKey {
    std::int64_t chapter = 0;
    std::int64_t section = 0;
    bool operator==(const SectionKey&) const = default;
};
struct SectionKeyHash {
    std::size_t operator()(const SectionKey& k) const {
        return std::hash<std::int64_t>()(k.chapter) * 1000003u ^ std::hash<std::int64_t>()(k.section);
    }
};
using StoryOrder = std::unordered_map<SectionKey, std::int64_t, SectionKeyHash>;
using Positions = std::unordered_map<std::int64_t, SectionKey>;

// Wrapping arithmetic: orders are signed 64-bit, and a saved order or a
// sort_order near the limits must not be undefined behaviour.
std::int64_t reading_order(std::int64_t sort_order, std::int64_t section) {
    auto u = static_cast<std::uint64_t>(sort_order) * static_cast<std::uint64_t>(kChapterStride) +
             static_cast<std::uint64_t>(section);
    return static_cast<std::int64_t>(u);
}

Result<manuscript::TimeSectionSplit> split_chapter(const Chapter& c) {
    auto doc = QWL_TRY(manuscript::load_chapter_doc(c.content));
    return manuscript::split_time_sections(doc, /*counted=*/false);
}

std::unordered_set<std::int64_t> marker_chapters(const std::vector<StateMarker>& markers) {
    std::unordered_set<std::int64_t> ids;
    for (const auto& m : markers) ids.insert(m.chapter_id);
    return ids;
}

// The facts set by the entity's markers at or before `target`, later story
// order winning, creation order among equals.
Result<std::vector<StateFact>> resolve_state_facts(sql::Database& db, const std::vector<StateMarker>& markers,
                                                   const Positions& positions, const StoryOrder& order,
                                                   std::int64_t target) {
    std::vector<std::pair<std::int64_t, const StateMarker*>> kept;
    std::unordered_map<std::int64_t, std::int64_t> sort_orders;
    for (const auto& m : markers) {
        std::int64_t at = 0;
        if (auto p = positions.find(m.id); p != positions.end()) {
            auto o = order.find(p->second);
            at = o == order.end() ? 0 : o->second;
        } else {
            // Its node stands in no scanned document (removed from the text, or
            // the chapter is trashed or a version): the start of its chapter.
            // Asked once per chapter: many markers may share one.
            auto known = sort_orders.find(m.chapter_id);
            if (known == sort_orders.end()) {
                auto sort = QWL_TRY(db.query_optional<std::int64_t>(
                    "SELECT sort_order FROM chapters WHERE id = ?1", m.chapter_id));
                known = sort_orders.emplace(m.chapter_id, sort.value_or(0)).first;
            }
            at = reading_order(known->second, 0);
        }
        if (at <= target) kept.emplace_back(at, &m);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::map<std::string, std::string> facts;
    for (const auto& [at, m] : kept)
        for (const auto& v : m->values)
            if (v.value_type == "fact" && !v.fact_key.empty()) facts[v.fact_key] = v.fact_value;
    std::vector<StateFact> out;
    out.reserve(facts.size());
    for (auto& [k, v] : facts) out.push_back(StateFact{k, std::move(v)});
    return out;
}

}  // namespace

Json entity_state_json(const std::vector<StateFact>& facts) {
    Json list = Json::array();
    for (const auto& f : facts) {
        Json j = Json::object();
        j["key"] = f.key;
        j["value"] = f.value;
        list.push_back(std::move(j));
    }
    Json out = Json::object();
    out["facts"] = std::move(list);
    return out;
}

Result<std::vector<StateFact>> resolve_entity_state_at(sql::Database& db, std::int64_t entity_id,
                                                       std::int64_t chapter_id, std::int64_t section_index) {
    auto saved = QWL_TRY(list_time_section_order(db));
    auto chapters = QWL_TRY(list_chapters(db));
    const auto markers = QWL_TRY(list_entity_state_markers(db, entity_id));
    auto wanted = marker_chapters(markers);

    // Each chapter document is split once, for the story order and for the
    // markers it holds alike: splitting is most of this call's work.
    std::vector<const Chapter*> needed;
    for (const auto& c : chapters)
        if (saved.empty() || wanted.contains(c.id)) needed.push_back(&c);
    auto splits = QWL_TRY((parallel_map<manuscript::TimeSectionSplit>(
        needed.size(), [&](std::size_t i) { return split_chapter(*needed[i]); })));

    StoryOrder order;
    Positions positions;
    for (const auto& e : saved) order[{e.chapter_id, e.section_index}] = e.story_order;
    for (std::size_t i = 0; i < needed.size(); ++i) {
        const Chapter& c = *needed[i];
        const auto& split = splits[i];
        const bool for_order = saved.empty(), for_markers = wanted.contains(c.id);
        if (for_order)
            for (const auto& s : split.sections)
                order[{c.id, s.section_index}] = reading_order(c.sort_order, s.section_index);
        // A later occurrence of the same id wins.
        if (for_markers)
            for (const auto& [marker, section] : split.markers) positions[marker] = {c.id, section};
    }

    std::int64_t target = 0;
    if (auto it = order.find({chapter_id, section_index}); it != order.end()) {
        target = it->second;
    } else {
        std::int64_t sort = 0;
        for (const auto& c : chapters)
            if (c.id == chapter_id) {
                sort = c.sort_order;
                break;
            }
        target = reading_order(sort, section_index);
    }
    return resolve_state_facts(db, markers, positions, order, target);
}

Result<std::vector<std::array<std::int64_t, 3>>> entity_marker_sections(sql::Database& db, std::int64_t entity_id) {
    auto wanted = marker_chapters(QWL_TRY(list_entity_state_markers(db, entity_id)));
    std::vector<std::array<std::int64_t, 3>> out;
    if (wanted.empty()) return out;
    auto chapters = QWL_TRY(list_chapters(db));
    for (const auto& c : chapters) {
        if (!wanted.contains(c.id)) continue;
        auto split = QWL_TRY(split_chapter(c));
        for (const auto& [marker, section] : split.markers) out.push_back({marker, c.id, section});
    }
    return out;
}

}  // namespace qwl::db
