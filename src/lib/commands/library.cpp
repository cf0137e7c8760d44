// Commands of the comparison library: decode, call the store, encode. They
// need no open project and never touch the project state.
#include "commands_gen.h"
#include "famous_books/library.h"

namespace qwl::cmd {

namespace fb = famous_books;

Result<Json> list_library_books(fb::LibraryState& state) {
    // The library has its own state, so there is no with_project around the call and a failure
    // goes straight back to the client.
    auto rows = QWL_TRY(fb::list_library_books(state));
    Json out = Json::array();
    for (const auto& r : rows) out.push_back(fb::to_json(r));
    return out;
}

Result<Json> get_library_book(fb::LibraryState& state, std::string id) {
    auto book = QWL_TRY(fb::get_library_book(state, id));
    // An unknown id gives null; an error means that the lookup itself failed.
    if (!book) return Json(nullptr);
    return fb::to_json(*book);
}

Result<Json> save_library_book(fb::LibraryState& state, std::optional<std::string> target, std::string title,
                               std::string author, std::string source, std::int64_t wordCount,
                               std::string analysesJson) {
    // Apart from wordCount the members are strings, so the order must be kept by hand. target may
    // be empty and is passed on that way, whereas update_library_book requires an id.
    fb::SaveRequest req{std::move(target), std::move(title), std::move(author), std::move(source), wordCount,
                        std::move(analysesJson)};
    return Json(QWL_TRY(fb::save_library_book(state, req)));
}

Result<Json> update_library_book(fb::LibraryState& state, std::string id, std::string title, std::string author) {
    // Corrects title and author only; the source, word count and analyses can be sent through
    // save_library_book alone.
    QWL_TRY(fb::update_library_book(state, id, title, author));
    return Json(nullptr);
}

Result<Json> delete_library_book(fb::LibraryState& state, std::string id) {
    QWL_TRY(fb::delete_library_book(state, id));
    return Json(nullptr);
}

}  // namespace qwl::cmd
