// The thesaurus command: the index is built by the first request of the
// process (inside the state's once-cell), then read without a lock.
#include "commands_gen.h"
#include "synonyms/synonym_state.h"
#include "wordnet/wordnet.h"

namespace qwl::cmd {

Result<Json> get_synonyms(synonyms::SynonymState& state, std::string word, std::optional<std::string> context) {
    auto r = wordnet::get_synonyms(state.index(), word, context);
    Json out = Json::object();
    out["word"] = std::move(r.word);
    out["synonyms"] = std::move(r.synonyms);
    out["found"] = r.found;
    out["reranked"] = r.reranked;
    return out;
}

}  // namespace qwl::cmd
