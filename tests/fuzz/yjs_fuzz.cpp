// libFuzzer target for the document reader: any bytes are decoded and, when
// they decode, integrated and read every way the back end reads documents
// (plain text, both block walks) plus a walk over every shared type, value
// and delta. Nothing may crash, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "manuscript/content_doc.h"
#include "manuscript/doc_blocks.h"
#include "yjs/yjs.h"

namespace {

std::size_t touch(const qwl::yjs::Value& v, int depth);

std::size_t touch_type(const qwl::yjs::Type& t, int depth) {
    if (depth > 64) return 0;
    std::size_t n = t.name().size() + t.length();
    for (auto& [k, v] : t.map_entries()) n += k.size() + touch(v, depth + 1);
    t.for_each_entry([&](qwl::yjs::Entry e) {
        n += e.string().size() + e.binary().size() + e.subdoc_guid().size() + e.length();
        for (const auto& v : e.values()) n += touch(v, depth + 1);
        n += touch(e.embed(), depth + 1);
        if (e.type()) n += touch_type(e.type(), depth + 1);
    });
    for (const auto& op : t.to_delta()) {
        n += op.text.size();
        for (const auto& a : op.attributes) n += a.key.size() + a.value.text_form().size();
    }
    n += t.to_string().size();
    return n;
}

std::size_t touch(const qwl::yjs::Value& v, int depth) {
    std::size_t n = v.text_form().size();
    if (v.kind() == qwl::yjs::ValueKind::Type) n += touch_type(v.as_type(), depth + 1);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    auto doc = qwl::manuscript::load_chapter_doc(bytes);
    volatile std::size_t sink = 0;
    if (doc.ok()) {
        sink = sink + qwl::manuscript::document_plain_text(doc.value()).size();
        for (auto name : doc.value().root_names()) sink = sink + touch_type(*doc.value().root(name), 0);
    }
    sink = sink + qwl::manuscript::document_blocks_for_typesetting(bytes).size();
    sink = sink + qwl::manuscript::document_blocks_for_pdf(bytes).size();
    return 0;
}
