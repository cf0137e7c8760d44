// Which images nothing refers to any more. Every place that can hold an image
// id is read in full (all books, chapter versions and trashed chapters too),
// the ids go into one set, and the store's ids outside it are the orphans.
#include <limits>
#include <string_view>

#include "db/images.h"

namespace qwl::db {
namespace {

using IdSet = std::unordered_set<std::int64_t>;

bool fits_int64(const JsonIn& v) { return v.is_number_integer(); }

std::int64_t as_int64(const JsonIn& v) { return v.get<std::int64_t>(); }

// nlohmann keeps integers above INT64_MAX as unsigned; those are not ids.
bool is_id(const JsonIn& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
    return fits_int64(v);
}

// JSON text that does not parse, or whose nesting is absurd, counts as none.
std::optional<JsonIn> parse_json(const std::string& text) {
    JsonIn v = JsonIn::parse(text, nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

Status add_int_column(sql::Database& db, const char* sql, IdSet& ids) {
    auto st = QWL_TRY(db.prepare(sql));
    while (QWL_TRY(st.step())) ids.insert(QWL_TRY(st.get_int64(0)));
    return {};
}

Status add_cover_settings(sql::Database& db, IdSet& ids) {
    auto st = QWL_TRY(db.prepare(
        "SELECT value FROM project_settings WHERE key = 'cover_image_id' OR key LIKE 'book:%:cover_image_id'"));
    while (QWL_TRY(st.step())) {
        std::string value = QWL_TRY(st.get_text(0));
        if (auto id = parse_image_id(value)) ids.insert(*id);
    }
    return {};
}

Status add_profile_images(sql::Database& db, IdSet& ids) {
    auto st = QWL_TRY(db.prepare("SELECT chapter_headings_json, breaks_json FROM format_profiles"));
    while (QWL_TRY(st.step())) {
        std::string headings = QWL_TRY(st.get_text(0));
        std::string breaks = QWL_TRY(st.get_text(1));
        auto take = [&](const std::string& text, const char* member) {
            auto v = parse_json(text);
            if (!v || !v->is_object()) return;
            auto it = v->find(member);
            if (it != v->end() && is_id(*it)) ids.insert(as_int64(*it));
        };
        take(headings, "image_default_id");
        take(breaks, "image_id");
    }
    return {};
}

// A JSON document per row (page content, diagram data): walked whole.
Status add_json_documents(sql::Database& db, const char* sql, IdSet& ids) {
    auto st = QWL_TRY(db.prepare(sql));
    while (QWL_TRY(st.step())) {
        std::string text = QWL_TRY(st.get_text(0));
        if (text.empty()) continue;
        if (auto v = parse_json(text)) collect_image_ids_from_json(*v, ids);
    }
    return {};
}

}  // namespace

void collect_image_ids_from_json(const JsonIn& root, IdSet& ids) {
    // An explicit stack: page and diagram documents come from the front end,
    // and their depth must not decide whether the walk fits the call stack.
    std::vector<const JsonIn*> todo{&root};
    while (!todo.empty()) {
        const JsonIn& value = *todo.back();
        todo.pop_back();
        if (value.is_array()) {
            for (auto it = value.rbegin(); it != value.rend(); ++it) todo.push_back(&*it);
            continue;
        }
        if (!value.is_object()) continue;
        for (const char* name : {"imageId", "image_id", "image_default_id"}) {
            auto it = value.find(name);
            if (it != value.end() && is_id(*it)) ids.insert(as_int64(*it));
        }
        // Flow-chart cards list their pictures as bare numbers under "images".
        if (auto it = value.find("images"); it != value.end() && it->is_array())
            for (const auto& e : *it)
                if (is_id(e)) ids.insert(as_int64(e));
        for (auto it = value.begin(); it != value.end(); ++it) todo.push_back(&it.value());
    }
}

Result<std::vector<std::int64_t>> find_orphan_images(sql::Database& db) {
    IdSet used;
    QWL_TRY(add_int_column(db, "SELECT chapter_image_id FROM chapters WHERE chapter_image_id IS NOT NULL", used));
    QWL_TRY(add_int_column(db, "SELECT primary_photo_id FROM entities WHERE primary_photo_id IS NOT NULL", used));
    QWL_TRY(add_int_column(db, "SELECT image_id FROM entity_photos", used));
    QWL_TRY(add_cover_settings(db, used));
    QWL_TRY(add_profile_images(db, used));
    QWL_TRY(add_json_documents(db, "SELECT content FROM format_pages", used));
    // Diagram cards show pictures too: flow-chart cards by their image lists,
    // and whatever a family-tree card may carry under the same names.
    QWL_TRY(add_json_documents(db, "SELECT data FROM flowcharts", used));
    QWL_TRY(add_json_documents(db, "SELECT data FROM family_trees", used));

    std::vector<std::int64_t> orphans;
    auto st = QWL_TRY(db.prepare("SELECT id FROM image_blobs"));
    while (QWL_TRY(st.step())) {
        std::int64_t id = QWL_TRY(st.get_int64(0));
        if (!used.count(id)) orphans.push_back(id);
    }
    return orphans;
}

Result<std::int64_t> delete_orphan_images(sql::Database& db) {
    auto orphans = QWL_TRY(find_orphan_images(db));
    for (std::int64_t id : orphans) QWL_TRY(delete_image_row(db, id));
    return static_cast<std::int64_t>(orphans.size());
}

}  // namespace qwl::db
