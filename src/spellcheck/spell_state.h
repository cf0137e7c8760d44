// The spelling state: the language the checker uses ("en_US" or "en_GB") and
// the two embedded dictionaries. The language starts as "en_US" in every run,
// whatever was used last time. The dictionaries are parsed by the first
// operation that needs one and then read without a lock until the process
// ends.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nuspell/dictionary.hxx>

#include "util/guarded.h"
#include "util/result.h"

namespace qwl::spellcheck {

inline constexpr const char* kEnUs = "en_US";
inline constexpr const char* kEnGb = "en_GB";

struct SpellDictionaries {
    nuspell::Dictionary en_us;
    nuspell::Dictionary en_gb;

    // The en_GB dictionary for exactly "en_GB", en_US for every other text.
    const nuspell::Dictionary& for_language(std::string_view language) const {
        return language == kEnGb ? en_gb : en_us;
    }
};

// The four Hunspell texts one dictionary pair is parsed from.
struct DictionaryTexts {
    std::string_view us_aff, us_dic, gb_aff, gb_dic;
};

// The texts compiled into the program.
DictionaryTexts embedded_dictionary_texts();

// Parses en_US and then en_GB. A text the checker rejects is an error
// ("Failed to load en_US dictionary: <the checker's text>"), so en_GB is not
// tried when en_US fails. The texts are compiled into the program, so the
// caller treats that error as fatal.
Result<std::unique_ptr<SpellDictionaries>> load_spell_dictionaries(const DictionaryTexts& texts);

struct SpellState {
    static constexpr const char* kRegistryName = "app_lib::spellcheck::SpellState";
    explicit SpellState(std::string lang, DictionaryTexts texts = embedded_dictionary_texts())
        : language(std::move(lang)), texts_(texts) {}
    Guarded<std::string> language;

    // The dictionaries, built by the first caller; later callers (and any that
    // arrive while the build runs) get the same pair. A build that fails
    // returns its error and leaves nothing built, so the next caller tries
    // again.
    Result<const SpellDictionaries*> dictionaries() {
        if (built_.load(std::memory_order_acquire)) return dictionaries_.get();
        std::lock_guard<std::mutex> building(build_mutex_);
        if (!built_.load(std::memory_order_relaxed)) {
            auto loaded = load_spell_dictionaries(texts_);
            if (!loaded.ok()) return std::move(loaded).take_error();
            dictionaries_ = std::move(loaded).take();
            built_.store(true, std::memory_order_release);
        }
        return dictionaries_.get();
    }

    bool dictionaries_built() const { return built_.load(std::memory_order_acquire); }

private:
    DictionaryTexts texts_;
    std::mutex build_mutex_;
    std::atomic<bool> built_{false};
    std::unique_ptr<SpellDictionaries> dictionaries_;
};

}  // namespace qwl::spellcheck
