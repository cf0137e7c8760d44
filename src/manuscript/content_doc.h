// A chapter's content document and the plain text derived from it.
//
// A chapter is stored as one Yjs update (encoding version 1) holding the whole
// document; its XML fragment "prosemirror" holds the editor's nodes. Empty
// bytes are an empty document. The plain text is what every count, search and
// analysis reads: the text of the top-level blocks, with "\n\n" before every
// block that follows the first text (even a block without text), nested
// blocks joined with nothing between them, tracked insertions left out, text
// under a tracked deletion kept. A top-level block created by a tracked split
// is read as rejecting the split leaves it: its main text joins the block
// before where the editor joins the two, else it stays a block of its own, or
// goes when it holds nothing but inserted text and line breaks.
// Positions in it count Unicode scalar values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/result.h"
#include "yjs/yjs.h"

namespace qwl::manuscript {

// The root fragment that holds the editor's document.
inline constexpr std::string_view kRootName = "prosemirror";

// Prefixes of the two ways loading can fail; the reader's description follows.
inline constexpr std::string_view kDecodeFailed = "Failed to decode Y.Doc state: ";
inline constexpr std::string_view kApplyFailed = "Failed to apply Y.Doc update: ";

// Decodes a chapter's stored bytes into a new, private document. Empty bytes
// give an empty document.
Result<yjs::Doc> load_chapter_doc(std::span<const std::uint8_t> bytes);

// Whether `bytes` load as a chapter's document (load_chapter_doc's error when
// not). Every write of a chapter's content checks this first.
Status check_chapter_doc(std::span<const std::uint8_t> bytes);

// The chapter plain text; empty when the document has no "prosemirror" root.
std::string document_plain_text(const yjs::Doc& doc);

// Appends the text of `node` and everything under it: an element's children
// joined with nothing between them, a nested fragment's children likewise,
// an XML text's runs except those carrying the formatting key "insertion".
// An inserted paragraph thus gives only the main text a split moved into it.
void collect_node_text(const yjs::Type& node, std::string& out);

// True when the element's "dataTracked" attribute, in its text form,
// contains "paragraphInserted"; false when the attribute is absent.
bool is_inserted_paragraph(const yjs::Type& element);

// Whether an element of this name holds inline text: a paragraph, a heading
// or a code block.
bool is_text_block(std::string_view name);

// What rejecting the tracked splits does with each child of the root
// fragment, in order: kept as a block of its own (an inserted block kept so
// holds main text), joined onto the end of the block kept before it, or
// dropped (it held nothing but inserted text and line breaks).
enum class SplitFate { Keep, Join, Drop };
std::vector<SplitFate> top_level_split_fates(const yjs::Type& root);

enum class TextAlign { Left, Center, Right, Justify };

// The element's "textAlign": "center", "right" or "justify"; anything else,
// or no attribute, is left.
TextAlign read_text_align(const yjs::Type& element);

// "left", "center", "right", "justify".
std::string_view text_align_name(TextAlign a);

// Loads the bytes and returns the plain text, or the load error.
Result<std::string> chapter_plain_text(std::span<const std::uint8_t> bytes);

}  // namespace qwl::manuscript
