// Native dialogs of the desktop host. Each is shown without a nested main
// loop: the answer arrives through the dialog's "response" signal, and the
// page's call is answered then.
#include <gtk/gtk.h>

#include "lib/panic.h"
#include "shell/desktop/gtk_guard.h"
#include "shell/desktop/desktop_host.h"
#include "util/log.h"

namespace qwl::shell {

namespace {

// Button labels are shown as written: GTK would read "_" as a mnemonic mark.
std::string literal_label(const std::string& text) {
    // Doubling the underscore makes GTK show one: "save_as" is passed on as "save__as".
    std::string out;
    for (char c : text) {
        if (c == '_') out.push_back('_');
        out.push_back(c);
    }
    return out;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            // The plain "*" also matches names without a dot, which "*.*" would miss.
            if (ext == "*") {
                gtk_file_filter_add_pattern(filter, "*");
                continue;
            }
            // Match the extension in any letter case.
            std::string pattern = "*.";
            // Filter patterns are case sensitive, so each ASCII letter becomes a two-letter set:
            // "mp3" gives "*.[mM][pP]3".
            for (char c : ext) {
                if (g_ascii_isalpha(c)) {
                    pattern.push_back('[');
                    pattern.push_back(g_ascii_tolower(c));
                    pattern.push_back(g_ascii_toupper(c));
                    pattern.push_back(']');
                } else {
                    pattern.push_back(c);
                }
            }
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        // The chooser takes over the new filter's floating reference, so there is no unref here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void set_default_path(GtkFileChooser* chooser, const std::optional<std::string>& path, bool saving) {
    // There are three cases: an existing folder is opened, a save path is split into folder and
    // suggested name, and an open path is selected as a file. Saving "/tmp/a.txt" starts in /tmp
    // with "a.txt" in the name field, even if no such file exists yet.
    if (!path || path->empty()) return;
    if (g_file_test(path->c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path->c_str());
    } else if (saving) {
        gchar* dir = g_path_get_dirname(path->c_str());
        gchar* base = g_path_get_basename(path->c_str());
        // For a bare name such as "a.txt" the directory part is ".", which does exist; the
        // absolute-path test keeps the process's working directory from being chosen in that case.
        if (g_path_is_absolute(path->c_str()) && g_file_test(dir, G_FILE_TEST_IS_DIR))
            gtk_file_chooser_set_current_folder(chooser, dir);
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(dir);
        g_free(base);
    } else {
        gtk_file_chooser_set_filename(chooser, path->c_str());
    }
}


// Lives on the heap from the call that opens the dialog until its response handler deletes it,
// because the opening function returns long before the person answers.
struct OpenPending {
    std::function<void(std::vector<std::string>)> done;
};

struct SavePending {
    std::function<void(std::optional<std::string>)> done;
};

// Holds copies of the labels because the options are passed by reference and may be gone when the
// response arrives.
struct MessagePending {
    std::function<void(std::string)> done;
    std::string ok, cancel;
};

// Each method builds a dialog, moves the callback into a pending struct, connects the response
// handler and shows the dialog without waiting. The handler translates the response, calls done
// and then frees the struct. The parent window is looked up by label on each call.
class GtkDialogs : public DialogBackend {
public:
    explicit GtkDialogs(std::function<GtkWindow*(const std::string&)> parent_of) : parent_of_(std::move(parent_of)) {}

    void open(const OpenDialogOptions& o, const std::string& parent,
              std::function<void(std::vector<std::string>)> done) override {
        GtkFileChooserAction action = o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        std::string title = o.title.value_or(o.directory ? "Choose a folder" : "Open");
        // These underscores are meant as mnemonics, unlike those in the page's own labels, which
        // go through literal_label.
        GtkFileChooserNative* d =
            gtk_file_chooser_native_new(title.c_str(), parent_of_(parent), action, "_Open", "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
        gtk_file_chooser_set_select_multiple(chooser, o.multiple);
        // Limits the choice to local files, since the answer is given as file system paths.
        gtk_file_chooser_set_local_only(chooser, TRUE);
        set_default_path(chooser, o.default_path, false);
        // File patterns have no use when a folder is being chosen.
        if (!o.directory) add_filters(chooser, o.filters);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
        auto* pending = new OpenPending{std::move(done)};
        // A GTK signal takes a plain C function pointer, so the lambda captures nothing (the "+"
        // forces the conversion) and gets its state through the data argument.
        g_signal_connect(d, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                             auto* p = static_cast<OpenPending*>(data);
                             guarded("dialog", [&] {
                                 std::vector<std::string> picked;
                                 // Cancelling or closing the dialog skips this block, and done
                                 // receives an empty list.
                                 if (response == GTK_RESPONSE_ACCEPT) {
                                     GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                                     for (GSList* n = names; n; n = n->next) picked.emplace_back(static_cast<char*>(n->data));
                                     // Both the list and the strings in it belong to the caller,
                                     // and picked already holds copies.
                                     g_slist_free_full(names, g_free);
                                 }
                                 p->done(std::move(picked));
                             });
                             // Must come after the call above, since the callback is stored inside
                             // the struct.
                             delete p;
                             // Gives up the reference from gtk_file_chooser_native_new. A native
                             // dialog is no widget that a toplevel list keeps alive, so this code
                             // has to hold that reference until the response.
                             g_object_unref(dialog);
                         }),
                         pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
    }

    void save(const SaveDialogOptions& o, const std::string& parent,
              std::function<void(std::optional<std::string>)> done) override {
        std::string title = o.title.value_or("Save");
        GtkFileChooserNative* d = gtk_file_chooser_native_new(title.c_str(), parent_of_(parent),
                                                              GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
        // GTK asks before an existing file is accepted, so the path handed to done has already
        // been confirmed.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        set_default_path(chooser, o.default_path, true);
        add_filters(chooser, o.filters);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
        auto* pending = new SavePending{std::move(done)};
        g_signal_connect(d, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                             auto* p = static_cast<SavePending*>(data);
                             guarded("dialog", [&] {
                                 std::optional<std::string> picked;
                                 if (response == GTK_RESPONSE_ACCEPT) {
                                     gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                                     // The name can be null when the choice has no local path;
                                     // picked then stays empty, just as after a cancel.
                                     if (name) picked = std::string(name);
                                     g_free(name);
                                 }
                                 p->done(std::move(picked));
                             });
                             delete p;
                             g_object_unref(dialog);
                         }),
                         pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
    }

    void message(const MessageDialogOptions& o, const std::string& parent,
                 std::function<void(std::string)> done) override {
        // The kind decides first: an error or a warning keeps its icon even with a cancel button.
        // For other kinds a cancel label makes it a question, and a single button makes it plain
        // information.
        GtkMessageType type = o.kind == "error" ? GTK_MESSAGE_ERROR : o.kind == "warning" ? GTK_MESSAGE_WARNING
                              : o.cancel_label                    ? GTK_MESSAGE_QUESTION
                                                                  : GTK_MESSAGE_INFO;
        GtkWindow* owner = parent_of_(parent);
        // The owner may be null, and then there is no parent to be destroyed with. The text goes
        // in through "%s" so that a percent sign in it is not read as a format. The stock buttons
        // are left out because the labelled ones are added below.
        GtkWidget* d = gtk_message_dialog_new(owner, owner ? GTK_DIALOG_DESTROY_WITH_PARENT : GtkDialogFlags(0), type,
                                              GTK_BUTTONS_NONE, "%s", o.title ? o.title->c_str() : o.message.c_str());
        // With a title, the title is the main text and the message goes beneath it; without one,
        // the message is already the main text.
        if (o.title) {
            gtk_window_set_title(GTK_WINDOW(d), o.title->c_str());
            gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", o.message.c_str());
        }
        gtk_window_set_modal(GTK_WINDOW(d), TRUE);
        if (o.cancel_label) gtk_dialog_add_button(GTK_DIALOG(d), literal_label(*o.cancel_label).c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(d), literal_label(o.ok_label).c_str(), GTK_RESPONSE_OK);
        // Makes Enter choose OK.
        gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
        // With no cancel label, closing the dialog answers with the OK label, the same rule
        // LoopbackDialogs follows.
        auto* pending = new MessagePending{std::move(done), o.ok_label, o.cancel_label.value_or(o.ok_label)};
        g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                             auto* p = static_cast<MessagePending*>(data);
                             // Closing the window or pressing Escape also arrives as a response
                             // other than OK, so it counts as cancel. The label is copied out
                             // before the struct is deleted.
                             std::string label = response == GTK_RESPONSE_OK ? p->ok : p->cancel;
                             // The dialog is taken down before done runs, so whatever the callback
                             // opens next does not appear behind a modal window. Destroying it
                             // also takes the place of the unref used for native choosers, because
                             // GTK owns toplevel widgets.
                             gtk_widget_destroy(GTK_WIDGET(dialog));
                             guarded("dialog", [&] { p->done(label); });
                             delete p;
                         }),
                         pending);
        gtk_widget_show_all(d);
    }

private:
    std::function<GtkWindow*(const std::string&)> parent_of_;
};

}  // namespace

std::unique_ptr<DialogBackend> make_gtk_dialogs(std::function<GtkWindow*(const std::string&)> parent_of) {
    return std::make_unique<GtkDialogs>(std::move(parent_of));
}

}  // namespace qwl::shell
