// The spelling state: the language the checker uses ("en_US" or "en_GB").
// It starts as "en_US" in every run, whatever was used last time.
#pragma once

#include <string>

#include "util/guarded.h"

namespace qwl::spellcheck {

struct SpellState {
    static constexpr const char* kRegistryName = "app_lib::spellcheck::SpellState";
    explicit SpellState(std::string lang) : language(std::move(lang)) {}
    Guarded<std::string> language;
};

}  // namespace qwl::spellcheck
