// Maximal runs of word characters. See text_utils.h.
#include "text_utils/text_utils.h"

namespace qwl::text_utils {

std::uint64_t count_word_runs(std::u32string_view chars) {
    std::uint64_t runs = 0;
    bool in_run = false;
    for (char32_t c : chars) {
        bool word = is_word_char(c);
        if (word && !in_run) ++runs;
        in_run = word;
    }
    return runs;
}

std::uint64_t count_word_runs(std::string_view text) {
    // ASCII is decided inline; the rest goes through the decoder only when
    // the text holds any.
    std::uint64_t runs = 0;
    bool in_run = false;
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) break;
        bool word = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '\'';
        if (word && !in_run) ++runs;
        in_run = word;
        ++i;
    }
    if (i == text.size()) return runs;
    // Restart the rest at the last character boundary the ASCII walk passed:
    // a run in progress carries over.
    unicode::CharText rest(text.substr(i));
    for (char32_t c : rest.chars()) {
        bool word = is_word_char(c);
        if (word && !in_run) ++runs;
        in_run = word;
    }
    return runs;
}

}  // namespace qwl::text_utils
