// The three readers on XML text: the elements each one takes up, the run
// flags, nesting, and what each leaves out.
#include <gtest/gtest.h>

#include "import/readers.h"
#include "import/import_test_util.h"

namespace qwl::import {
namespace {

// The namespace values are placeholders: the reader goes by the w: and mc: prefixes as written, so
// the body must use exactly these.
std::string W(std::string body) {
    return R"(<w:document xmlns:w="x" xmlns:mc="m"><w:body>)" + body + "</w:body></w:document>";
}

// b i u s ^ _ for each flag set, per run: "Hello|b:big|world"
std::string runs_of(const ImportBlock& b) {
    std::string out;
    for (const auto& r : b.runs) {
        if (!out.empty()) out += "|";
        std::string f;
        // The letters are added in a fixed order, so bold with italic reads "bi" whichever was set
        // first in the source.
        if (r.bold) f += "b";
        if (r.italic) f += "i";
        if (r.underline) f += "u";
        if (r.strike) f += "s";
        if (r.superscript) f += "^";
        if (r.subscript) f += "_";
        // A run without flags is written bare, with no colon.
        out += f.empty() ? r.text : f + ":" + r.text;
    }
    return out;
}

// A property counts as set unless its value is one of the off words; "false", "0", "off" and, for
// underline, "none" appear here. An empty value or "FALSE" is not among them and leaves the flag
// on. A later element of the same name replaces the earlier one, so superscript followed by
// baseline ends with neither position.
TEST(DocxReader, RunPropertiesTable) {
    struct Case {
        const char* props;
        const char* want;
    } cases[] = {
        {"<w:b/>", "b:x"},
        {R"(<w:b w:val="false"/>)", "x"},
        {R"(<w:b w:val="true"/><w:i w:val="1"/>)", "bi:x"},
        {R"(<w:b w:val=""/>)", "b:x"},
        {R"(<w:b w:val="FALSE"/>)", "b:x"},  // values are case-sensitive
        {R"(<w:u w:val="none"/>)", "x"},
        {R"(<w:u w:val="double"/><w:strike w:val="off"/>)", "u:x"},
        {R"(<w:vertAlign w:val="superscript"/>)", "^:x"},
        {R"(<w:vertAlign w:val="superscript"/><w:vertAlign w:val="baseline"/>)", "x"},
        {R"(<w:vertAlign w:val="superscript"/><w:vertAlign w:val="subscript"/>)", "_:x"},
        {R"(<w:b/><w:b w:val="0"/>)", "x"},  // the last one wins
        {"<w:b></w:b>", "b:x"},              // a start tag counts too
        {"<w:bCs/><w:dstrike/><w:iCs/>", "x"},
    };
    for (const auto& c : cases) {
        // The properties sit in one run whose text is "x", so the wanted string is the flags, a
        // colon and x, or x alone when nothing is set.
        auto blocks = parse_docx_document(W(std::string("<w:p><w:r><w:rPr>") + c.props + "</w:rPr><w:t>x</w:t></w:r></w:p>"));
        ASSERT_TRUE(blocks.ok()) << blocks.error();
        // The block count must hold before element 0 is read.
        ASSERT_EQ(blocks->size(), 1u);
        EXPECT_EQ(runs_of((*blocks)[0]), c.want) << c.props;
    }
}

// Seven paragraph elements go in and six blocks come out: an empty paragraph written with start
// and end tags is a block, the self-closed one is not. In the second paragraph the plain break
// becomes a space and the tab adds nothing, which gives "one two&". The spaces around "Chapter"
// are trimmed although the source asks to preserve them.
TEST(DocxReader, ParagraphsBreaksAndStyles) {
    auto blocks = parse_docx_document(W(
        R"(<w:p><w:pPr><w:pStyle w:val="Title"/></w:pPr><w:r><w:t>Book</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:t>one</w:t><w:br/><w:t>two</w:t><w:tab/><w:t>&amp;&nbsp;</w:t></w:r><w:r><w:br w:type="page"/></w:r></w:p>)"
        R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t xml:space="preserve"> Chapter </w:t><w:br w:type="column"/><w:br w:type="textWrapping"/><w:lastRenderedPageBreak/></w:r></w:p>)"
        R"(<w:p></w:p><w:p></w:p><w:p/>)"
        R"(<w:p><w:r><w:t>A &amp; B</w:t><w:br></w:br></w:r><w:r><w:br w:type="page"/></w:r></w:p>)"));
    ASSERT_TRUE(blocks.ok()) << blocks.error();
    // "&nbsp;" is no entity of XML: it is left out, and the "&amp;" beside it kept.
    EXPECT_EQ(texts(*blocks), (std::vector<std::string>{"Book", "one two&", "Chapter", "", "", "A & B"}));
    const auto& b = *blocks;
    // The style is the value as written in the document; a paragraph that names none gets
    // "Normal". Title counts as a heading just as Heading1 does.
    EXPECT_EQ(b[0].style, "Title");
    EXPECT_TRUE(b[0].is_heading);
    EXPECT_EQ(b[1].style, "Normal");
    EXPECT_FALSE(b[1].is_heading);
    EXPECT_FALSE(b[1].page_break_before) << "the break marks the paragraph after it";
    // Set by the page break in the second run of the paragraph before.
    EXPECT_TRUE(b[2].page_break_before);
    EXPECT_TRUE(b[2].is_heading);
    EXPECT_FALSE(b[3].page_break_before) << "column and wrapping breaks are no page breaks";
    EXPECT_TRUE(b[3].runs.empty());
    // This paragraph holds a page break of its own, which would mark the next paragraph; there is
    // none, and the mark must not fall back on the paragraph that holds it.
    EXPECT_FALSE(b[5].page_break_before);
}

TEST(DocxReader, TextBoxesAndAlternateContent) {
    // A text box inside a paragraph: its paragraph is a block of its own (ending
    // first), and the outer paragraph keeps the text around it. The fallback
    // copy of the same box is not read again.
    auto blocks = parse_docx_document(W(
        R"(<w:p><w:r><w:t xml:space="preserve">Before </w:t></w:r>)"
        R"(<w:r><mc:AlternateContent><mc:Choice><w:drawing><w:txbxContent><w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Boxed</w:t></w:r></w:p></w:txbxContent></w:drawing></mc:Choice>)"
        R"(<mc:Fallback><w:pict><w:txbxContent><w:p><w:r><w:t>Boxed</w:t></w:r></w:p></w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent></w:r>)"
        R"(<w:r><w:rPr><w:i/></w:rPr><w:t>after</w:t></w:r></w:p>)"));
    ASSERT_TRUE(blocks.ok()) << blocks.error();
    ASSERT_EQ(texts(*blocks), (std::vector<std::string>{"Boxed", "Before after"}));
    EXPECT_EQ(runs_of((*blocks)[0]), "b:Boxed");
    // The bold set inside the box ends with the box, and the outer paragraph's runs go on with
    // their own flags.
    EXPECT_EQ(runs_of((*blocks)[1]), "Before |i:after");
}

// A wrongly closed element fails the whole parse, but a well-formed document under another prefix
// is no error: its elements are not recognised, and the result is an empty list.
TEST(DocxReader, MalformedXmlAndOtherPrefixes) {
    auto bad = parse_docx_document(W("<w:p><w:r></w:p>"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("xml parse error at ", 0), 0u) << bad.error();
    auto other = parse_docx_document(R"(<x:document><x:body><x:p><x:r><x:t>t</x:t></x:r></x:p></x:body></x:document>)");
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(other->empty());
}

// The three value parsers are tried alone, without a document around them, so the odd spellings
// can be listed as plain tables.
TEST(OdtStyles, WeightsPositionsAndLevels) {
    // Bold is the exact word "bold" or a whole number of at least 600 with at most one leading
    // plus. The number must fit 32 unsigned bits: 4294967295 still counts as bold, while
    // 4294967296 overflows and does not.
    struct Weight {
        const char* v;
        bool bold;
    } weights[] = {{"600", true}, {"+700", true}, {"900", true},  {"bold", true},   {"599", false},
                   {"Bold", false}, {"700.0", false}, {"-700", false}, {"+", false}, {"", false},
                   {"normal", false}, {"bolder", false}, {"++700", false}, {"4294967296", false}, {"4294967295", true}};
    for (const auto& w : weights) EXPECT_EQ(odt_weight_is_bold(w.v), w.bold) << w.v;

    // The value is judged by its beginning: "super" raises and "sub" lowers, whatever follows, so
    // "subtle" lowers too. Otherwise the sign of the first percentage decides: 33% raises, -33%
    // lowers, 0% does neither. Text that is no number before the percent sign sets no flag.
    struct Position {
        const char* v;
        const char* want;  // "^", "_" or ""
    } positions[] = {{"super 58%", "^"}, {"33% 58%", "^"}, {"superscript", "^"}, {"sub 58%", "_"},
                     {"-33% 58%", "_"},  {"0% 100%", ""},  {"supe 58%", ""},    {"subtle", "_"},
                     {"su 5%", ""},      {"x%", ""},       {"%", ""},           {"+5%", "^"}};
    for (const auto& p : positions) {
        // Fresh flags for each row, so that a position set by one value cannot show up in the
        // next.
        StyleFlags f;
        apply_odt_text_position(p.v, f);
        std::string got = f.superscript ? "^" : f.subscript ? "_" : "";
        EXPECT_EQ(got, p.want) << p.v;
    }

    // Levels are held to 1 through 3, so 4 and 10 give 3 and -1 gives 1. What cannot be read as a
    // whole number gives 1, and a number too big to parse belongs there: 99999999999 gives 1, not
    // 3.
    struct Level {
        const char* v;
        int level;
    } levels[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 3}, {"10", 3}, {"0", 1}, {"-1", 1}, {"", 1},
                  {"x", 1}, {"+2", 2}, {"99999999999", 1}, {"2.0", 1}};
    for (const auto& l : levels) EXPECT_EQ(odt_heading_level(std::string_view(l.v)), l.level) << l.v;
    // An absent attribute gives the same level as an unreadable one.
    EXPECT_EQ(odt_heading_level(std::nullopt), 1);
}

std::string chain(int length) {
    // S0 -> S1 -> ... ; only the last is bold.
    std::string xml = "<office:styles>";
    // For a length of 7 this writes S0 to S6; S6 has no parent and carries the bold.
    for (int i = 0; i < length; ++i) {
        xml += "<style:style style:name=\"S" + std::to_string(i) + "\"";
        if (i + 1 < length) xml += " style:parent-style-name=\"S" + std::to_string(i + 1) + "\"";
        xml += ">";
        if (i + 1 == length) xml += "<style:text-properties fo:font-weight=\"bold\"/>";
        xml += "</style:style>";
    }
    return xml + "</office:styles>";
}

// The limit counts the style asked for. From S0 a chain of seven reaches the bold S6, while in a
// chain of eight the bold sits on S7, one step past the last style looked at.
TEST(OdtStyles, ChainsStopAtSevenStyles) {
    EXPECT_TRUE(resolve_style_flags(parse_odt_styles(chain(7)), "S0").bold);
    EXPECT_FALSE(resolve_style_flags(parse_odt_styles(chain(8)), "S0").bold);
    // A cycle ends at the same depth.
    auto cyc = parse_odt_styles(R"(<s><style:style style:name="A" style:parent-style-name="B"/>)"
                                R"(<style:style style:name="B" style:parent-style-name="A"/></s>)");
    // Neither style of the cycle sets a flag, so the result is the default; what counts is that
    // the walk from A to B and back to A comes to an end.
    EXPECT_EQ(resolve_style_flags(cyc, "A"), StyleFlags{});
    EXPECT_EQ(resolve_style_flags(cyc, ""), StyleFlags{});
}

// The string stops inside office:text, and odt() adds the body and the closing tags. PB and P1
// name a heading as parent and PBchild names PB, which lets the tests show what a paragraph takes
// over from its parent style and what it does not.
constexpr const char* kOdtStyles = R"(<office:document-content><office:automatic-styles>
  <style:style style:name="Bold" style:family="paragraph"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="PB" style:family="paragraph" style:parent-style-name="Heading_20_1"><style:paragraph-properties fo:break-before="page"/></style:style>
  <style:style style:name="PBchild" style:family="paragraph" style:parent-style-name="PB"/>
  <style:style style:name="P1" style:family="paragraph" style:parent-style-name="Heading_20_1"></style:style>
  <style:style style:name="T1" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
  <style:style style:name="T2" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="N" style:family="text"><style:text-properties fo:font-weight="normal"/></style:style>
</office:automatic-styles><office:body><office:text>)";

Result<Blocks> odt(const std::string& body) {
    // The closing tags must mirror those left open in kOdtStyles, or each test using this helper
    // would fail with a parse error.
    std::string xml = std::string(kOdtStyles) + body + "</office:text></office:body></office:document-content>";
    // The same text is parsed twice, once for the styles it defines and once for its content,
    // because automatic styles stand in the document that uses them.
    return parse_odt_content(xml, parse_odt_styles(xml));
}

// One document holds the cases, and the indexes below follow the blocks, not the elements. The
// self-closed paragraph gives no block, so b[10] is the empty one written with two tags and b[11]
// is "x y". Adding a paragraph in the middle shifts the numbers after it.
TEST(OdtReader, ParagraphsHeadingsAndSpans) {
    auto blocks = odt(
        R"(<text:h text:outline-level="2">Two</text:h><text:h text:outline-level="7">Deep</text:h><text:h>None</text:h>)"
        R"(<text:p text:style-name="Heading_20_2">Styled</text:p><text:p text:style-name="P1">Auto</text:p>)"
        R"(<text:p text:style-name="Bold">All <text:span text:style-name="N">bold</text:span></text:p>)"
        R"(<text:p><text:span text:style-name="T1">it <text:span text:style-name="T2">both</text:span> it</text:span></text:p>)"
        R"(<text:p>a<text:s text:c="5"/>b<text:tab/>c<text:span text:style-name="T2">d<text:line-break/>e</text:span></text:p>)"
        R"(<text:p text:style-name="PB">Page</text:p><text:p text:style-name="PBchild">Inherited</text:p>)"
        R"(<text:p/><text:p></text:p><text:p><text:span text:style-name="T1">x</text:span>   <text:span text:style-name="T2">y</text:span></text:p>)"
        // "&nbsp;" is no entity of XML: it alone is left out, its text kept.
        R"(<text:p>bad &nbsp; piece<text:span>kept</text:span></text:p>)");
    ASSERT_TRUE(blocks.ok()) << blocks.error();
    const Blocks& b = *blocks;
    // Runs of spaces shrink to one: a text:s with a count of 5 reads as a single space, and so do
    // the two spaces left around the dropped entity in "bad piece".
    EXPECT_EQ(texts(b), (std::vector<std::string>{"Two", "Deep", "None", "Styled", "Auto", "All bold", "it both it",
                                                  "a b cd e", "Page", "Inherited", "", "x y", "bad piecekept"}));
    // A heading's style is built from its outline level: 2 stays 2, 7 is cut to 3, and a heading
    // without a level counts as 1.
    EXPECT_EQ(b[0].style, "Heading2");
    EXPECT_EQ(b[1].style, "Heading3");
    EXPECT_EQ(b[2].style, "Heading1");
    EXPECT_TRUE(b[2].is_heading);
    // A plain paragraph keeps the style name it was given, and that name alone can make it a
    // heading.
    EXPECT_EQ(b[3].style, "Heading_20_2");
    EXPECT_TRUE(b[3].is_heading);
    EXPECT_EQ(b[4].style, "P1");
    // P1 has a heading style as its parent, yet the paragraph is no heading: the check looks at
    // the paragraph's own style name and does not climb to the parent.
    EXPECT_FALSE(b[4].is_heading);
    // Flags from a span are added to those of the paragraph. The normal weight in style N
    // therefore does not take the paragraph's bold away.
    EXPECT_EQ(runs_of(b[5]), "b:All |b:bold");
    // The inner span adds bold to the outer italic, and when it closes the text goes back to
    // italic alone.
    EXPECT_EQ(runs_of(b[6]), "i:it |bi:both|i: it");
    // A space element, a tab and a line break each become a run holding one space. That run
    // carries no flags, even for the line break inside the bold span.
    EXPECT_EQ(runs_of(b[7]), "a| |b| |c|b:d| |b:e");
    EXPECT_TRUE(b[8].page_break_before);
    EXPECT_FALSE(b[9].page_break_before) << "page breaks are not inherited";
    // A paragraph without a style name gets an empty style here, unlike the docx reader's
    // "Normal".
    EXPECT_EQ(b[10].style, "");
    // The blanks between two spans hold no letters but still separate words, so they are kept as
    // one plain space.
    EXPECT_EQ(runs_of(b[11]), "i:x| |b:y");
}

// The paragraphs inside a note or an annotation must neither become blocks nor end the paragraph
// around them. A text box differs: its paragraph is a block, placed first because it ends first,
// and the outer text continues after it.
TEST(OdtReader, NotesCommentsAndTextBoxes) {
    auto blocks = odt(
        R"(<text:p>The map<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>Note text.</text:p></text:note-body></text:note> was wrong.</text:p>)"
        R"(<text:p>She said <office:annotation><dc:creator>Ed</dc:creator><text:p>Check.</text:p></office:annotation>nothing.</text:p>)"
        R"(<text:p>Outer <draw:frame><draw:text-box><text:p>Inner</text:p></draw:text-box></draw:frame>resumes.</text:p>)");
    ASSERT_TRUE(blocks.ok()) << blocks.error();
    EXPECT_EQ(texts(*blocks), (std::vector<std::string>{"The map was wrong.", "She said nothing.", "Inner",
                                                       "Outer resumes."}));
}

TEST(OdtReader, MalformedContentFailsAndStylesStayTolerant) {
    // The first paragraph is complete before the wrong end tag comes, but the error replaces the
    // whole result, so no part of the content is returned.
    auto bad = odt("<text:p>kept</text:p><text:p>lost</text:span>");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("xml parse error at ", 0), 0u) << bad.error();
    // styles.xml that breaks off keeps what it defined before the error
    auto styles = parse_odt_styles(R"(<s><style:style style:name="B"><style:text-properties fo:font-weight="bold"/></style:style><x></y>)");
    EXPECT_TRUE(resolve_style_flags(styles, "B").bold);
}

// The path is found by searching the text, not by parsing XML. The first full-path attribute wins,
// on whatever element it stands, in single or double quotes. Spaces around the equals sign, a
// value whose quote is not closed and typographic quotes give no path.
TEST(EpubReader, ContainerPathTable) {
    // The literal in the last row is split after \x9C because a hex escape takes in the hex digits
    // that follow it, and the c of "content" is one.
    struct Case {
        const char* container;
        std::optional<std::string> path;
    } cases[] = {
        {R"(<rootfile full-path="OEBPS/content.opf" media-type="x"/>)", "OEBPS/content.opf"},
        {R"(<rootfile full-path='content.opf'/>)", "content.opf"},
        {R"(<a full-path="first.opf"/><a full-path="second.opf"/>)", "first.opf"},
        {R"(<rootfile path="content.opf"/>)", std::nullopt},
        {R"(<rootfile full-path = "content.opf"/>)", std::nullopt},
        {R"(<rootfile full-path="content.opf)", std::nullopt},
        {"<rootfile full-path=", std::nullopt},
        {"<rootfile full-path=\xE2\x80\x9C" "content.opf\xE2\x80\x9C/>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(find_package_path(c.container), c.path) << c.container;
}

// Elements are matched with or without the opf: prefix. An itemref outside the spine is ignored,
// and an id listed twice in the spine stays twice.
TEST(EpubReader, PackageManifestAndSpine) {
    auto pkg = parse_package(R"(<package><manifest><item id="a" href="a.xhtml"/><opf:item id="b" href="Text/b%20c.xhtml#x"/>)"
                             R"(<item id="" href="x.xhtml"/><item id="a" href="a2.xhtml"/></manifest>)"
                             R"(<itemref idref="outside"/><opf:spine><itemref idref="a"/><itemref idref="zz"/>)"
                             R"(<itemref idref="b" linear="no"/><itemref idref="a"/></opf:spine></package>)");
    ASSERT_TRUE(pkg.ok()) << pkg.error();
    // The spine is returned as read, including "zz", which the manifest does not define; dropping
    // such ids is left to keep_mapped_strings.
    EXPECT_EQ(pkg->spine, (std::vector<std::string>{"a", "zz", "b", "a"}));
    // The second item with id "a" replaced the first, so both references give a2.xhtml, and "zz"
    // falls out without an error. The href is passed on with its escape and fragment untouched.
    EXPECT_EQ(keep_mapped_strings(pkg->spine, pkg->manifest),
              (std::vector<std::string>{"a2.xhtml", "Text/b%20c.xhtml#x", "a2.xhtml"}));
    auto bad = parse_package("<package><spine></package>");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("opf parse: xml parse error at ", 0), 0u) << bad.error();
}

// Unlike the docx and odt readers, this one drops a paragraph with nothing but blank text: the one
// holding a lone nbsp gives no block. A parse error is no failure either; the call still succeeds
// with the blocks read up to that point.
TEST(EpubReader, HtmlDocumentTable) {
    struct Case {
        const char* body;
        std::vector<std::string> texts;
        const char* why;
    } cases[] = {
        {"<p>Hello <b>big</b> world</p>", {"Hello big world"}, "three runs"},
        {"<h1>One</h1><h4>Four</h4><blockquote>Q</blockquote><blockquote><p>Inner</p></blockquote>",
         {"One", "Four", "Q", "Inner"}, "block elements"},
        {"<div>loose<p>para</p>trailing</div>", {"para", "trailing"}, "loose text before a block is discarded"},
        {"<ul><li>item<ul><li>nested</li></ul></li></ul>", {"nested"}, "a list item's own text is lost"},
        {"<p>two<br/>words</p>", {"two words"}, "a line break reads as a space"},
        {"<p>&nbsp;</p><p>a&nbsp;b &mdash; &apos;c&apos;</p><p>x &bogus; y</p><p>z</p>",
         {"a b \u2014 'c'", "x y", "z"}, "XHTML entities resolve; an unknown one is left out and its text kept"},
        {"<style>p{}</style><script>var x;</script><p>shown</p>", {"shown"}, "style and script are never text"},
        {"<p>a</p><p>b</p></div><p>never</p>", {"a", "b"}, "a parse error ends the document quietly"},
    };
    for (const auto& c : cases) {
        // The parser appends to the list it is given, so each row needs an empty one.
        Blocks blocks;
        // The title in the head would show up as an extra text in the comparison if the reader
        // took text from outside the body.
        std::string doc = std::string("<html xmlns=\"x\"><head><title>ch001.xhtml</title></head><body>") + c.body +
                          "</body></html>";
        EXPECT_TRUE(parse_html_document(doc, blocks).ok()) << c.why;
        EXPECT_EQ(texts(blocks), c.texts) << c.why;
        // The mark goes to the first block a document yields, not to its first element: in the
        // entity row the dropped nbsp paragraph passes it on to the next one.
        for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].page_break_before, i == 0) << c.why;
    }
    Blocks blocks;
    ASSERT_TRUE(parse_html_document(
        "<body><h1>One</h1><h4>Four</h4><blockquote>Q</blockquote><p>Hello <b>big</b> world</p></body>", blocks).ok());
    // The second call adds to the same list, the way the documents of one book are put together:
    // four blocks from the first, one from the second.
    ASSERT_TRUE(parse_html_document("<body><p>Second</p></body>", blocks).ok());
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[0].style, "Heading1");
    EXPECT_TRUE(blocks[0].is_heading);
    // The h4 yields a block of its own but neither a heading style nor the heading flag.
    EXPECT_EQ(blocks[1].style, "Normal");
    EXPECT_FALSE(blocks[1].is_heading);
    EXPECT_EQ(blocks[2].style, "Quote");
    EXPECT_EQ(runs_of(blocks[3]), "Hello |b:big| world");
    // The first block of the second document is marked although the list already held others.
    EXPECT_TRUE(blocks[4].page_break_before);
}

// Formatting is kept as a counter per property, so that overlapping tags can open and close
// without one end tag switching off what another still holds.
TEST(EpubReader, RunCounters) {
    Blocks blocks;
    ASSERT_TRUE(parse_html_document("<body><p><b>bold <i>both</i></b> <sup>up</sup><span>plain</span></p></body>", blocks).ok());
    ASSERT_EQ(blocks.size(), 1u);
    // The space between the bold and the raised text stands outside both tags and so forms a plain
    // run.
    EXPECT_EQ(runs_of(blocks[0]), "b:bold |bi:both| |^:up|plain");
    // Counters are not clamped: a step below zero needs a step back up.
    RunCounters down{};
    count_run_property("em", -1, down);
    count_run_property("i", +1, down);
    // em and i share the counter at index 1. Going down to -1 and up again gives 0; a counter
    // stopped at zero would end at 1 and leave italic on.
    EXPECT_EQ(down[1], 0);
    RunCounters c{};
    for (const char* t : {"b", "strong", "i", "em", "u", "s", "del", "strike", "sup", "sub", "span"}) {
        count_run_property(t, +1, c);
    }
    // The sum shows which tags share a counter: b with strong, i with em, and s, del and strike
    // together, hence the 3. span adds to none of them.
    EXPECT_EQ(c, (RunCounters{2, 2, 1, 3, 1, 1}));
}

// Names are looked up without the ampersand and semicolon, and case matters: "Nbsp" is not found.
// The answer is the character in UTF-8, so nbsp gives the two bytes of U+00A0; an unknown or empty
// name gives nullopt.
TEST(XhtmlEntities, TableLookups) {
    EXPECT_EQ(xhtml_entity("nbsp"), "\xC2\xA0");
    EXPECT_EQ(xhtml_entity("apos"), "'");
    EXPECT_EQ(xhtml_entity("AElig"), "\xC3\x86");
    EXPECT_EQ(xhtml_entity("zwnj"), "\xE2\x80\x8C");
    EXPECT_EQ(xhtml_entity("Nbsp"), std::nullopt);
    EXPECT_EQ(xhtml_entity(""), std::nullopt);
}

}  // namespace
}  // namespace qwl::import
