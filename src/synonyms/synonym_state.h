// The thesaurus state. Its index is built on first use, not at start, so the
// state is empty when registered.
#pragma once

namespace qwl::synonyms {

struct SynonymState {
    static constexpr const char* kRegistryName = "app_lib::synonyms::SynonymState";
};

}  // namespace qwl::synonyms
