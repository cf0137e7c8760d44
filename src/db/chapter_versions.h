// Chapter versions: alternative texts of one chapter. The live row of a
// chapter (`version_of` NULL) and the rows whose `version_of` names it form a
// version family. Each row keeps its own document, comments, state markers
// (with their values), entity notes and branch setting; everything else (title,
// order, outline fields, planning notes) belongs to the live row alone.
//
// Making a version live never moves the live row: the two rows exchange their
// texts and everything that belongs to a text, so every reference to the
// chapter id stays valid.
//
// All functions run on the caller's connection under the project lock. Create,
// swap and remove each run in one transaction of their own; on any failure
// nothing of them remains. Refusals come back as
// "Invalid parameter name: <reason>", a missing row as "Query returned no rows".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

inline constexpr const char* kVersionOfVersion = "Cannot create a version of a version";
inline constexpr const char* kDeleteLiveVersion = "Cannot delete the live version of a chapter";
// The name a row without a label of its own is shown with.
inline constexpr const char* kFirstVersionLabel = "Version 1";

// One row of a family as the versions list shows it (word count not included).
struct VersionRow {
    std::int64_t id = 0;
    std::string label;       // the display label: "Version 1" when the stored one is NULL or empty
    bool is_live = false;    // version_of IS NULL
    Bytes content;
    std::string updated_at;
    bool has_branch = false;
};

struct IdRemap {
    std::int64_t old_id = 0;
    std::int64_t new_id = 0;
};

struct VersionCreated {
    std::int64_t version_id = 0;
    Bytes content;                       // the bytes the new row holds (the live text's)
    std::vector<IdRemap> comments;       // one per copied comment, in reading order
    std::vector<IdRemap> state_markers;  // one per copied state marker, in reading order
};

// {version_id, content, comments: [{old_id, new_id}], state_markers: [...]}.
Json version_created_json(const VersionCreated& v);

// The rows of the family named by `chapter_id` that are not in the trash, in
// version-number order (then id). Given a version's id, that version alone.
Result<std::vector<VersionRow>> list_version_rows(sql::Database& db, std::int64_t chapter_id);

// Copies live row `chapter_id` (its document, comments, state markers with
// their values, entity notes and branch setting) into a new version row,
// labels the live row "Version 1" when it has no label, and names the new row
// "Version k" with the first k from the family size + 1 that no row of the
// family (trashed rows included) already carries.
Result<VersionCreated> insert_chapter_version(sql::Database& db, std::int64_t chapter_id);

// Sets a row's label as given (any row, the live one included).
Status rename_version_label(sql::Database& db, std::int64_t id, std::string_view label);

// Makes version `version_id` live: the live row and the version exchange
// document, label, update time, number, comments, state markers, entity notes
// and branch settings. Given a live row, changes nothing. Returns the live
// row's id.
Result<std::int64_t> swap_chapter_version(sql::Database& db, std::int64_t version_id);

// Deletes a version with its comments, state markers, entity notes and branch
// setting. Refuses the live row. The others keep their numbers.
Status remove_chapter_version(sql::Database& db, std::int64_t version_id);

// The value of row `id`'s branch setting; "Query returned no rows" when it has none.
Result<std::string> read_branch_value(sql::Database& db, std::int64_t id);

struct VersionFields {
    Bytes content;
    std::optional<std::string> label;
    std::string updated_at;
    std::optional<std::int64_t> seq;
};
Result<VersionFields> read_version_fields(sql::Database& db, std::int64_t id);

}  // namespace qwl::db
