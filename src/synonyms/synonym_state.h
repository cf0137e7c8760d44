// The thesaurus state. Its index is built on first use, not at start, so the
// state is empty when registered; the once-cell guards that one build, and
// readers use the index without a lock afterwards.
#pragma once

#include <memory>
#include <mutex>

#include "wordnet/wordnet.h"

namespace qwl::synonyms {

struct SynonymState {
    static constexpr const char* kRegistryName = "app_lib::synonyms::SynonymState";

    // The index, built now if this is the first request of the process.
    const wordnet::WordNetIndex& index() {
        std::call_once(once_, [this] { index_ = std::make_unique<wordnet::WordNetIndex>(wordnet::load_wordnet_index()); });
        return *index_;
    }

private:
    std::once_flag once_;
    std::unique_ptr<wordnet::WordNetIndex> index_;
};

}  // namespace qwl::synonyms
