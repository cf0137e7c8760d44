// A forward-only XML tokenizer over a document held in memory. It reports
// element names as written (prefix included, no namespace resolution), keeps
// attribute values raw, delivers text untrimmed, reports an empty-element tag
// as one event and requires every end tag to match the open start tag.
// Comments, processing instructions, the DOCTYPE (with any internal subset) and
// a leading byte-order mark are skipped. No DTD is ever loaded and no declared
// entity is expanded: text is resolved by `unescape`, which knows the five
// predefined entities, numeric references and, when given, a table of further
// names, and fails on anything else.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qwl::xml {

enum class EventKind {
    start,  // <name ...>
    end,    // </name>
    empty,  // <name .../>
    text,   // character data between markup, entity references unresolved
    cdata,  // the content of <![CDATA[ ... ]]>
    eof,
    error,
};

struct Event {
    EventKind kind = EventKind::eof;
    std::string_view name;   // start, end, empty: the qualified name
    std::string_view attrs;  // start, empty: everything after the name up to '>' or '/>'
    std::string_view text;   // text, cdata: the raw content
    std::size_t offset = 0;  // byte offset of the event's first byte
};

class Reader {
public:
    // With `require_closed`, reaching the end while an element is still open
    // is an error (at the end of the input) instead of a plain end. With a
    // `max_depth` above zero, a start tag that would open more elements than
    // that at once is an error, and too_deep() tells it from the others.
    explicit Reader(std::string_view document, bool require_closed = false, std::size_t max_depth = 0);

    // The next event. After an error every call returns the error again.
    const Event& next();

    // For an error event: where the tokenizer stopped and why.
    std::size_t error_position() const { return error_pos_; }
    const std::string& error_message() const { return error_; }
    // "xml parse error at {position}: {message}"
    std::string error_text() const;

    // Elements still open (an input may end with elements unclosed).
    std::size_t depth() const { return open_.size(); }
    // Whether the error is a start tag past `max_depth`.
    bool too_deep() const { return too_deep_; }
    // Bytes consumed so far.
    std::size_t position() const { return pos_; }

private:
    const Event& fail(std::size_t at, std::string message);
    bool skip_until(std::string_view terminator, std::size_t from, std::size_t& after);
    const Event& read_markup();

    std::string_view doc_;
    std::size_t pos_ = 0;
    Event ev_;
    std::vector<std::string_view> open_;
    std::size_t error_pos_ = 0;
    std::string error_;
    bool failed_ = false;
    bool require_closed_ = false;
    std::size_t max_depth_ = 0;
    bool too_deep_ = false;
};

// The part of a qualified name after its first ':' (the whole name without one).
std::string_view local_name(std::string_view qname);

// The raw value of the first attribute whose qualified name equals `qname`
// byte for byte. Attributes that cannot be parsed are skipped.
std::optional<std::string_view> attr_raw(std::string_view attrs, std::string_view qname);

// Calls fn(name, raw_value) for each attribute that parses, in order.
template <class Fn>
void for_each_attr(std::string_view attrs, Fn&& fn);

// Looks a named entity up (the name without '&' and ';'); returns the UTF-8
// replacement or nothing.
using EntityTable = std::optional<std::string_view> (*)(std::string_view name);

// Appends `raw` to `out` with the predefined entities and numeric character
// references resolved (and, when given, the names `extra` knows). On any other
// reference, a malformed one, or a number that is no Unicode scalar value,
// returns false; `out` is then restored to its length on entry.
bool unescape(std::string_view raw, std::string& out, EntityTable extra = nullptr);

// The same, keeping the text around a reference that cannot be resolved: an
// unknown entity reference, or a numeric one that names no Unicode scalar
// value, is left out and appended, as written ("&name;"), to `left_out`; an
// '&' that begins no reference at all is kept as text.
void unescape_keeping_text(std::string_view raw, std::string& out, EntityTable extra,
                           std::vector<std::string_view>& left_out);

// ---- implementation of the template -------------------------------------------

namespace detail {
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Parses one attribute at attrs[pos...]; returns false at the end. On success
// sets name and value (value empty-optional when this attribute is unparseable).
bool next_attr(std::string_view attrs, std::size_t& pos, std::string_view& name,
               std::optional<std::string_view>& value);
}  // namespace detail

template <class Fn>
void for_each_attr(std::string_view attrs, Fn&& fn) {
    std::size_t pos = 0;
    std::string_view name;
    std::optional<std::string_view> value;
    while (detail::next_attr(attrs, pos, name, value)) {
        if (value) fn(name, *value);
    }
}

}  // namespace qwl::xml
