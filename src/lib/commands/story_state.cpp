// Commands over state markers, time sections, the saved story order and the
// state of an entity at a point of the story. Each decodes, calls the db or
// manuscript module inside the project frame and encodes.
#include "commands_gen.h"
#include "db/chapters.h"
#include "db/entity_state.h"
#include "db/project.h"
#include "db/state_markers.h"
#include "db/time_section_order.h"
#include "manuscript/content_doc.h"
#include "manuscript/time_sections.h"
#include "util/parallel.h"

namespace qwl::cmd {
namespace {

constexpr std::string_view kChapterNotFound = "Chapter not found";

Json string_json_list(const std::vector<std::string>& keys) {
    // json_list needs a converter for each element; for plain strings it only wraps the text, so
    // the order of the keys is kept.
    return json_list(keys, [](const std::string& k) { return Json(k); });
}

// A section as a generic object: members in name order.
Json generic_section_json(const manuscript::TimeSection& s) {
    // Used by get_all_time_sections, while get_chapter_time_sections encodes the same type with
    // time_section_json. A new field of TimeSection must be considered in both encoders.
    Json j = Json::object();
    j["is_flow"] = s.is_flow;
    j["label"] = s.label;
    j["preview_text"] = s.preview_text;
    j["section_index"] = s.section_index;
    j["word_count"] = s.word_count;
    return j;
}

}  // namespace

// ---- markers and values --------------------------------------------------------------------

Result<Json> add_state_marker(db::AppState& state, std::int64_t entityId, std::int64_t chapterId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The value returned by the insert is the reply, which lets the caller address the new
        // marker in the later calls.
        return Json(QWL_TRY(db::insert_state_marker(conn, entityId, chapterId)));
    });
}

Result<Json> get_state_marker(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        auto m = QWL_TRY(db::get_state_marker_row(conn, id));
        // A marker that does not exist answers null and is not an error, so callers must test for
        // null before they read its fields.
        return m ? db::state_marker_json(*m) : Json(nullptr);
    });
}

Result<Json> update_state_marker_note(db::AppState& state, std::int64_t id, std::string note) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::update_state_marker_note_row(conn, id, note));
        return Json(nullptr);
    });
}

Result<Json> delete_state_marker(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::delete_state_marker_row(conn, id));
        return Json(nullptr);
    });
}

Result<Json> get_entity_markers(db::AppState& state, std::int64_t entityId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(db::list_entity_state_markers(conn, entityId)), db::state_marker_json);
    });
}

Result<Json> list_chapter_marker_entities(db::AppState& state, std::int64_t chapterId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Each pair becomes a two-element array, [first, second], without names. The reader relies
        // on position, so the order of the pair is part of the reply's format.
        return json_list(QWL_TRY(db::list_chapter_markers(conn, chapterId)),
                         [](const auto& p) { return Json::array({p.first, p.second}); });
    });
}

Result<Json> add_state_marker_value(db::AppState& state, std::int64_t markerId, std::string factKey,
                                    std::string factValue) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Inserts a fact under a marker, hence markerId; the update and delete below take the id
        // of the value itself. The two kinds of id are both plain integers, so the compiler cannot
        // catch a mix-up.
        return Json(QWL_TRY(db::insert_state_marker_fact(conn, markerId, factKey, factValue)));
    });
}

Result<Json> update_state_marker_value(db::AppState& state, std::int64_t id, std::string factKey,
                                       std::string factValue) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::update_state_marker_fact(conn, id, factKey, factValue));
        return Json(nullptr);
    });
}

Result<Json> delete_state_marker_value(db::AppState& state, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::delete_state_marker_value_row(conn, id));
        return Json(nullptr);
    });
}

Result<Json> add_state_marker_entity_ref(db::AppState& state, std::int64_t markerId, std::int64_t refEntityId,
                                         bool refActive) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The reference starts with the active flag given by the caller; later only that flag can
        // be changed through update_state_marker_entity_ref, which takes neither a marker nor a
        // target entity.
        return Json(QWL_TRY(db::insert_state_marker_entity_ref(conn, markerId, refEntityId, refActive)));
    });
}

Result<Json> update_state_marker_entity_ref(db::AppState& state, std::int64_t id, bool refActive) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::update_state_marker_ref_active(conn, id, refActive));
        return Json(nullptr);
    });
}

Result<Json> get_entity_state_keys(db::AppState& state, std::int64_t entityId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Keys of one entity; get_distinct_state_keys gives those of the whole query without an
        // entity filter. Both answer a flat list of strings.
        return string_json_list(QWL_TRY(db::list_entity_fact_keys(conn, entityId)));
    });
}

Result<Json> get_distinct_state_keys(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return string_json_list(QWL_TRY(db::list_all_fact_keys(conn)));
    });
}

Result<Json> get_incoming_entity_refs(db::AppState& state, std::int64_t entityId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(db::list_incoming_entity_refs(conn, entityId)), db::incoming_entity_ref_json);
    });
}

// ---- time sections and story order ---------------------------------------------------------

Result<Json> get_chapter_time_sections(db::AppState& state, std::int64_t chapterId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        auto chapter = QWL_TRY(db::get_chapter_row(conn, chapterId));
        // A missing chapter is an error here, unlike a missing marker in get_state_marker, so an
        // empty list can only mean that the chapter was found and yielded no sections.
        if (!chapter) return err(std::string(kChapterNotFound));
        // The sections are worked out from the chapter's content on each call, so content that
        // cannot be loaded fails the command instead of giving an empty list.
        auto doc = QWL_TRY(manuscript::load_chapter_doc(chapter->content));
        return json_list(manuscript::document_time_sections(doc), manuscript::time_section_json);
    });
}

Result<Json> get_all_time_sections(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The list is read before the parallel part and stays constant and alive until the reply
        // is built, because the workers refer to its elements by index.
        const auto chapters = QWL_TRY(db::list_chapters(conn));
        // The documents are decoded side by side; the answer keeps book order.
        auto sections = QWL_TRY((parallel_map<std::vector<manuscript::TimeSection>>(
            chapters.size(), [&](std::size_t i) -> Result<std::vector<manuscript::TimeSection>> {
                // A worker reads only its own chapter and never touches conn, so the database
                // connection is not shared between threads. Keep queries out of this lambda. An
                // error here ends this item only, but the outer QWL_TRY then fails the whole
                // command, so one unreadable chapter means no reply for the others either.
                auto doc = QWL_TRY(manuscript::load_chapter_doc(chapters[i].content));
                return manuscript::document_time_sections(doc);
            })));
        Json out = Json::array();
        // Both lists are paired by index: sections[i] was made from chapters[i], whichever worker
        // finished first. A chapter whose list of sections is empty still gets its entry.
        for (std::size_t i = 0; i < chapters.size(); ++i) {
            const auto& c = chapters[i];
            Json j = Json::object();
            j["chapter_id"] = c.id;
            j["chapter_title"] = c.title;
            j["sections"] = json_list(sections[i], generic_section_json);
            j["sort_order"] = c.sort_order;
            out.push_back(std::move(j));
        }
        return out;
    });
}

Result<Json> get_time_section_order(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return json_list(QWL_TRY(db::list_time_section_order(conn)), db::time_section_order_json);
    });
}

Result<Json> save_time_section_order(db::AppState& state, std::vector<TimeSectionEntry> entries) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        std::vector<db::TimeSectionOrderEntry> rows;
        rows.reserve(entries.size());
        // Fields are placed by position, and the leading 0 fills the first member, which is not
        // taken from the entry. Chapter 7, section 2, label "Dusk", order 4 becomes {0, 7, 2,
        // "Dusk", 4}. Labels are moved out, so entries must not be read after this loop.
        for (auto& e : entries)
            rows.push_back({0, e.chapter_id, e.section_index, std::move(e.label), e.story_order});
        // The whole list is handed over in one call, so the caller sends the complete order, not
        // just the changed entries. An empty list is passed on too and is not turned into a reset.
        QWL_TRY(db::replace_time_section_order(conn, rows));
        return Json(nullptr);
    });
}

Result<Json> reset_time_section_order(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::reset_time_section_order(conn));
        return Json(nullptr);
    });
}

// ---- entity state --------------------------------------------------------------------------

Result<Json> resolve_entity_state_at(db::AppState& state, std::int64_t entityId, std::int64_t targetChapterId,
                                     std::int64_t targetSectionIndex) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The point in the story is given by chapter and section index together; neither is
        // checked here, so the rules for an unknown chapter or an index out of range are those of
        // the db function.
        return db::entity_state_json(
            QWL_TRY(db::resolve_entity_state_at(conn, entityId, targetChapterId, targetSectionIndex)));
    });
}

Result<Json> get_entity_marker_sections(db::AppState& state, std::int64_t entityId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Each item is sent as an array of three values in their stored order, again read by
        // position and not by name.
        return json_list(QWL_TRY(db::entity_marker_sections(conn, entityId)),
                         [](const auto& a) { return Json::array({a[0], a[1], a[2]}); });
    });
}

}  // namespace qwl::cmd
