// The reader of the export request. It follows one set of rules for the three
// records: an object's members are taken in ascending key order (unknown keys
// skipped, the first wrong member ends the reading, then the first missing
// field in declaration order is reported); an array gives the fields in order.
#include "epub/request.h"

#include <functional>
#include <string_view>

namespace qwl::epub {
namespace {

using Reason = std::optional<std::string>;

Reason read_text(const JsonIn& v, std::string& out) {
    if (!v.is_string()) return "invalid type: " + describe_json(v) + ", expected a string";
    out = v.get_ref<const std::string&>();
    return std::nullopt;
}

template <class T>
Reason read_record(const JsonIn& v, T& out);

template <class T>
Reason read_list(const JsonIn& v, std::vector<T>& out) {
    if (!v.is_array()) return "invalid type: " + describe_json(v) + ", expected a sequence";
    out.clear();
    out.reserve(v.size());
    for (const auto& e : v) {
        T item;
        if (auto r = read_record(e, item)) return r;
        out.push_back(std::move(item));
    }
    return std::nullopt;
}

// One field of a record: its key and how its value is read into the record.
template <class T>
struct Field {
    std::string_view name;
    std::function<Reason(const JsonIn&, T&)> read;
};

template <class T>
struct Shape;

template <>
struct Shape<EpubChapter> {
    static constexpr std::string_view name = "EpubChapter";
    static constexpr std::size_t required = 3;
    static const std::vector<Field<EpubChapter>>& fields() {
        static const std::vector<Field<EpubChapter>> f = {
            {"title", [](const JsonIn& v, EpubChapter& r) { return read_text(v, r.title); }},
            {"subtitle", [](const JsonIn& v, EpubChapter& r) { return read_text(v, r.subtitle); }},
            {"html", [](const JsonIn& v, EpubChapter& r) { return read_text(v, r.html); }},
        };
        return f;
    }
};

template <>
struct Shape<EpubPage> {
    static constexpr std::string_view name = "EpubPage";
    static constexpr std::size_t required = 4;
    static const std::vector<Field<EpubPage>>& fields() {
        static const std::vector<Field<EpubPage>> f = {
            {"title", [](const JsonIn& v, EpubPage& r) { return read_text(v, r.title); }},
            {"role", [](const JsonIn& v, EpubPage& r) { return read_text(v, r.role); }},
            {"html", [](const JsonIn& v, EpubPage& r) { return read_text(v, r.html); }},
            {"position", [](const JsonIn& v, EpubPage& r) { return read_text(v, r.position); }},
        };
        return f;
    }
};

template <>
struct Shape<EpubExportRequest> {
    static constexpr std::string_view name = "EpubExportRequest";
    static constexpr std::size_t required = 8;  // compression_level may be left out
    static const std::vector<Field<EpubExportRequest>>& fields() {
        using R = EpubExportRequest;
        static const std::vector<Field<R>> f = {
            {"title", [](const JsonIn& v, R& r) { return read_text(v, r.title); }},
            {"author", [](const JsonIn& v, R& r) { return read_text(v, r.author); }},
            {"language", [](const JsonIn& v, R& r) { return read_text(v, r.language); }},
            {"description", [](const JsonIn& v, R& r) { return read_text(v, r.description); }},
            {"chapters", [](const JsonIn& v, R& r) { return read_list(v, r.chapters); }},
            {"front_pages", [](const JsonIn& v, R& r) { return read_list(v, r.front_pages); }},
            {"back_pages", [](const JsonIn& v, R& r) { return read_list(v, r.back_pages); }},
            {"css", [](const JsonIn& v, R& r) { return read_text(v, r.css); }},
            {"compression_level", [](const JsonIn& v, R& r) { return read_text(v, r.compression_level); }},
        };
        return f;
    }
};

template <class T>
Reason read_record(const JsonIn& v, T& out) {
    const auto& fields = Shape<T>::fields();
    const std::string name(Shape<T>::name);
    if (v.is_object()) {
        // The decoded object keeps its members sorted by key, which is the
        // order in which they are examined.
        std::vector<bool> seen(fields.size(), false);
        for (auto it = v.begin(); it != v.end(); ++it) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name != it.key()) continue;
                if (auto r = fields[i].read(it.value(), out)) return r;
                seen[i] = true;
                break;
            }
        }
        for (std::size_t i = 0; i < Shape<T>::required; ++i)
            if (!seen[i]) return "missing field `" + std::string(fields[i].name) + "`";
        return std::nullopt;
    }
    if (v.is_array()) {
        // Elements are read in order first, so a wrong element is reported
        // before a wrong length.
        const std::size_t n = v.size();
        for (std::size_t i = 0; i < n && i < fields.size(); ++i)
            if (auto r = fields[i].read(v[i], out)) return r;
        if (n < Shape<T>::required)
            return "invalid length " + std::to_string(n) + ", expected struct " + name + " with " +
                   std::to_string(fields.size()) + " elements";
        if (n > fields.size()) return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
        return std::nullopt;
    }
    return "invalid type: " + describe_json(v) + ", expected struct " + name;
}

}  // namespace

std::optional<std::string> read_export_request(const JsonIn& value, EpubExportRequest& out) {
    out = EpubExportRequest{};
    return read_record(value, out);
}

}  // namespace qwl::epub
