/*
 * Builds the typesetting state in one constructor and fills its font set on demand. The
 * configuration is settled first, with the environment's limits laid over it, because the package
 * storage, the engine's home and the book's root are derived from it. The fonts wait for the first
 * caller, who searches for them under the font lock; later callers share the same set.
 */
#include "format/engine/format_state.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "fonts/liberation_serif.h"
#include "format/engine/system_fonts.h"
#include "util/log.h"

namespace qwl::format {

namespace fs = std::filesystem;

namespace {

std::string_view bytes(std::span<const std::uint8_t> face) {
    return {reinterpret_cast<const char*>(face.data()), face.size()};
}

// A socket bound on the loopback interface that never listens: every
// connection to its port is refused at once.
void open_refusing_socket(FormatState& s) {
    // SOCK_CLOEXEC keeps the descriptor from passing to a program started by exec.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads back which one, in network
    // byte order.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return;
    }
    // Reached only when both calls worked. Otherwise the state keeps -1 and 0, and the destructor
    // has nothing to close.
    s.refusing_socket = fd;
    s.refusing_port = ntohs(a.sin_port);
}

}  // namespace

// The pointer leads into this document's own list, so the caller must keep its handle to the
// document while using it.
const LabelPosition* CompiledDocument::find_label(std::string_view label) const {
    for (const auto& [k, v] : labels)
        if (k == label) return &v;
    return nullptr;
}

std::optional<fs::path> package_cache_dir(const std::optional<fs::path>& data_dir) {
    if (!data_dir) return std::nullopt;
    return *data_dir / "qwl" / "typst-packages";
}

namespace {

// A whole number of the environment, or nothing when it is unset or not one.
std::optional<std::uint64_t> env_number(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    std::uint64_t n = 0;
    // For an unsigned number from_chars takes no sign, reports overflow in ec and stops at the
    // first non-digit: "60000" is accepted, "60s" stops at the s and is refused by the terminator
    // test, "-1" fails at once.
    auto r = std::from_chars(v, v + std::strlen(v), n);
    if (r.ec != std::errc() || *r.ptr != '\0') return std::nullopt;
    return n;
}

}  // namespace

void apply_limit_overrides(FormatConfig& config) {
    if (auto ms = env_number("QWL_TYPESET_DEADLINE_MS"); ms && *ms > 0)
        config.command_deadline = std::chrono::milliseconds(*ms);
    if (auto mb = env_number("QWL_TYPESET_MEMORY_MB")) config.engine_memory_mb = *mb;
}

FormatState::FormatState(FormatConfig c) : config(std::move(c)) {
    apply_limit_overrides(config);
    auto root = package_cache_dir(config.data_dir);
    std::string registry = config.registry.empty() ? package_registry_from_env() : config.registry;
    packages = std::make_shared<PackageStorage>(root, registry, "qwl/0.1.0");
    // Without a data folder book_root keeps its default under /dev/null, which is no directory, so
    // nothing can exist below it.
    if (config.data_dir) {
        engine_home = *config.data_dir / "qwl" / "typst-engine";
        book_root = (*engine_home / "book").string();
    }
    open_refusing_socket(*this);
}

FormatState::~FormatState() {
    if (refusing_socket >= 0) ::close(refusing_socket);
}

std::unique_ptr<FormatState> new_format_state(FormatConfig config) {
    return std::make_unique<FormatState>(std::move(config));
}

Result<std::shared_ptr<const FontSet>> load_typeset_fonts(FormatState& state) {
    // Held through the search: a second caller arriving meanwhile waits, then finds the set
    // filled.
    auto lock = QWL_TRY(state.fonts.lock());
    if (!*lock) {
        auto t0 = std::chrono::steady_clock::now();
        auto set = std::make_shared<FontSet>();
        // Only views are stored, so the faces' bytes must outlive the set.
        for (auto face : fonts::liberation_serif_family()) set->embedded_faces.push_back(bytes(face));
        SystemFonts found = discover_system_fonts();
        set->system_families = std::move(found.families);
        set->system_faces = found.faces;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        log::info("app_lib::format", "[format] font discovery: {} families, {} slots in {}ms",
                  set->system_families.size(), set->system_faces, ms);
        *lock = std::move(set);
    }
    return std::shared_ptr<const FontSet>(*lock);
}

}  // namespace qwl::format
