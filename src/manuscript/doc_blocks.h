// A chapter's content as a flat sequence of formatted blocks, for typesetting
// and for the manuscript PDF. Both producers take the stored bytes, never fail
// (an unreadable document or one without the "prosemirror" root gives no
// blocks) and read the main text: tracked insertions and inserted paragraphs
// are left out, tracked deletions stay as ordinary text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "manuscript/content_doc.h"
#include "util/json.h"
#include "util/text_run.h"
#include "yjs/yjs.h"

namespace qwl::manuscript {

// The runs of a document are `TextRun`s (util/text_run.h) whose `text` is
// never empty.

// The run made for a hard break: the typesetting markup's forced line break
// (space, backslash, line feed), no formatting. Consumers recognise it by text.
inline constexpr std::string_view kLineBreakText = " \\\n";
TextRun line_break_run();
// The run that joins the paragraphs of one list item: a single space.
TextRun item_join_run();

struct DocBlock {
    enum class Kind { Paragraph, SceneBreak, List };
    Kind kind = Kind::Paragraph;
    // Paragraph.
    std::vector<TextRun> runs;
    TextAlign align = TextAlign::Left;
    // List (only the PDF walk makes lists): numbered or bulleted, never empty.
    bool ordered = false;
    std::vector<std::vector<TextRun>> items;

    static DocBlock paragraph(std::vector<TextRun> runs, TextAlign align);
    static DocBlock scene_break();
    static DocBlock list(bool ordered, std::vector<std::vector<TextRun>> items);
    bool operator==(const DocBlock&) const = default;
};

// Paragraphs and scene breaks: headings, quotations, list items and time
// breaks arrive as the paragraphs (or bare texts) inside them.
std::vector<DocBlock> document_blocks_for_typesetting(std::span<const std::uint8_t> content);
// Paragraphs (headings included, as paragraphs), scene breaks and lists.
std::vector<DocBlock> document_blocks_for_pdf(std::span<const std::uint8_t> content);

// The walks over one node, appending its blocks.
void walk_blocks_for_typesetting(const yjs::Type& node, std::vector<DocBlock>& out);
void walk_blocks_for_pdf(const yjs::Type& node, std::vector<DocBlock>& out);

// The runs of an element's direct children: its texts, and a line-break run
// for each hard break. Other children add nothing.
std::vector<TextRun> read_paragraph_runs(const yjs::Type& element);
// The runs of an XML text, one per delta operation that holds text and no
// "insertion" key.
std::vector<TextRun> read_text_runs(const yjs::Type& text);
void append_text_runs(const yjs::Type& text, std::vector<TextRun>& out);
// One item per "listItem" child: the runs of its element children, joined by
// the item-join run where runs already stand before more runs.
std::vector<std::vector<TextRun>> read_list_items(const yjs::Type& list);

// The JSON form used by the command line and the checks:
// {"type":"paragraph","align":"left","runs":[...]}, {"type":"scene_break"},
// {"type":"list","ordered":false,"items":[[...],...]}; a run is
// {"text","bold","italic","underline","strike","superscript","subscript",
//  "font_size","font_family"} with null for an absent font.
Json doc_blocks_json(const std::vector<DocBlock>& blocks);
Json text_run_json(const TextRun& run);

}  // namespace qwl::manuscript
