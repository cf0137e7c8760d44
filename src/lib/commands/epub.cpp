// Commands of the EPUB export: the export itself (a raw byte reply) and the
// structural check of an EPUB file's bytes.
#include "commands_gen.h"
#include "epub/export.h"
#include "epub/validate.h"

namespace qwl::cmd {

Result<Bytes> export_epub(db::AppState& state, EpubRequestArg request) {
    return epub::export_epub_impl(state, std::move(request.request));
}

Result<Json> validate_epub_bytes(Bytes bytes) {
    std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return epub::issues_json(epub::validate_epub_bytes(view));
}

}  // namespace qwl::cmd
