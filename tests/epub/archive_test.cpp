// Archive finishing: entry order kept, pictures written stored with their real
// bytes, the package document's language element patched and nothing else,
// and the failures for bytes that are no archive.
#include <gtest/gtest.h>

#include <zip.h>

#include <ctime>

#include "epub/archive.h"
#include "images/image_test_util.h"
#include "util/zip_reader.h"
#include "util/zip_writer.h"

namespace qwl::testing {
namespace {

std::string_view text_of(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Entries are written in the order of the vector, which the order checks below depend on. The
// entry named mimetype is stored and the others are deflated, so a later check of the stored flag
// can tell the two apart. The checks in here are EXPECT because gtest's ASSERT needs a void
// function; if finishing fails, the caller gets an empty Bytes.
Bytes make_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip::Writer w;
    for (const auto& [name, data] : entries)
        EXPECT_TRUE(w.add(name, data, name == "mimetype" ? zip::Method::store : zip::Method::deflate).ok());
    auto out = w.finish();
    EXPECT_TRUE(out.ok()) << out.error();
    return out.ok() ? out.value() : Bytes{};
}

// What one entry of an archive looks like from outside.
struct EntryInfo {
    std::string name;
    std::string content;
    bool stored = false;
    std::uint32_t crc = 0;
    std::tm mtime{};
};

// Reads the archive with libzip instead of the project's own zip reader, so a mistake shared by
// the project's writer and reader would still show. If the archive can't be opened the result is
// an empty vector, so callers assert the size before they index into it.
std::vector<EntryInfo> inspect(const Bytes& archive) {
    std::vector<EntryInfo> out;
    zip_error_t ze;
    zip_error_init(&ze);
    // The 0 tells libzip not to free the buffer. It still belongs to the caller and must stay
    // alive until zip_discard below.
    zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &ze);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &ze) : nullptr;
    EXPECT_NE(za, nullptr);
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        EntryInfo e;
        e.name = st.name;
        e.stored = st.comp_method == ZIP_CM_STORE;
        e.crc = st.crc;
        // libzip turns the zone-less date of a zip entry into a time_t as local time. Converting
        // back with localtime_r therefore gives the fields as they were written, whatever the time
        // zone of the machine.
        localtime_r(&st.mtime, &e.mtime);
        std::string content(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, i, 0);
        if (st.size) zip_fread(f, content.data(), st.size);
        zip_fclose(f);
        e.content = std::move(content);
        out.push_back(std::move(e));
    }
    // Closes the archive without trying to write anything back.
    zip_discard(za);
    return out;
}

// The language and the creator carry the same id on purpose: the patch has to take it off the
// first and leave it on the second.
const std::string kOpf = "<package><metadata><dc:language id=\"epub-creator-0\">en</dc:language>"
                         "<dc:creator id=\"epub-creator-0\">A</dc:creator></metadata></package>";

TEST(EpubArchive, KeepsOrderStoresPicturesAndPatchesTheLanguage) {
    // Both pictures go in as empty entries. Their real bytes arrive through the map below, whose
    // keys are full entry names.
    Bytes input = make_archive({{"mimetype", "application/epub+zip"},
                                {"META-INF/container.xml", "<container/>"},
                                {"OEBPS/cover.png", ""},
                                {"OEBPS/content.opf", kOpf},
                                {"OEBPS/images/img-1.jpg", ""},
                                {"OEBPS/nav.xhtml", "<html/>"}});
    epub::StoredImageEntries stored;
    stored["OEBPS/cover.png"] = {Bytes{1, 2, 3, 4}, "image/png"};
    stored["OEBPS/images/img-1.jpg"] = {Bytes(5000, 7), "image/jpeg"};
    stored["OEBPS/images/absent.png"] = {Bytes{9}, "image/png"};  // names no entry: nothing added
    auto out = epub::fix_epub_archive(input, stored);
    ASSERT_TRUE(out.ok()) << out.error();
    auto entries = inspect(out.value());
    ASSERT_EQ(entries.size(), 6u);
    const char* order[] = {"mimetype", "META-INF/container.xml", "OEBPS/cover.png", "OEBPS/content.opf",
                           "OEBPS/images/img-1.jpg", "OEBPS/nav.xhtml"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(entries[i].name, order[i]);
    EXPECT_TRUE(entries[0].stored);
    EXPECT_EQ(entries[0].content, "application/epub+zip");
    EXPECT_EQ(entries[1].content, "<container/>");
    EXPECT_FALSE(entries[1].stored);

    // Indexes 2 and 4 are the two pictures, which were deflated and empty in the input and must
    // come out stored and filled.
    for (std::size_t i : {2u, 4u}) {
        const auto& want = stored[entries[i].name].bytes;
        EXPECT_TRUE(entries[i].stored) << entries[i].name;
        EXPECT_EQ(entries[i].content, std::string(want.begin(), want.end()));
        // The CRC comes from the bytes written, not from the empty entry.
        EXPECT_EQ(entries[i].crc, crc32_of(want.data(), want.size()) ^ 0xffffffffu);
        // tm_year counts from 1900, so 80 is 1980. Midnight on 1 January 1980 is the earliest time
        // a zip date field can hold, and a fixed date keeps the output independent of when it is
        // made.
        EXPECT_EQ(entries[i].mtime.tm_year, 80);
        EXPECT_EQ(entries[i].mtime.tm_mon, 0);
        EXPECT_EQ(entries[i].mtime.tm_mday, 1);
        EXPECT_EQ(entries[i].mtime.tm_hour, 0);
        EXPECT_EQ(entries[i].mtime.tm_min, 0);
    }
    // The attribute goes together with the space before it, leaving a bare dc:language tag, while
    // the creator's identical attribute survives.
    EXPECT_EQ(entries[3].content, "<package><metadata><dc:language>en</dc:language>"
                                  "<dc:creator id=\"epub-creator-0\">A</dc:creator></metadata></package>");
    EXPECT_FALSE(entries[3].stored);
}

TEST(EpubArchive, PatchesEveryTaggedLanguageAndNoOtherSpelling) {
    struct Case {
        const char* opf;
        const char* expected;
    };
    // The match is literal. Another id, single quotes or a second space before the attribute
    // leaves the element as it was, while two exact matches are both patched. The last case shows
    // that the package text is made valid UTF-8 on the way: the lone byte FF comes out as EF BF
    // BD, the replacement character U+FFFD.
    const Case cases[] = {
        {"<dc:language id=\"epub-creator-0\">en</dc:language><dc:language id=\"epub-creator-0\">de</dc:language>",
         "<dc:language>en</dc:language><dc:language>de</dc:language>"},
        {"<dc:language id=\"lang\">en</dc:language>", "<dc:language id=\"lang\">en</dc:language>"},
        {"<dc:language id='epub-creator-0'>en</dc:language>", "<dc:language id='epub-creator-0'>en</dc:language>"},
        {"<dc:language  id=\"epub-creator-0\">en</dc:language>", "<dc:language  id=\"epub-creator-0\">en</dc:language>"},
        {"<package/>", "<package/>"},
        {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opf);
        auto out = epub::fix_epub_archive(make_archive({{"OEBPS/content.opf", c.opf}}), {});
        ASSERT_TRUE(out.ok()) << out.error();
        auto entries = inspect(out.value());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].content, c.expected);
        EXPECT_EQ(entries[0].mtime.tm_year, 80);
    }
}

TEST(EpubArchive, WithoutPackageOrEntriesAndOnBadBytes) {
    auto plain = epub::fix_epub_archive(make_archive({{"a.txt", "hello"}, {"b.txt", "world"}}), {});
    ASSERT_TRUE(plain.ok()) << plain.error();
    auto entries = inspect(plain.value());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].content, "world");

    // An archive without entries is the bare end record, which reads back as
    // an empty archive.
    Bytes empty = make_archive({});
    // 22 bytes is the fixed part of a zip end record, so there is neither an entry nor an archive
    // comment in front of or behind it.
    EXPECT_EQ(empty.size(), 22u);
    auto none = epub::fix_epub_archive(empty, {});
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_EQ(none.value(), empty);
    EXPECT_TRUE(inspect(none.value()).empty());

    Bytes whole = make_archive({{"OEBPS/content.opf", kOpf}, {"x.txt", std::string(3000, 'x')}});
    // Three ways to be no archive: no bytes, a local header signature with almost nothing after
    // it, and the first half of a real archive, which has lost the end record that sits last.
    for (Bytes bad : {Bytes{}, Bytes{'P', 'K', 3, 4, 0, 0}, Bytes(whole.begin(), whole.begin() + whole.size() / 2)}) {
        auto r = epub::fix_epub_archive(bad, {});
        ASSERT_FALSE(r.ok());
        // rfind with position 0 is a starts-with test: the message must begin with the prefix, and
        // what follows it is left open.
        EXPECT_EQ(r.error().rfind("zip read: ", 0), 0u) << r.error();
    }
}

}  // namespace
}  // namespace qwl::testing
