// The ZIP layer on memory: what a written entry looks like, raw copies that
// keep an entry as it was, the empty archive, and bytes that are no archive.
#include <gtest/gtest.h>

#include <zip.h>

#include "util/zip_reader.h"
#include "util/zip_writer.h"

namespace qwl::zip {
namespace {

// Borrows the bytes without copying them, so the Bytes object must outlive the view.
std::string_view view(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

TEST(ZipWriter, EntriesAreDatedAndRegularFilesAndReadBack) {
    Writer w;
    ASSERT_TRUE(w.add("a.txt", "stored text", Method::store).ok());
    ASSERT_TRUE(w.add("dir/b.txt", std::string(10000, 'b'), Method::deflate).ok());
    ASSERT_TRUE(w.add("empty", "", Method::store).ok());
    auto bytes = w.finish();
    ASSERT_TRUE(bytes.ok()) << bytes.error();

    OpenError oe;
    auto r = Reader::open_memory(view(bytes.value()), oe);
    ASSERT_TRUE(r) << oe.message;
    EXPECT_EQ(r->names(), (std::vector<std::string>{"a.txt", "dir/b.txt", "empty"}));
    EXPECT_TRUE(r->is_stored(0));
    EXPECT_FALSE(r->is_stored(1));
    EntryError ee;
    EXPECT_EQ(r->read_index(1, ee).value_or(""), std::string(10000, 'b'));
    // The fallback "x" differs from the expected empty content, so a failed read cannot pass for
    // an empty entry.
    EXPECT_EQ(r->read("empty", ee).value_or("x"), "");
    // Three entries have indices 0 to 2, so 3 is the first one out of range.
    EXPECT_FALSE(r->read_index(3, ee));

    // Date and mode as an unzip listing shows them.
    zip_error_t ze;
    zip_error_init(&ze);
    // The 0 tells libzip not to free the buffer: it stays owned by the result above, which must
    // live until the archive is discarded.
    zip_source_t* src = zip_source_buffer_create(bytes.value().data(), bytes.value().size(), 0, &ze);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &ze);
    ASSERT_NE(za, nullptr);
    for (zip_uint64_t i = 0; i < 3; ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        std::tm tm{};
        // ZIP dates carry no time zone and libzip reads them as local time, so converting back
        // with localtime_r gives the recorded date in whatever zone the test runs: midnight on 1
        // January 1980.
        localtime_r(&st.mtime, &tm);
        EXPECT_EQ(tm.tm_year + 1900, 1980);
        EXPECT_EQ(tm.tm_yday, 0);
        EXPECT_EQ(tm.tm_hour * 60 + tm.tm_min, 0);
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        zip_file_get_external_attributes(za, i, 0, &opsys, &attr);
        EXPECT_EQ(opsys, ZIP_OPSYS_UNIX);
        // For entries marked as Unix, the upper 16 bits hold the file mode; 0100644 is a regular
        // file that its owner may write and others may read.
        EXPECT_EQ(attr >> 16, 0100644u);
    }
    // Closes the archive without writing anything and releases the source with it.
    zip_discard(za);
}

TEST(ZipWriter, RawCopiesKeepMethodAndContentAndTheBytesAreStable) {
    Writer first;
    ASSERT_TRUE(first.add("mimetype", "application/epub+zip", Method::store).ok());
    ASSERT_TRUE(first.add("text", std::string(5000, 't'), Method::deflate).ok());
    Bytes one = first.finish().take();

    OpenError oe;
    auto r = Reader::open_memory(view(one), oe);
    ASSERT_TRUE(r);
    Writer second;
    ASSERT_TRUE(second.copy_raw(*r, 0).ok());
    ASSERT_TRUE(second.copy_raw(*r, 1).ok());
    // The source has two entries, so index 2 is refused. The writer stays usable after the
    // refusal, and the archive finished below holds just the two good copies.
    EXPECT_FALSE(second.copy_raw(*r, 2).ok());
    Bytes two = second.finish().take();
    // The same entries with the same data, dates and attributes: the same archive.
    EXPECT_EQ(one, two);
}

TEST(ZipWriter, EmptyArchivesAndBytesThatAreNoArchive) {
    Writer w;
    auto empty = w.finish();
    ASSERT_TRUE(empty.ok());
    // An archive without entries is just the end-of-central-directory record, 22 bytes when it has
    // no comment.
    ASSERT_EQ(empty.value().size(), 22u);
    EXPECT_EQ(view(empty.value()).substr(0, 4), std::string_view("PK\x05\x06", 4));
    OpenError oe;
    auto r = Reader::open_memory(view(empty.value()), oe);
    ASSERT_TRUE(r) << oe.message;
    EXPECT_TRUE(r->names().empty());

    // The last input is the signature of a local file header and nothing more: it starts like an
    // archive but lacks the end record, and is reported as not_zip like the others.
    for (std::string_view bad : {std::string_view(), std::string_view("hello"), std::string_view("PK\x03\x04", 4)}) {
        OpenError e;
        EXPECT_FALSE(Reader::open_memory(bad, e));
        EXPECT_EQ(e.kind, OpenError::Kind::not_zip);
        EXPECT_FALSE(e.message.empty());
    }
}

}  // namespace
}  // namespace qwl::zip
