// The XML tokenizer: one pass, events are views into the document.
#include "util/xml_pull.h"

#include <cstring>

#include <fmt/format.h>

namespace qwl::xml {

// Cuts an XML document into events on demand and resolves references in separate functions, so
// tokenizing copies no document text. Each call to next() starts at pos_, takes text up to the
// next '<' or hands the markup to read_markup(), and overwrites the single event ev_ it returns by
// reference. Names, attributes, text and the stack open_ are views, so the document's bytes must
// outlive the Reader and its events. A start event's attrs go to next_attr through attr_raw or
// for_each_attr. Raw values and text then go to unescape or unescape_keeping_text, which append to
// a caller's string.
Reader::Reader(std::string_view document, bool require_closed, std::size_t max_depth)
    : doc_(document), require_closed_(require_closed), max_depth_(max_depth) {
    // Offsets still count from the first byte of the document, so with a byte-order mark the first
    // event has offset 3.
    if (doc_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    open_.reserve(32);
}

std::string Reader::error_text() const { return fmt::format("xml parse error at {}: {}", error_pos_, error_); }

// Clears the event first, so no name or text of the previous event remains in the error. pos_ is
// left alone, and failed_ makes the failure permanent.
const Event& Reader::fail(std::size_t at, std::string message) {
    failed_ = true;
    error_pos_ = at;
    error_ = std::move(message);
    ev_ = Event{};
    ev_.kind = EventKind::error;
    ev_.offset = at;
    return ev_;
}

// Sets after to the first byte past the terminator. On failure after is untouched, and callers
// return before moving pos_.
bool Reader::skip_until(std::string_view terminator, std::size_t from, std::size_t& after) {
    std::size_t at = doc_.find(terminator, from);
    if (at == std::string_view::npos) return false;
    after = at + terminator.size();
    return true;
}

const Event& Reader::next() {
    // fail() was the last to write ev_, so it still holds the error event.
    if (failed_) return ev_;
    for (;;) {
        // pos_ stays at the end from here on, so further calls give the same result again.
        if (pos_ >= doc_.size()) {
            if (require_closed_ && !open_.empty())
                return fail(doc_.size(), fmt::format("unexpected end of input: <{}> is not closed", open_.back()));
            ev_ = Event{};
            ev_.kind = EventKind::eof;
            ev_.offset = doc_.size();
            return ev_;
        }
        if (doc_[pos_] != '<') {
            std::size_t start = pos_;
            // Text runs to the next '<' whatever that begins, so a skipped comment splits it:
            // "a<!--x-->b" gives two text events, "a" and "b".
            const void* lt = std::memchr(doc_.data() + pos_, '<', doc_.size() - pos_);
            pos_ = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - doc_.data()) : doc_.size();
            ev_ = Event{};
            ev_.kind = EventKind::text;
            ev_.text = doc_.substr(start, pos_ - start);
            ev_.offset = start;
            return ev_;
        }
        read_markup();
        // Here eof only means "skipped, go on". The real end of input is reported solely by the
        // pos_ check at the top of the loop.
        if (failed_ || ev_.kind != EventKind::eof) return ev_;
        // A skipped construct (comment, declaration, processing instruction):
        // carry on after it.
    }
}

// Reads the construct at pos_ ('<'). Returns ev_ set to an event, or ev_ with
// kind eof (and failed_ false) for a construct that is skipped.
const Event& Reader::read_markup() {
    std::size_t start = pos_;
    std::size_t n = doc_.size();
    std::size_t after = 0;
    if (start + 1 >= n) return fail(start, "unexpected end of input after '<'");
    char c = doc_[start + 1];
    if (c == '!') {
        std::string_view rest = doc_.substr(start + 2);
        if (rest.substr(0, 2) == "--") {
            // The search starts after the opening dashes, so they cannot serve as the closing
            // ones: "<!-->" alone is an unterminated comment.
            if (!skip_until("-->", start + 4, after)) return fail(start, "unterminated comment");
            pos_ = after;
        } else if (rest.substr(0, 7) == "[CDATA[") {
            std::size_t body = start + 9;
            if (!skip_until("]]>", body, after)) return fail(start, "unterminated CDATA section");
            pos_ = after;
            ev_ = Event{};
            ev_.kind = EventKind::cdata;
            // after lies past the three bytes of "]]>". For "<![CDATA[hi]]>" at offset 0, body is
            // 9 and after is 14, which leaves 2 bytes, "hi".
            ev_.text = doc_.substr(body, after - 3 - body);
            ev_.offset = start;
            return ev_;
        } else {
            // DOCTYPE or another declaration: skipped whole, an internal subset
            // included, quoted text honoured. Nothing in it is taken up.
            std::size_t i = start + 2;
            // A '>' ends the declaration only outside quotes and brackets. In <!DOCTYPE a
            // [<!ENTITY b "]>">]> the quoted "]>" is ignored, the next '>' is passed over with
            // brackets at 1, and the last one ends it with brackets back at 0.
            int brackets = 0;
            char quote = 0;
            for (; i < n; ++i) {
                char d = doc_[i];
                if (quote) {
                    if (d == quote) quote = 0;
                } else if (d == '"' || d == '\'') {
                    quote = d;
                } else if (d == '<' && doc_.compare(i, 4, "<!--") == 0) {
                    // a comment in the internal subset may hold brackets
                    std::size_t close = doc_.find("-->", i + 4);
                    if (close == std::string_view::npos) {
                        i = n;
                        break;
                    }
                    // Lands on the '>' of "-->", and the loop's ++i steps over it. Otherwise that
                    // '>' could be taken for the end of the declaration.
                    i = close + 2;
                } else if (d == '[') {
                    ++brackets;
                } else if (d == ']') {
                    --brackets;
                } else if (d == '>' && brackets <= 0) {
                    break;
                }
            }
            if (i >= n) return fail(start, "unterminated declaration");
            pos_ = i + 1;
        }
        // Comments and declarations both arrive here with pos_ already past them. ev_ must be
        // reset, since it may still hold the previous event, which next() would then return a
        // second time.
        ev_ = Event{};
        ev_.kind = EventKind::eof;
        return ev_;
    }
    if (c == '?') {
        if (!skip_until("?>", start + 2, after)) return fail(start, "unterminated processing instruction");
        pos_ = after;
        ev_ = Event{};
        ev_.kind = EventKind::eof;
        return ev_;
    }
    if (c == '/') {
        // The check for a character after '<' guarantees start + 2 <= n, so the length cannot wrap
        // below zero. It may be zero, and then no '>' is found.
        const void* gt = std::memchr(doc_.data() + start + 2, '>', n - start - 2);
        if (!gt) return fail(start, "unterminated end tag");
        std::size_t close = static_cast<std::size_t>(static_cast<const char*>(gt) - doc_.data());
        std::string_view name = doc_.substr(start + 2, close - start - 2);
        while (!name.empty() && detail::is_space(name.back())) name.remove_suffix(1);
        if (open_.empty()) return fail(start, fmt::format("unexpected end tag </{}>", name));
        // Compares the bytes of the whole name, prefix included, so <a:b> is not closed by </b>.
        if (open_.back() != name) {
            return fail(start, fmt::format("mismatched end tag: expected </{}>, found </{}>", open_.back(), name));
        }
        // The element leaves the stack before its end event is returned, so depth() no longer
        // counts it while the caller handles that event.
        open_.pop_back();
        pos_ = close + 1;
        ev_ = Event{};
        ev_.kind = EventKind::end;
        ev_.name = name;
        ev_.offset = start;
        return ev_;
    }
    // A start or empty-element tag; '>' inside a quoted attribute value does
    // not end it.
    std::size_t i = start + 1;
    char quote = 0;
    for (; i < n; ++i) {
        char d = doc_[i];
        if (quote) {
            if (d == quote) quote = 0;
        } else if (d == '"' || d == '\'') {
            quote = d;
        } else if (d == '>') {
            break;
        }
    }
    if (i >= n) return fail(start, "unterminated start tag");
    // The slash must directly precede the '>' to make an empty-element tag. A slash elsewhere
    // stays in the attribute text.
    bool empty = doc_[i - 1] == '/' && i - 1 > start;
    std::size_t body_end = empty ? i - 1 : i;
    std::size_t name_end = start + 1;
    while (name_end < body_end && !detail::is_space(doc_[name_end]) && doc_[name_end] != '/') ++name_end;
    std::string_view name = doc_.substr(start + 1, name_end - start - 1);
    if (name.empty()) return fail(start, "element without a name");
    // Checked before the push. With max_depth_ 2, <c> inside <a><b> fails because two elements are
    // open, while <c/> passes because it never joins the stack.
    if (!empty && max_depth_ > 0 && open_.size() >= max_depth_) {
        too_deep_ = true;
        return fail(start, fmt::format("elements nested more than {} deep", max_depth_));
    }
    pos_ = i + 1;
    ev_ = Event{};
    ev_.kind = empty ? EventKind::empty : EventKind::start;
    ev_.name = name;
    // For <a b="1"/> at offset 0, i is 9, body_end 8 and name_end 2, so attrs is the 6 bytes from
    // offset 2, leading space included.
    ev_.attrs = doc_.substr(name_end, body_end - name_end);
    ev_.offset = start;
    // Only start tags are pushed. An empty-element tag gets no end event, so a push would make the
    // next end tag mismatch.
    if (!empty) open_.push_back(name);
    return ev_;
}

std::string_view local_name(std::string_view qname) {
    // Only the first colon splits: "a:b:c" gives "b:c".
    std::size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

namespace detail {

// A true result means only that a token was consumed, so callers must test value before using it.
// Each such call moves pos forward, which ends their loops.
bool next_attr(std::string_view a, std::size_t& pos, std::string_view& name, std::optional<std::string_view>& value) {
    std::size_t n = a.size();
    while (pos < n && is_space(a[pos])) ++pos;
    if (pos >= n) return false;
    std::size_t ns = pos;
    while (pos < n && !is_space(a[pos]) && a[pos] != '=') ++pos;
    name = a.substr(ns, pos - ns);
    value.reset();
    std::size_t p = pos;
    while (p < n && is_space(a[p])) ++p;
    // After a name without '=', pos stays right behind the name so that the next token is parsed
    // on its own: in a b="1", the first call gives a without a value and the second gives b with
    // 1. A lone '=' has to be stepped over, or pos would never advance.
    if (p >= n || a[p] != '=' || name.empty()) {
        // No value: this token is skipped (an attribute needs one in XML).
        if (name.empty()) pos = p + 1;
        return true;
    }
    ++p;
    while (p < n && is_space(a[p])) ++p;
    if (p >= n || (a[p] != '"' && a[p] != '\'')) {
        // Unquoted: skip up to the next white space.
        while (p < n && !is_space(a[p])) ++p;
        pos = p;
        return true;
    }
    char q = a[p];
    std::size_t vs = p + 1;
    // Only the same quote character closes the value, so the other kind may appear inside it.
    std::size_t ve = a.find(q, vs);
    if (ve == std::string_view::npos) {
        // An unclosed quote uses up the rest, and the next call returns false.
        pos = n;
        return true;
    }
    value = a.substr(vs, ve - vs);
    pos = ve + 1;
    return true;
}

}  // namespace detail

std::optional<std::string_view> attr_raw(std::string_view attrs, std::string_view qname) {
    std::size_t pos = 0;
    std::string_view name;
    std::optional<std::string_view> value;
    while (detail::next_attr(attrs, pos, name, value)) {
        // An earlier attribute of the same name without a usable value is passed over, while b=""
        // counts as found and returns an empty view. References in the result are still
        // unresolved.
        if (value && name == qname) return value;
    }
    return std::nullopt;
}

namespace {

// Expects a value numeric_reference has accepted, as nothing is checked here. The lead byte
// carries the top bits and each following byte six more: 0xE9 becomes C3 A9, and 0x20AC becomes E2
// 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool numeric_reference(std::string_view body, char32_t& cp) {
    // body is what follows "&#": digits, or 'x' and hex digits
    bool hex = !body.empty() && body[0] == 'x';
    if (hex) body.remove_prefix(1);
    if (body.empty()) return false;
    std::uint32_t v = 0;
    for (char c : body) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        // Testing after every digit keeps v small enough that the next multiplication by 16 fits
        // in 32 bits, so a long run of digits cannot wrap round to a valid value.
        if (v > 0x10FFFF) return false;
    }
    // Zero is not an XML character, and surrogates have no UTF-8 encoding.
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return false;
    cp = v;
    return true;
}

}  // namespace

bool unescape(std::string_view raw, std::string& out, EntityTable extra) {
    // out may already hold the caller's text, so a failure cuts back to this length instead of
    // clearing it.
    std::size_t mark = out.size();
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(i));
            return true;
        }
        out.append(raw.substr(i, amp - i));
        std::size_t semi = raw.find(';', amp + 1);
        if (semi == std::string_view::npos) {
            out.resize(mark);
            return false;
        }
        std::string_view ref = raw.substr(amp + 1, semi - amp - 1);
        if (!ref.empty() && ref[0] == '#') {
            char32_t cp;
            if (!numeric_reference(ref.substr(1), cp)) {
                out.resize(mark);
                return false;
            }
            append_utf8(out, cp);
        } else if (ref == "amp") {
            out.push_back('&');
        } else if (ref == "lt") {
            out.push_back('<');
        } else if (ref == "gt") {
            out.push_back('>');
        } else if (ref == "quot") {
            out.push_back('"');
        } else if (ref == "apos") {
            out.push_back('\'');
        } else {
            // Asked only after the five predefined names, so the table cannot redefine them.
            std::optional<std::string_view> named = extra ? extra(ref) : std::nullopt;
            if (!named) {
                out.resize(mark);
                return false;
            }
            // The replacement is appended as it is and never scanned again. Likewise "&amp;lt;"
            // yields "&lt;", not "<".
            out.append(*named);
        }
        i = semi + 1;
    }
    return true;
}

namespace {

bool name_start(unsigned char c) {
    // Bytes from 0x80 up are accepted whole, so any non-ASCII character may be part of a name. The
    // parameter is unsigned because a plain char may be negative there.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
bool name_char(unsigned char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Whether `ref` (between '&' and ';') has the form of a reference: a name,
// or '#' and decimal digits, or "#x" and hexadecimal digits.
bool reference_form(std::string_view ref) {
    if (ref.empty()) return false;
    if (ref[0] == '#') {
        // Checks the form only, not the value: "#xD800" passes, so that unescape rejects it later
        // and it is reported as left out rather than kept as text.
        std::string_view digits = ref.substr(1);
        const bool hex = !digits.empty() && digits[0] == 'x';
        if (hex) digits.remove_prefix(1);
        if (digits.empty()) return false;
        for (char c : digits)
            if (!(c >= '0' && c <= '9') && !(hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))) return false;
        return true;
    }
    if (!name_start(static_cast<unsigned char>(ref[0]))) return false;
    for (char c : ref)
        if (!name_char(static_cast<unsigned char>(c))) return false;
    return true;
}

// References longer than this are taken for text with a stray '&'.
constexpr std::size_t kLongestReference = 64;

}  // namespace

void unescape_keeping_text(std::string_view raw, std::string& out, EntityTable extra,
                           std::vector<std::string_view>& left_out) {
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(i));
            return;
        }
        out.append(raw.substr(i, amp - i));
        std::size_t semi = raw.find(';', amp + 1);
        std::string_view ref = semi == std::string_view::npos ? std::string_view()
                                                               : raw.substr(amp + 1, semi - amp - 1);
        if (semi == std::string_view::npos || ref.size() > kLongestReference || !reference_form(ref)) {
            out.push_back('&');
            // Resumes right after the '&', not after the ';', as a real reference may lie between.
            // In "a & b &lt;" the first candidate is " b &lt", which has no valid form, and the
            // next round still finds "&lt;".
            i = amp + 1;
            continue;
        }
        std::size_t before = out.size();
        // Passes exactly one reference with its '&' and ';', so a failure costs that reference
        // alone and not the text around it.
        if (!unescape(raw.substr(amp, semi + 1 - amp), out, extra)) {
            out.resize(before);
            // The stored view points into raw, so left_out is valid only as long as raw's bytes
            // are.
            left_out.push_back(raw.substr(amp, semi + 1 - amp));
        }
        i = semi + 1;
    }
}

}  // namespace qwl::xml
