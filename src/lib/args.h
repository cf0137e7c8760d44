// Strict argument readers. Each `decode` converts one JSON value to the kind a
// command declares and, when the value does not fit, returns the reason text
// (what was found, what was expected). `read_arg` adds the key lookup and the
// "invalid args" wrapping the page receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "epub/request.h"
#include "lib/dispatch.h"
#include "util/json.h"

namespace qwl {

// One entry of save_time_section_order: chapter id, section index, label, story order.
struct TimeSectionEntry {
    std::int64_t chapter_id = 0;
    std::int64_t section_index = 0;
    std::string label;
    std::int64_t story_order = 0;
};

// The EPUB export request, read by the export module's own rules (an object
// of snake_case fields or the positional array form).
struct EpubRequestArg {
    epub::EpubExportRequest request;
};

using Reason = std::optional<std::string>;  // empty: accepted

Reason decode(const JsonIn& v, std::int64_t& out);
Reason decode(const JsonIn& v, std::uint64_t& out);
Reason decode(const JsonIn& v, double& out);
Reason decode(const JsonIn& v, bool& out);
Reason decode(const JsonIn& v, std::string& out);
Reason decode(const JsonIn& v, Bytes& out);
Reason decode(const JsonIn& v, std::vector<std::int64_t>& out);
Reason decode(const JsonIn& v, std::vector<std::string>& out);
Reason decode(const JsonIn& v, std::vector<TimeSectionEntry>& out);
Reason decode(const JsonIn& v, JsonIn& out);
Reason decode(const JsonIn& v, EpubRequestArg& out);

template <class T>
Reason decode(const JsonIn& v, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    T value{};
    if (auto r = decode(v, value)) return r;
    out = std::move(value);
    return std::nullopt;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Reads `key` of the call's argument object into `out`. Returns the complete
// failure text when the argument is refused.
template <class T>
std::optional<std::string> read_arg(const Call& call, const char* key, T& out) {
    if (call.args.raw_bytes)
        return invalid_args(key, call.name,
                            "command " + std::string(call.name) + " expected a value for key " + key +
                                " but the IPC call used a bytes payload");
    const JsonIn* obj = call.args.json;
    const JsonIn* value = nullptr;
    if (obj && obj->is_object()) {
        auto it = obj->find(key);
        if (it != obj->end()) value = &*it;
    }
    if (!value) {
        if constexpr (IsOptional<T>::value) {
            out.reset();
            return std::nullopt;
        } else {
            return invalid_args(key, call.name,
                                "command " + std::string(call.name) + " missing required key " + key);
        }
    }
    if (auto reason = decode(*value, out)) return invalid_args(key, call.name, *reason);
    return std::nullopt;
}

}  // namespace qwl
