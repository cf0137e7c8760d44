// How an engine error becomes text: line, byte column and context, cut at
// character boundaries; hints left out; no location without a source.
#include <gtest/gtest.h>

#include "format/engine/compile.h"
#include "format/engine/pdf_text.h"

namespace qwl::format {
namespace {

TEST(DiagnosticText, LocationAndContext) {
    std::string src = "ab\ncdé\nfg";
    struct Case {
        std::optional<std::size_t> line, column;
        const char* message;
        const std::string* source;
        std::string expected;
    } cases[] = {
        {0, 0, "m", &src, "m at line 1:1 | context: ...ab\\ncdé\\nfg..."},
        {1, 3, "m", &src, "m at line 2:5 | context: ...ab\\ncdé\\nfg..."},  // after é: byte column 5
        {2, 9, "m", &src, "m at line 3:3 | context: ...ab\\ncdé\\nfg..."},  // past the end: clamped
        {std::nullopt, std::nullopt, "bare", &src, "bare"},
        {0, 0, "no source", nullptr, "no source"},
        {0, 0, "failed to load file (access denied), hints: cannot read file outside of project root", &src,
         "failed to load file (access denied) at line 1:1 | context: ...ab\\ncdé\\nfg..."},
    };
    for (const auto& c : cases) {
        EngineDiagnostic d{c.message, "", "", c.line, c.column};
        EXPECT_EQ(diagnostic_text(d, c.source), c.expected) << c.message;
    }
}

TEST(DiagnosticText, ContextIsCutAtCharacterBoundaries) {
    // 99 ASCII bytes, then "é" whose second byte is exactly 100 bytes before the error.
    std::string src = std::string(99, 'a') + "é" + "X" + std::string(98, 'b') + "ü" + "tail";
    EngineDiagnostic d{"m", "", "", 0, 100};  // the error is at "X" (scalar 100, byte 101)
    std::string text = diagnostic_text(d, &src);
    // From byte 1 backed onto a boundary: byte 1 is one already; the end, byte
    // 201, falls inside "ü" and moves back before it.
    EXPECT_EQ(text, "m at line 1:102 | context: ..." + std::string(98, 'a') + "éX" + std::string(98, 'b') + "...");
}

TEST(PdfPages, DamagedInputIsAnErrorNotACrash) {
    for (std::string pdf : {std::string(), std::string("%PDF-1.7\n"), std::string("%PDF-1.7\ntrailer << /Root 9 0 R >>\n"),
                            std::string("%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 1 0 R >> endobj\n"
                                        "trailer << /Root 1 0 R >>\n")}) {
        auto r = pdf_pages(pdf);
        if (r.ok()) EXPECT_TRUE(r.value().empty()) << pdf;
    }
}

}  // namespace
}  // namespace qwl::format
