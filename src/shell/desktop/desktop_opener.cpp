// The desktop's own programs, reached through GIO: the default handler of a
// web, mail or telephone address, and the file manager showing an item.
#include <gio/gio.h>

#include "shell/desktop/desktop_host.h"
#include "util/log.h"

namespace qwl::shell {

namespace {

// Hands addresses and files to the desktop's programs and reports failures as a Status. Showing an
// item asks the file manager over the session bus first; without a bus, or when that call fails,
// the parent folder is opened through the same launch path as a web address. The bus call is
// asynchronous, so a late failure can only be logged.
constexpr const char* kOpenerLogTarget = "app_lib::desktop";

Status launch_uri(const char* uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
    // Copied before the error is cleared, which frees its message.
    std::string message = error ? error->message : "no program for it";
    g_clear_error(&error);
    return err(message);
}

class GioOpener : public OpenerBackend {
public:
    Status open_url(const std::string& url) override { return launch_uri(url.c_str()); }

    // Asks the file manager to show the item selected in its folder; when no
    // file manager answers, the folder that holds it is opened instead.
    Status reveal(const std::filesystem::path& item) override {
        // A relative path has no file URI, so it gives null and ends here as an error.
        gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
        if (!uri) return err("cannot show " + item.string());
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) {
            g_free(uri);
            return open_folder(item.parent_path());
        }
        const gchar* uris[] = {uri, nullptr};
        // The callback runs after this method has returned, so it owns a heap copy of the folder
        // (/data for /data/a.png) and deletes it on both branches.
        auto* folder = new std::filesystem::path(item.parent_path());
        // No answer within 3000 ms arrives as an error and so opens the folder.
        g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
                               +[](GObject* source, GAsyncResult* result, gpointer data) {
                                   auto* folder = static_cast<std::filesystem::path*>(data);
                                   GError* error = nullptr;
                                   GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                                   if (r) {
                                       g_variant_unref(r);
                                   } else {
                                       g_clear_error(&error);
                                       if (auto s = open_folder(*folder); !s.ok())
                                           log::warn(kOpenerLogTarget, "cannot show {}: {}", folder->string(), s.error());
                                   }
                                   delete folder;
                               },
                               folder);
        // The pending call keeps its own reference to the bus and the variant has copied the URI,
        // so both can go now.
        g_object_unref(bus);
        g_free(uri);
        return {};
    }

private:
    static Status open_folder(const std::filesystem::path& folder) {
        gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
        if (!uri) return err("cannot show " + folder.string());
        Status s = launch_uri(uri);
        // Freed only after the launch, which reads this buffer directly.
        g_free(uri);
        return s;
    }
};

}  // namespace

std::unique_ptr<OpenerBackend> make_gio_opener() { return std::make_unique<GioOpener>(); }

}  // namespace qwl::shell
