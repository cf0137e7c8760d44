/*
 * Finds the size of a PDF's pages and the points where their text is shown, measured from the top
 * left corner of the page box. Parser turns bytes into Obj values with the help of Lexer and
 * follows references through a table of object offsets and a cache. pdf_pages works in two passes:
 * one thread reads the trailer, flattens the page tree and resolves what the pages need, then
 * parallel_for inflates and walks the content. In the second pass the workers share the parser,
 * which PageWalk uses only under the lock, and each writes only to its own page's slots.
 */
#include "format/engine/pdf_text.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "util/parallel.h"

namespace qwl::format {

namespace {

// ---- objects ------------------------------------------------------------------

struct Obj;
using Dict = std::map<std::string, Obj, std::less<>>;
using Array = std::vector<Obj>;
// An indirect reference. The generation number is dropped, so an object is identified by its
// number alone.
struct Ref {
    int num = 0;
};
struct Name {
    std::string v;
};
// The dictionary is shared with the Obj copies made from it, while the raw bytes are a view into
// the PDF and are valid only as long as that buffer.
struct Stream {
    std::shared_ptr<Dict> dict;
    std::string_view raw;  // the encoded bytes
};

// One PDF value. The empty state stands for null as well as for anything that could not be read or
// resolved, so callers test the accessor's pointer and need no separate error path. Copies are
// cheap and share their arrays and dictionaries, which keeps a pointer from array() or dict()
// valid while any copy lives.
struct Obj {
    std::variant<std::monostate, double, bool, Name, std::string, Ref, std::shared_ptr<Array>, std::shared_ptr<Dict>, Stream>
        v;
    const double* num() const { return std::get_if<double>(&v); }
    const Name* name() const { return std::get_if<Name>(&v); }
    const Ref* ref() const { return std::get_if<Ref>(&v); }
    const Array* array() const {
        auto p = std::get_if<std::shared_ptr<Array>>(&v);
        return p ? p->get() : nullptr;
    }
    // A stream answers with its own dictionary, so callers can look up keys without asking which
    // of the two they hold.
    const Dict* dict() const {
        if (auto p = std::get_if<std::shared_ptr<Dict>>(&v)) return p->get();
        if (auto s = std::get_if<Stream>(&v)) return s->dict.get();
        return nullptr;
    }
    const Stream* stream() const { return std::get_if<Stream>(&v); }
};

bool is_white(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
// These end a word without any space, which is how "/Type/Page" splits into two names.
bool is_delim(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}

// A tokenizer shared by object syntax and content streams.
struct Lexer {
    std::string_view s;
    std::size_t i = 0;

    void skip_ws() {
        while (i < s.size()) {
            if (is_white(s[i])) ++i;
            else if (s[i] == '%') {
                while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
            } else break;
        }
    }
    bool at_end() {
        skip_ws();
        return i >= s.size();
    }
    // Does not skip white space first and gives an empty word when it stands on a delimiter. A
    // caller that loops must then step forward itself, or it would stay on the same character.
    std::string_view word() {
        std::size_t st = i;
        while (i < s.size() && !is_white(s[i]) && !is_delim(s[i])) ++i;
        return s.substr(st, i - st);
    }
    // Counts nested parentheses, so "a(b)c)" gives "a(b)c": the inner pair moves the depth from 1
    // to 2 and back, and the last one brings it to 0. A character after a backslash is taken as it
    // is and does not count as a parenthesis.
    std::string literal() {  // after "("
        std::string out;
        int depth = 1;
        while (i < s.size()) {
            char c = s[i++];
            if (c == '\\' && i < s.size()) {
                out.push_back(s[i++]);
                continue;
            }
            if (c == '(') ++depth;
            if (c == ')' && --depth == 0) break;
            out.push_back(c);
        }
        return out;
    }
    void skip_literal() {  // after "(": the text itself is not needed
        int depth = 1;
        while (i < s.size()) {
            char c = s[i++];
            if (c == '\\') {
                ++i;
                continue;
            }
            if (c == '(') ++depth;
            if (c == ')' && --depth == 0) break;
        }
    }
    void hex() {  // after "<"
        while (i < s.size() && s[i] != '>') ++i;
        if (i < s.size()) ++i;
    }
};

std::optional<double> to_number(std::string_view w) {
    if (w.empty()) return std::nullopt;
    char c = w[0];
    // from_chars would also accept a bare "inf" or "nan", which are plain words here, so the first
    // character has to look like a number.
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')) return std::nullopt;
    // from_chars does not accept a leading plus sign.
    if (w[0] == '+') w.remove_prefix(1);
    double v = 0;
    auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    // The whole word has to be used up, so "12abc" is refused rather than read as 12.
    if (r.ec != std::errc() || r.ptr != w.data() + w.size()) {
        // "-.5" and similar, which from_chars reads as well; anything else is not a number
        return std::nullopt;
    }
    return v;
}

// Reads objects on demand from a view of the PDF, which must outlive the parser and the streams it
// returns. read_xref has to run before resolve, since it fills the offsets. resolve writes to the
// cache, so calls from several threads need a lock around them.
class Parser {
public:
    explicit Parser(std::string_view pdf) : pdf_(pdf) {}

    Obj parse_at(std::size_t offset, int depth = 0) {
        Lexer lx{pdf_, offset};
        return parse(lx, depth);
    }

    Obj parse(Lexer& lx, int depth) {
        // The depth limit keeps deeply nested input from exhausting the stack. It returns without
        // moving the lexer.
        if (depth > 64 || lx.at_end()) return {};
        char c = lx.s[lx.i];
        if (c == '/') {
            ++lx.i;
            return Obj{Name{std::string(lx.word())}};
        }
        if (c == '(') {
            ++lx.i;
            return Obj{lx.literal()};
        }
        if (c == '[') {
            ++lx.i;
            auto arr = std::make_shared<Array>();
            while (!lx.at_end() && lx.s[lx.i] != ']') {
                std::size_t before = lx.i;
                arr->push_back(parse(lx, depth + 1));
                // An element stopped by the depth limit consumes nothing, and without this step
                // the loop would not end.
                if (lx.i == before) ++lx.i;
            }
            if (lx.i < lx.s.size()) ++lx.i;
            return Obj{arr};
        }
        if (c == '<' && lx.i + 1 < lx.s.size() && lx.s[lx.i + 1] == '<') {
            lx.i += 2;
            auto d = std::make_shared<Dict>();
            while (!lx.at_end()) {
                if (lx.s.compare(lx.i, 2, ">>") == 0) {
                    lx.i += 2;
                    break;
                }
                // Whatever stands where a key should be is skipped one character at a time, up to
                // the next name or the closing brackets. When a key occurs twice, the later value
                // replaces the earlier one.
                if (lx.s[lx.i] != '/') {
                    ++lx.i;
                    continue;
                }
                ++lx.i;
                std::string key(lx.word());
                (*d)[key] = parse(lx, depth + 1);
            }
            // A stream follows its dictionary directly.
            std::size_t save = lx.i;
            lx.skip_ws();
            if (lx.s.compare(lx.i, 6, "stream") == 0) {
                lx.i += 6;
                // The line end after the keyword is not part of the data. Left in, it would shift
                // the bytes and inflate would fail.
                if (lx.i < lx.s.size() && lx.s[lx.i] == '\r') ++lx.i;
                if (lx.i < lx.s.size() && lx.s[lx.i] == '\n') ++lx.i;
                std::size_t len = 0;
                if (auto it = d->find("Length"); it != d->end()) {
                    // Length may be a reference to an object elsewhere in the file, so it goes
                    // through resolve. The depth is passed on to bound the chain of calls between
                    // parse and resolve.
                    Obj l = resolve(it->second, depth + 1);
                    if (l.num() && *l.num() >= 0) len = static_cast<std::size_t>(*l.num());
                }
                // A length that runs past the end of the file is cut to the bytes that are there,
                // which keeps the view inside the buffer.
                if (lx.i + len > lx.s.size()) len = lx.s.size() - lx.i;
                Stream st{d, lx.s.substr(lx.i, len)};
                lx.i += len;
                return Obj{st};
            }
            // No stream follows, so the lexer goes back to just after the dictionary and the next
            // token is left for the caller.
            lx.i = save;
            return Obj{d};
        }
        if (c == '<') {
            ++lx.i;
            lx.hex();
            // The digits are dropped, but the value still counts as a string and takes its place
            // in an array or dictionary.
            return Obj{std::string()};
        }
        std::string_view w = lx.word();
        if (w.empty()) {
            ++lx.i;
            return {};
        }
        // Two numbers may be the start of a reference, so this looks ahead. "12 0 R" becomes Ref
        // 12. In "[0 0 612 792]" the third token is not R, so the lexer returns to just after the
        // first 0 and gives it back as a plain number.
        if (auto n = to_number(w)) {
            // "num gen R" is a reference.
            std::size_t save = lx.i;
            lx.skip_ws();
            std::string_view w2 = lx.word();
            if (to_number(w2)) {
                lx.skip_ws();
                if (lx.i < lx.s.size() && lx.s[lx.i] == 'R') {
                    ++lx.i;
                    return Obj{Ref{static_cast<int>(*n)}};
                }
            }
            lx.i = save;
            return Obj{*n};
        }
        if (w == "true") return Obj{true};
        if (w == "false") return Obj{false};
        return {};
    }

    // Values that are not references come back unchanged, so callers can pass any entry without
    // checking. An unknown object number, or an offset where no "N G obj" header stands, gives the
    // empty value.
    Obj resolve(const Obj& o, int depth = 0) {
        const Ref* r = o.ref();
        if (!r) return o;
        if (depth > 32) return {};
        auto cached = cache_.find(r->num);
        if (cached != cache_.end()) return cached->second;
        auto off = offsets_.find(r->num);
        if (off == offsets_.end()) return {};
        Lexer lx{pdf_, off->second};
        lx.skip_ws();
        lx.word();  // num
        lx.skip_ws();
        lx.word();  // gen
        lx.skip_ws();
        if (lx.word() != "obj") return {};
        // Parsing can come back to this same object, for instance when a stream's Length refers to
        // the stream itself. The inner call then finds the empty entry and stops.
        cache_[r->num] = Obj{};  // breaks cycles
        Obj v = parse(lx, depth + 1);
        cache_[r->num] = v;
        return v;
    }

    Status read_xref() {
        // The last one counts, because a PDF that was updated by appending carries its newest
        // table at the end.
        auto sx = pdf_.rfind("startxref");
        if (sx != std::string_view::npos) {
            Lexer lx{pdf_, sx + 9};
            lx.skip_ws();
            auto off = to_number(lx.word());
            if (off && *off >= 0 && *off < static_cast<double>(pdf_.size())) {
                Lexer x{pdf_, static_cast<std::size_t>(*off)};
                x.skip_ws();
                if (x.word() == "xref") {
                    while (true) {
                        x.skip_ws();
                        auto first = to_number(x.word());
                        if (!first) break;
                        x.skip_ws();
                        auto count = to_number(x.word());
                        if (!count) break;
                        // A section header "5 2" is followed by entries for objects 5 and 6, so
                        // the object number is the first number plus k. Only entries marked "n"
                        // are in use; free ones are not stored.
                        for (int k = 0; k < static_cast<int>(*count); ++k) {
                            x.skip_ws();
                            auto o = to_number(x.word());
                            x.skip_ws();
                            x.word();
                            x.skip_ws();
                            auto kind = x.word();
                            if (o && kind == "n") offsets_[static_cast<int>(*first) + k] = static_cast<std::size_t>(*o);
                        }
                    }
                    x.skip_ws();
                    if (x.word() == "trailer") trailer_ = parse(x, 0);
                }
            }
        }
        // The scan adds to the offsets already read, and where both name the same object the
        // scanned position replaces the old one.
        if (offsets_.empty() || !trailer_.dict()) scan_objects();
        if (!trailer_.dict()) return err("no trailer");
        return {};
    }

    const Obj& trailer() const { return trailer_; }

private:
    // A file whose table is missing or damaged: find "N G obj" at line starts.
    void scan_objects() {
        // The space in the pattern keeps "endobj" from matching. For "12 0 obj" the search backs
        // up to the line start, reads 12 and stores that position. If a number occurs more than
        // once, the last one in the file wins, as appended updates require.
        for (std::size_t at = pdf_.find(" obj"); at != std::string_view::npos; at = pdf_.find(" obj", at + 4)) {
            std::size_t st = at;
            while (st > 0 && pdf_[st - 1] != '\n' && pdf_[st - 1] != '\r') --st;
            Lexer lx{pdf_, st};
            auto n = to_number(lx.word());
            if (n) offsets_[static_cast<int>(*n)] = st;
        }
        auto t = pdf_.rfind("trailer");
        if (t != std::string_view::npos) {
            Lexer lx{pdf_, t + 7};
            trailer_ = parse(lx, 0);
        }
    }

    std::string_view pdf_;
    std::unordered_map<int, std::size_t> offsets_;
    // Holds copies that share their dictionaries and arrays with the values handed out, so a
    // repeated lookup costs no parsing.
    std::unordered_map<int, Obj> cache_;
    Obj trailer_;
};

// The filters a stream names, in the order they apply.
std::vector<std::string> stream_filters(Parser& p, const Stream& st) {
    Obj filter;
    if (auto it = st.dict->find("Filter"); it != st.dict->end()) filter = p.resolve(it->second);
    std::vector<std::string> filters;
    if (filter.name()) filters.push_back(filter.name()->v);
    else if (auto a = filter.array())
        for (const auto& f : *a)
            if (f.name()) filters.push_back(f.name()->v);
    return filters;
}

// Works on its arguments alone and does not touch the parser, so the page workers can run it
// without the lock. With no filters it returns a plain copy of the bytes.
Result<std::string> apply_filters(std::string_view raw, const std::vector<std::string>& filters) {
    std::string data(raw);
    for (const auto& f : filters) {
        if (f != "FlateDecode") return err(fmt::format("unsupported stream filter {}", f));
        z_stream zs{};
        if (inflateInit(&zs) != Z_OK) return err("inflate failed");
        std::string out;
        // Content streams inflate to some eight times their size.
        out.reserve(data.size() * 8);
        zs.next_in = reinterpret_cast<Bytef*>(data.data());
        zs.avail_in = static_cast<uInt>(data.size());
        char buf[65536];
        int rc;
        // inflate answers Z_OK while it makes progress. Data that is cut short ends in another
        // code than Z_STREAM_END, so it leaves the loop and is reported as damaged instead of
        // passing as a short stream.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            rc = inflate(&zs, Z_NO_FLUSH);
            out.append(buf, sizeof buf - zs.avail_out);
        } while (rc == Z_OK);
        inflateEnd(&zs);
        if (rc != Z_STREAM_END) return err("damaged content stream");
        data = std::move(out);
    }
    return data;
}

// ---- content streams ----------------------------------------------------------------

using Matrix = std::array<double, 6>;
// The six numbers are a PDF matrix in its usual order; the last two are the translation.
constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

// The result applies m1 first and m2 second, so the order of arguments matters. A move by (10, 20)
// followed by scaling by 2 with a shift of (5, 5) gives the translation 10*2+5 = 25 and 20*2+5 =
// 45.
Matrix mul(const Matrix& m1, const Matrix& m2) {
    return {m1[0] * m2[0] + m1[1] * m2[2],         m1[0] * m2[1] + m1[1] * m2[3],
            m1[2] * m2[0] + m1[3] * m2[2],         m1[2] * m2[1] + m1[3] * m2[3],
            m1[4] * m2[0] + m1[5] * m2[2] + m2[4], m1[4] * m2[1] + m1[5] * m2[3] + m2[5]};
}

// Runs the operators of one page and of the forms it draws, and keeps just enough state to know
// where text is placed. Each page has its own walk, so only the parser needs the lock.
struct PageWalk {
    Parser& parser;
    std::mutex& parser_lock;  // pages are walked side by side; the parser's cache is shared
    double top;  // y of the page's top edge in PDF space
    double left;
    std::vector<TextBaseline>& out;
    int depth = 0;

    void run(std::string_view content, const Matrix& start_ctm, const Dict* resources) {
        // Ends forms that draw themselves, directly or through one another.
        if (depth > 8) return;
        Matrix ctm = start_ctm;
        std::vector<Matrix> stack;
        Matrix tm = kIdentity, tlm = kIdentity;
        double leading = 0;
        std::vector<double> nums;
        std::string_view last_name;
        Lexer lx{content, 0};
        auto show = [&] {
            // The text matrix applies first, then the page's. PDF y grows upwards, so it is
            // subtracted from the top edge: with top 792 and left 0, text at (90, 720) is stored
            // as 72 down and 90 across.
            Matrix trm = mul(tm, ctm);
            out.push_back({top - trm[5], trm[4] - left});
        };
        auto next_line = [&](double tx, double ty) {
            // The move is counted in the units of the current line matrix, so it goes on the left.
            // After a Tm that scales by 2 and places the line at y 700, "0 -12 Td" leads to 700 -
            // 24 = 676.
            tlm = mul(Matrix{1, 0, 0, 1, tx, ty}, tlm);
            tm = tlm;
        };
        while (!lx.at_end()) {
            char c = lx.s[lx.i];
            if (c == '(') {
                ++lx.i;
                lx.skip_literal();
                continue;
            }
            if (c == '<') {
                if (lx.s.compare(lx.i, 2, "<<") == 0) {
                    // inline dictionary (marked content): skip to its end
                    int d = 0;
                    // The first round counts the opening brackets, and the loop ends when the
                    // count is back at 0. Strings are skipped as units, so a ">>" inside one does
                    // not close the dictionary.
                    while (lx.i < lx.s.size()) {
                        if (lx.s.compare(lx.i, 2, "<<") == 0) {
                            d++;
                            lx.i += 2;
                        } else if (lx.s.compare(lx.i, 2, ">>") == 0) {
                            lx.i += 2;
                            if (--d == 0) break;
                        } else if (lx.s[lx.i] == '(') {
                            ++lx.i;
                            lx.skip_literal();
                        } else ++lx.i;
                    }
                    continue;
                }
                ++lx.i;
                lx.hex();
                continue;
            }
            if (c == '[') {
                // An operand array (the strings and kerns of TJ, a dash
                // pattern): nothing in it places text, so it is passed over
                // whole rather than read number by number.
                ++lx.i;
                int d = 1;
                while (lx.i < lx.s.size() && d > 0) {
                    char e = lx.s[lx.i++];
                    if (e == '(') lx.skip_literal();
                    else if (e == '<') lx.hex();
                    else if (e == '[') ++d;
                    else if (e == ']') --d;
                }
                continue;
            }
            if (c == ']' || c == '{' || c == '}' || c == '>' || c == ')') {
                ++lx.i;
                continue;
            }
            if (c == '/') {
                ++lx.i;
                // Names are not kept with the numbers. Do has its name directly before it, so the
                // last name seen is the right one by then.
                last_name = lx.word();
                continue;
            }
            std::string_view w = lx.word();
            if (w.empty()) {
                ++lx.i;
                continue;
            }
            if (auto n = to_number(w)) {
                nums.push_back(*n);
                continue;
            }
            // Gives operand k of the last count numbers, so surplus numbers in front are ignored.
            // With 9, 0 and -12 collected, Td reads 0 and -12.
            auto arg = [&](std::size_t k, std::size_t count) {
                return nums.size() >= count ? nums[nums.size() - count + k] : 0.0;
            };
            if (w == "q") stack.push_back(ctm);
            else if (w == "Q") {
                if (!stack.empty()) {
                    ctm = stack.back();
                    stack.pop_back();
                }
            } else if (w == "cm" && nums.size() >= 6) {
                // The new matrix goes on the left, since it applies before the transformations
                // already in force.
                ctm = mul(Matrix{arg(0, 6), arg(1, 6), arg(2, 6), arg(3, 6), arg(4, 6), arg(5, 6)}, ctm);
            } else if (w == "BT") {
                tm = tlm = kIdentity;
            } else if (w == "Tm" && nums.size() >= 6) {
                tm = tlm = Matrix{arg(0, 6), arg(1, 6), arg(2, 6), arg(3, 6), arg(4, 6), arg(5, 6)};
            } else if (w == "Td" && nums.size() >= 2) {
                next_line(arg(0, 2), arg(1, 2));
            } else if (w == "TD" && nums.size() >= 2) {
                // "0 -14 TD" also sets the leading to 14, so a following T* moves down by another
                // 14.
                leading = -arg(1, 2);
                next_line(arg(0, 2), arg(1, 2));
            } else if (w == "TL" && !nums.empty()) {
                leading = nums.back();
            } else if (w == "T*") {
                next_line(0, -leading);
            } else if (w == "Tj" || w == "TJ") {
                show();
            } else if (w == "'" || w == "\"") {
                // Both operators move to the next line before they show text, so the move has to
                // come before the baseline is recorded.
                next_line(0, -leading);
                show();
            } else if (w == "BI") {
                // inline image: its data runs to "EI"
                auto e = lx.s.find("EI", lx.i);
                lx.i = e == std::string_view::npos ? lx.s.size() : e + 2;
            } else if (w == "Do" && resources) {
                draw_xobject(last_name, ctm, resources);
            }
            // Operands belong to one operator only. Without this, numbers left by an operator that
            // is not handled would count towards the next one.
            nums.clear();
        }
    }

    void draw_xobject(std::string_view name, const Matrix& ctm, const Dict* resources) {
        // Each resolve below may write to the shared cache, so the lock is held until the last of
        // them is done.
        std::unique_lock lock(parser_lock);
        auto xo_it = resources->find("XObject");
        if (xo_it == resources->end()) return;
        Obj xobjects = parser.resolve(xo_it->second);
        const Dict* xd = xobjects.dict();
        if (!xd) return;
        auto it = xd->find(name);
        if (it == xd->end()) return;
        Obj form = parser.resolve(it->second);
        const Stream* st = form.stream();
        if (!st) return;
        auto sub = st->dict->find("Subtype");
        // Only forms contain operators. The data of an image would be read as meaningless tokens.
        if (sub == st->dict->end() || !sub->second.name() || sub->second.name()->v != "Form") return;
        Matrix m = kIdentity;
        if (auto mi = st->dict->find("Matrix"); mi != st->dict->end()) {
            Obj mo = parser.resolve(mi->second);
            if (auto a = mo.array(); a && a->size() == 6) {
                for (int k = 0; k < 6; ++k) {
                    Obj v = parser.resolve((*a)[k]);
                    m[k] = v.num() ? *v.num() : m[k];
                }
            }
        }
        // A form without resources of its own uses those of the content that draws it.
        const Dict* res = resources;
        // Declared outside the block because res may point into it, and it has to live until the
        // nested run returns.
        Obj res_obj;
        if (auto ri = st->dict->find("Resources"); ri != st->dict->end()) {
            res_obj = parser.resolve(ri->second);
            if (res_obj.dict()) res = res_obj.dict();
        }
        auto filters = stream_filters(parser, *st);
        // Must happen before run: a nested form takes the same lock, and std::mutex cannot be
        // locked twice by one thread. It also lets other pages go on while this one inflates.
        lock.unlock();
        auto data = apply_filters(st->raw, filters);
        // A form that cannot be decoded is left out and the page goes on, unlike a page's own
        // content stream, whose failure fails the whole call.
        if (!data.ok()) return;
        ++depth;
        // The form's own matrix applies first, then the one in force where it is drawn.
        run(data.value(), mul(m, ctm), res);
        --depth;
    }
};

// Walks the page tree depth first, so the leaves come out in reading order. MediaBox and Resources
// are handed down from parent to child, and a node's own entry replaces the inherited one. Nodes
// that are neither Pages nor Page are passed over.
void collect_pages(Parser& p, const Obj& node_ref, const Obj& inherited_box, const Obj& inherited_res,
                   std::vector<std::pair<Obj, std::pair<Obj, Obj>>>& pages, int depth) {
    // The depth limit stops a tree whose kids lead back to an ancestor.
    if (depth > 32 || pages.size() > 1'000'000) return;
    Obj node = p.resolve(node_ref);
    const Dict* d = node.dict();
    if (!d) return;
    Obj box = inherited_box, res = inherited_res;
    if (auto it = d->find("MediaBox"); it != d->end()) box = p.resolve(it->second);
    if (auto it = d->find("Resources"); it != d->end()) res = p.resolve(it->second);
    auto type = d->find("Type");
    bool is_pages = type != d->end() && type->second.name() && type->second.name()->v == "Pages";
    if (!is_pages) {
        if (type != d->end() && type->second.name() && type->second.name()->v == "Page")
            pages.push_back({node, {box, res}});
        return;
    }
    auto kids = d->find("Kids");
    if (kids == d->end()) return;
    Obj ka = p.resolve(kids->second);
    if (auto a = ka.array())
        for (const auto& k : *a) collect_pages(p, k, box, res, pages, depth + 1);
}

}  // namespace

// Gives one entry per page, in page order. The result owns its data, so the PDF buffer is needed
// only during the call.
Result<std::vector<CompiledPage>> pdf_pages(std::string_view pdf) {
    Parser p(pdf);
    QWL_TRY(p.read_xref());
    // read_xref succeeds only when the trailer is a dictionary, so this pointer is not null.
    const Dict* trailer = p.trailer().dict();
    auto root_it = trailer->find("Root");
    if (root_it == trailer->end()) return err("PDF without a catalog");
    Obj catalog = p.resolve(root_it->second);
    if (!catalog.dict()) return err("PDF without a catalog");
    auto pages_it = catalog.dict()->find("Pages");
    if (pages_it == catalog.dict()->end()) return err("PDF without pages");
    std::vector<std::pair<Obj, std::pair<Obj, Obj>>> leaves;
    collect_pages(p, pages_it->second, Obj{}, Obj{}, leaves, 0);
    // First, in order, what each page needs from the shared objects: its box,
    // its resources and its content streams with their filters.
    struct PageJob {
        double x0 = 0, y1 = 0;
        const Dict* resources = nullptr;
        std::vector<std::pair<std::string_view, std::vector<std::string>>> streams;
        std::vector<Obj> keep;  // owns what the views and pointers above point into
    };
    std::vector<CompiledPage> out(leaves.size());
    std::vector<PageJob> jobs(leaves.size());
    for (std::size_t n = 0; n < leaves.size(); ++n) {
        auto& [page, inherited] = leaves[n];
        CompiledPage& cp = out[n];
        PageJob& job = jobs[n];
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (auto a = inherited.first.array(); a && a->size() == 4) {
            auto num = [&](int k) {
                Obj v = p.resolve((*a)[k]);
                return v.num() ? *v.num() : 0.0;
            };
            // The box is left, bottom, right, top: [0 0 595 842] gives width 595 and height 842,
            // and y1 = 842 is the top edge that baselines are measured from. A missing box leaves
            // all four at 0.
            x0 = num(0), y0 = num(1), x1 = num(2), y1 = num(3);
        }
        cp.width = x1 - x0;
        cp.height = y1 - y0;
        job.x0 = x0;
        job.y1 = y1;
        // Points into the page's entry in leaves, which outlives the workers.
        job.resources = inherited.second.dict();
        const Dict* pd = page.dict();
        if (auto it = pd->find("Contents"); it != pd->end()) {
            Obj c = p.resolve(it->second);
            if (auto a = c.array())
                for (const auto& e : *a) job.keep.push_back(p.resolve(e));
            else job.keep.push_back(c);
        }
        for (const auto& c : job.keep)
            if (auto st = c.stream()) job.streams.emplace_back(st->raw, stream_filters(p, *st));
    }

    // Then the pages' content, the bulk of the work, side by side: a book of
    // some hundred pages inflates and scans several megabytes of operators.
    std::mutex parser_lock;
    // One slot per page, so workers can report a failure without a lock.
    std::vector<std::string> errors(leaves.size());
    // A short document is read on this thread alone: threads would cost more
    // than they save.
    parallel_for(
        jobs.size(),
        [&](std::size_t n) {
            PageJob& job = jobs[n];
            // Content streams of one page form one sequence of operators.
            std::string all;
            for (const auto& [raw, filters] : job.streams) {
                auto data = apply_filters(raw, filters);
                if (!data.ok()) {
                    errors[n] = data.error();
                    return;
                }
                all += data.value();
                // Keeps the last word of one stream apart from the first of the next: "q" followed
                // by "BT" would otherwise be read as "qBT".
                all += '\n';
            }
            PageWalk walk{p, parser_lock, job.y1, job.x0, out[n].baselines};
            walk.run(all, kIdentity, job.resources);
        },
        jobs.size() < 16 ? 1 : 4);
    // The slots are checked in page order, so with several failures the earliest page's message is
    // returned, whichever worker finished first.
    for (const auto& e : errors)
        if (!e.empty()) return err(e);
    return out;
}

}  // namespace qwl::format
