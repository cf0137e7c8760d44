// Commands of spell checking: the spelling language, the checks and
// suggestions, and the project's custom and ignored words. Each decodes, calls
// the spellcheck or db module and encodes.
#include <fmt/format.h>

#include "commands_gen.h"
#include "db/entities.h"
#include "db/project.h"
#include "db/word_lists.h"
#include "lib/panic.h"
#include "spellcheck/spelling.h"

namespace qwl::cmd {
namespace {

Json strings_json(const std::vector<std::string>& words) {
    // An empty word list is encoded as [], not null, so a check that finds nothing wrong still
    // answers a list.
    Json out = Json::array();
    for (const auto& w : words) out.push_back(w);
    return out;
}

Json custom_word_json(const db::CustomWord& w) {
    Json out;
    out["id"] = w.id;
    out["word"] = w.word;
    out["source"] = w.source;
    return out;
}

}  // namespace

// ---- language ------------------------------------------------------------------------------

Result<Json> get_spell_language(spellcheck::SpellState& spell) {
    // The guard lives until the return, so the string is copied into the reply while the lock is
    // still held.
    auto language = QWL_TRY(spell.language.lock());
    return Json(*language);
}

Result<Json> set_spell_language(spellcheck::SpellState& spell, std::string language) {
    // The check comes before the lock, so a refused code leaves the current language as it was.
    // The comparison is exact: only the two constants pass, not another case or spelling of them.
    if (language != spellcheck::kEnUs && language != spellcheck::kEnGb)
        return err(fmt::format("Unsupported language: {}. Use 'en_US' or 'en_GB'.", language));
    auto held = QWL_TRY(spell.language.lock());
    *held = std::move(language);
    return Json(nullptr);
}

// ---- checks --------------------------------------------------------------------------------

Result<Json> check_spelling(db::AppState& state, spellcheck::SpellState& spell, std::vector<std::string> words) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The known words are gathered from the project on each call, so a word added or removed
        // shows its effect at the next check without any cache to refresh.
        auto custom = QWL_TRY(db::list_custom_word_strings(conn));
        std::vector<std::vector<std::string>> entity_texts;
        for (auto& e : QWL_TRY(db::list_entities(conn))) {
            // Each entity gives one group, its name first and then its aliases: name "Anna" with
            // aliases "Annie" and "Ann" gives {"Anna", "Annie", "Ann"}. The strings are moved out,
            // since the entity rows are not read again.
            std::vector<std::string> texts{std::move(e.name)};
            for (auto& a : e.aliases) texts.push_back(std::move(a));
            entity_texts.push_back(std::move(texts));
        }
        auto ignored = QWL_TRY(db::list_ignored_words(conn));
        auto known = spellcheck::build_known_words(custom, entity_texts, ignored);
        // The database reads above return their errors to the caller; a failure of the checker
        // itself goes to value_or_panic instead and does not become an error reply.
        return strings_json(value_or_panic(spellcheck::misspelled_words(spell, known, words)));
    });
}

Result<Json> get_spell_suggestions(spellcheck::SpellState& spell, std::string word) {
    // Needs no open project, so the custom words, entity names and ignored words used by
    // check_spelling are not passed in here.
    return strings_json(value_or_panic(spellcheck::spell_suggestions(spell, word)));
}

Result<Json> debug_spell_check(spellcheck::SpellState& spell, std::string word) {
    return Json(value_or_panic(spellcheck::debug_spell_line(spell, word)));
}

// ---- custom and ignored words --------------------------------------------------------------

Result<Json> get_custom_words(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        Json out = Json::array();
        for (const auto& w : QWL_TRY(db::list_custom_words(conn))) out.push_back(custom_word_json(w));
        return out;
    });
}

Result<Json> add_to_dictionary(db::AppState& state, std::string word) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::insert_user_custom_word(conn, word));
        return Json(nullptr);
    });
}

Result<Json> remove_from_dictionary(db::AppState& state, std::string word) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::delete_custom_word(conn, word));
        return Json(nullptr);
    });
}

Result<Json> remove_ignored_word(db::AppState& state, std::string word) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::delete_ignored_word(conn, word));
        return Json(nullptr);
    });
}

}  // namespace qwl::cmd
