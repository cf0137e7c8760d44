// The installed font families: names as the engine knows them, the list's
// order and uniqueness, a computer without fonts, the command without a
// project, and the discovery done (and logged) once per typesetting state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "format/engine/format_state.h"
#include "format/engine/system_fonts.h"
#include "support/format_engine.h"
#include "support/test_app.h"
#include "util/log.h"

namespace qwl {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// EachFamilyOnceInByteOrder copies its fonts from here and fails if they are not installed.
const fs::path kLiberation = "/usr/share/fonts/truetype/liberation2";

using testing::read_file;

// Points fontconfig at a configuration that knows only `dir` while alive.
class OnlyFontsIn {
public:
    // The environment belongs to the whole process, so objects of this class must end in reverse
    // order of creation, and no other thread should read the environment meanwhile.
    OnlyFontsIn(const TempDir& tmp, const fs::path& dir) {
        // The value is copied because the pointer from getenv may no longer hold after setenv.
        const char* old = std::getenv("FONTCONFIG_FILE");
        if (old) old_ = old;
        // Kept apart from the text so that a variable set to an empty value is restored as such,
        // not removed.
        had_ = old != nullptr;
        fs::path conf = tmp / "fonts.conf";
        // The cache directory lies in the temporary directory too, so the user's own font cache is
        // neither read nor changed. The stream closes here, before the variable points at the
        // file.
        std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << dir.string()
                            << "</dir>\n  <cachedir>" << (tmp / "fc-cache").string() << "</cachedir>\n</fontconfig>\n";
        ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    }
    ~OnlyFontsIn() {
        if (had_) ::setenv("FONTCONFIG_FILE", old_.c_str(), 1);
        else ::unsetenv("FONTCONFIG_FILE");
    }

private:
    std::string old_;
    bool had_ = false;
};

TEST(SystemFonts, FamilyNamesOfFaceFiles) {
    struct Case {
        fs::path file;
        const char* family;
    } cases[] = {
        {kLiberation / "LiberationSerif-Regular.ttf", "liberation serif"},
        {kLiberation / "LiberationSerif-BoldItalic.ttf", "liberation serif"},
        {kLiberation / "LiberationSans-Bold.ttf", "liberation sans"},
        {kLiberation / "LiberationMono-Italic.ttf", "liberation mono"},
        // A condensed face is named by its typographic family, not by "DejaVu Sans Condensed".
        {"/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf", "dejavu sans"},
        {"/no/such/font.ttf", ""},
    };
    for (const auto& c : cases) {
        // Only cases that expect a name are skipped when their file is absent. The missing file
        // expects an empty name, so it still runs and checks the failure result.
        if (c.family[0] && !fs::exists(c.file)) continue;  // DejaVu is not required by the program
        EXPECT_EQ(format::typographic_family_of(c.file.string(), 0), c.family) << c.file;
    }
}

TEST(SystemFonts, EachFamilyOnceInByteOrder) {
    TempDir tmp;
    fs::path dir = tmp / "fonts";
    fs::create_directories(dir);
    // Two serif faces, one sans and one mono: four faces in three families, so the repeated family
    // must be merged while its faces are still counted.
    for (const char* f : {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf", "LiberationSans-Italic.ttf",
                          "LiberationMono-Regular.ttf"})
        fs::copy_file(kLiberation / f, dir / f);
    // A file with a font's extension but no font data must add neither a family nor a face, and
    // must not stop the discovery.
    std::ofstream(dir / "Broken.ttf") << "not a font";
    OnlyFontsIn only(tmp, dir);
    format::SystemFonts found = format::discover_system_fonts();
    EXPECT_EQ(found.families, (std::vector<std::string>{"liberation mono", "liberation sans", "liberation serif"}));
    EXPECT_EQ(found.faces, 4u);
}

TEST(SystemFonts, NoFontsInstalledGivesAnEmptyList) {
    TempDir tmp;
    // The directory exists but is empty, so the result comes from finding no fonts, not from a bad
    // path.
    fs::create_directories(tmp / "empty");
    OnlyFontsIn only(tmp, tmp / "empty");
    format::SystemFonts found = format::discover_system_fonts();
    EXPECT_TRUE(found.families.empty());
    EXPECT_EQ(found.faces, 0u);
}

TEST(SystemFonts, TheCommandListsInstalledFamiliesWithoutAProject) {
    testing::TestApp app;
    JsonIn list = app.ok("list_system_fonts");
    ASSERT_TRUE(list.is_array());
    std::vector<std::string> names = list.get<std::vector<std::string>>();
    EXPECT_NE(std::find(names.begin(), names.end(), "liberation serif"), names.end());
    for (std::size_t i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1], names[i]);  // sorted, no repeats
    for (const auto& n : names) {
        EXPECT_FALSE(n.empty());
        // Only the ASCII capitals are ruled out; bytes of other scripts pass.
        for (char ch : n) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << n;
    }
    EXPECT_EQ(app.ok("list_system_fonts"), list);
}

TEST(SystemFonts, DiscoveryRunsAndIsLoggedOncePerState) {
    TempDir tmp;
    auto state = testing::make_format_state(tmp / "data");
    log::Config lc;
    lc.file = tmp / "test.log";
    // Logging has to start before the first load, or the single discovery message would not reach
    // the file.
    ASSERT_TRUE(log::init(lc).ok());
    auto first = format::load_typeset_fonts(*state);
    auto second = format::load_typeset_fonts(*state);
    // The log is closed before it is read, so messages still waiting are in the file.
    log::shutdown();
    ASSERT_TRUE(first.ok() && second.ok());
    // Both loads must return the same object, not merely equal lists.
    EXPECT_EQ(first.value().get(), second.value().get());
    std::string log = read_file(tmp / "test.log");
    auto at = log.find("[format] font discovery: ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("[format] font discovery: ", at + 1), std::string::npos) << log;
    // The text stops before the duration, which differs from run to run.
    std::string expected = fmt::format("[format] font discovery: {} families, {} slots in ",
                                       first.value()->system_families.size(), first.value()->system_faces);
    EXPECT_NE(log.find(expected), std::string::npos) << log;
}

}  // namespace
}  // namespace qwl
