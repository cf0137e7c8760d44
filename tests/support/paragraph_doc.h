// A chapter content document holding one paragraph of any text, in the form
// the editor library writes for a new paragraph: one client, three structs
// (the paragraph element under the "prosemirror" root, its text node, the
// string), no deletions. For tests that need chapters of generated text
// (long runs, many mentions) where a committed fixture would be too large.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qwl::testing {

inline void put_var_uint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void put_string(std::vector<std::uint8_t>& out, std::string_view s) {
    put_var_uint(out, s.size());  // UTF-8 bytes
    out.insert(out.end(), s.begin(), s.end());
}

// `text` must be valid UTF-8 without line breaks (a paragraph's text).
inline std::vector<std::uint8_t> paragraph_doc(std::string_view text) {
    constexpr std::uint64_t kClient = 4242;
    std::vector<std::uint8_t> d;
    put_var_uint(d, 1);  // one client
    put_var_uint(d, 3);  // three structs
    put_var_uint(d, kClient);
    put_var_uint(d, 0);  // first clock
    // The paragraph: a type item under the root "prosemirror".
    d.push_back(7);
    put_var_uint(d, 1);
    put_string(d, "prosemirror");
    put_var_uint(d, 3);  // an XML element
    put_string(d, "paragraph");
    // Its text node, a type item whose parent is the paragraph (clock 0).
    d.push_back(7);
    put_var_uint(d, 0);
    put_var_uint(d, kClient);
    put_var_uint(d, 0);
    put_var_uint(d, 6);  // an XML text
    // The string, whose parent is the text node (clock 1).
    d.push_back(4);
    put_var_uint(d, 0);
    put_var_uint(d, kClient);
    put_var_uint(d, 1);
    put_string(d, text);
    put_var_uint(d, 0);  // no deletions
    return d;
}

}  // namespace qwl::testing
