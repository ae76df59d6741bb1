// The page's dialogs and file writes in real WebKitGTK windows: message
// dialogs of the kind and buttons asked for, answered with the button
// pressed; the save dialog's choice, the one path of the user's folders the
// page may then write to. The dialogs are answered through GTK itself, the
// way the user's press ends up. Runs under the desktop-session fixture.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/bridge/app_scheme.h"
#include "shell/gtk/web_window.h"
#include "shell/page_value.h"
#include "shell/plugins/dialog_plugin.h"
#include "shell/plugins/fs_plugin.h"
#include "shell/test_bridge.h"
#include "support/scratch_folder.h"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using test::wait_for_page_value;

// Gives an empty text until both the bridge object and the whole page are there, because the
// waiting helper takes an empty text as "not yet".
constexpr const char* kBridgeReady = "window.__VANTREL__ && document.readyState === 'complete' ? 'yes' : ''";

// Opens the window both tests drive. The scheme handler ignores the address and answers with one
// tiny page, and it is registered before the load that needs it. The window is returned only after
// the wait for the page's bridge, since the calls that follow use window.__VANTREL__ directly.
std::unique_ptr<WebWindow> open_main(PageBridge& bridge) {
    register_app_scheme([](std::string_view) {
        config::AssetResponse response;
        response.status = 200;
        response.content_type = "text/html";
        response.body = "<!doctype html><meta charset=\"utf-8\"><title>test</title><p>page</p>";
        return response;
    });
    auto window = std::make_unique<WebWindow>("main", bridge);
    window->load(std::string(kAppOrigin) + "/index.html");
    window->show();
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a window cannot do.
    EXPECT_EQ(wait_for_page_value(window->view(), kBridgeReady), "yes");
    return window;
}

// Starts invoke(command, args) in the page; the returned slot expression
// reads {ok: value} or {err: text} once the call has settled.
std::string start_invoke(WebKitWebView* view, const std::string& command, const std::string& args_js) {
    // Counts over the whole process, so each call gets a slot of its own (window.__dialogResult1,
    // then 2) and the result of an earlier call is never read as that of a later one.
    static int counter = 0;
    const std::string slot = "window.__dialogResult" + std::to_string(++counter);
    // The script ends in 'started', so this returns while the call is still pending; the test
    // needs that time to find and answer the dialog. An undefined result is turned into null
    // because JSON.stringify drops undefined members, and {ok: undefined} would arrive as {}. The
    // arguments are pasted in as JavaScript source, the command as a quoted string.
    wait_for_page_value(view, "window.__VANTREL__.core.invoke('" + command + "', " + args_js + ").then((v) => { " +
                                  slot + " = JSON.stringify({ok: v === undefined ? null : v}); }, (e) => { " + slot +
                                  " = JSON.stringify({err: String(e)}); }); 'started'");
    return slot;
}

// The slot is undefined until the call settles, which the expression turns into the empty text
// that means "wait on". After a timeout the test is marked as failed and a null Json comes back,
// which matches neither an ok nor an err reply.
Json settled(WebKitWebView* view, const std::string& slot) {
    const std::string text = wait_for_page_value(view, slot + " || ''");
    if (text.empty()) {
        ADD_FAILURE() << "the call of " << slot << " did not settle";
        return nullptr;
    }
    return Json::parse(text);
}

// Only for calls that need no press: it does not return before the call has settled, so nobody
// could answer a dialog opened by it.
Json invoke_and_wait(WebKitWebView* view, const std::string& command, const std::string& args_js) {
    return settled(view, start_invoke(view, command, args_js));
}

// A shown top-level window of `type`, if any.
GtkWindow* shown_toplevel(GType type) {
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = windows; item; item = item->next) {
        // Hidden windows are passed over, as GTK lists top-levels whether or not they are shown.
        // With several matches the last one in the list is returned.
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WINDOW(item->data);
    }
    // Only the list belongs to the caller; the windows in it stay GTK's.
    g_list_free(windows);
    return found;
}

// The same, waiting for it with the loop running.
GtkWindow* wait_for_toplevel(GType type) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (GtkWindow* found = shown_toplevel(type)) return found;
        // The iteration does not block, so the deadline is looked at even when no event comes. The
        // short sleep when nothing was dispatched keeps the loop from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return nullptr;
}

struct ButtonShown {
    std::string label;
    int response;
};

// Reads the buttons in the order the action area holds them, each with the response its press
// would send, so that both order and meaning can be compared.
std::vector<ButtonShown> buttons_of(GtkDialog* dialog) {
    std::vector<ButtonShown> shown;
    GtkWidget* area = gtk_dialog_get_action_area(dialog);
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* item = children; item; item = item->next) {
        if (!GTK_IS_BUTTON(item->data)) continue;
        shown.push_back({gtk_button_get_label(GTK_BUTTON(item->data)),
                         gtk_dialog_get_response_for_widget(dialog, GTK_WIDGET(item->data))});
    }
    g_list_free(children);
    return shown;
}

std::string text_property(gpointer object, const char* name) {
    gchar* value = nullptr;
    g_object_get(object, name, &value, nullptr);
    // The property read gives a copy that has to be freed, and null for an unset text, which
    // cannot be made into a std::string and becomes an empty one.
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

struct MessageCase {
    const char* args;
    GtkMessageType type;
    std::vector<int> responses;              // the buttons shown, in order
    std::vector<const char*> custom_labels;  // their labels, when the page gave them
    // A response, not an index into the buttons. GTK_RESPONSE_DELETE_EVENT stands for closing the
    // dialog without pressing any of them.
    int pressed;
    // What the page's call resolves to: a fixed word such as "Yes", or the page's own label when
    // it gave labels.
    const char* answer;
};

TEST(DialogPlugins, MessagesShowTheKindAndButtonsAskedForAndAnswerThePressedOne) {
    test::TestBridge bridge;
    auto window = open_main(bridge.bridge);
    // The page names the confirming button first, but it is shown last: ['Envoyer', 'Retour']
    // appears as Retour, Envoyer. Closing the dialog answers as its most negative button would:
    // "No" for YesNo, "Cancel" for OkCancel, and the third label, "Plus_tard", for the custom
    // trio.
    const std::vector<MessageCase> cases = {
        {"{ message: 'Enregistré.' }", GTK_MESSAGE_INFO, {GTK_RESPONSE_OK}, {}, GTK_RESPONSE_OK, "Ok"},
        {"{ message: 'Un enregistrement est en cours.', title: 'Êtes-vous sûr ?', kind: 'warning', buttons: 'YesNo' }",
         GTK_MESSAGE_WARNING,
         {GTK_RESPONSE_NO, GTK_RESPONSE_YES},
         {},
         GTK_RESPONSE_YES,
         "Yes"},
        {"{ message: 'm', kind: 'warning', buttons: 'YesNo' }",
         GTK_MESSAGE_WARNING,
         {GTK_RESPONSE_NO, GTK_RESPONSE_YES},
         {},
         GTK_RESPONSE_DELETE_EVENT,
         "No"},
        {"{ message: 'm', kind: 'error', buttons: 'OkCancel' }",
         GTK_MESSAGE_ERROR,
         {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK},
         {},
         GTK_RESPONSE_DELETE_EVENT,
         "Cancel"},
        {"{ message: 'm', kind: 'info', buttons: 'YesNoCancel' }",
         GTK_MESSAGE_INFO,
         {GTK_RESPONSE_CANCEL, GTK_RESPONSE_NO, GTK_RESPONSE_YES},
         {},
         GTK_RESPONSE_NO,
         "No"},
        {"{ message: 'm', buttons: { OkCancelCustom: ['Envoyer', 'Retour'] } }",
         GTK_MESSAGE_INFO,
         {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK},
         {"Retour", "Envoyer"},
         GTK_RESPONSE_OK,
         "Envoyer"},
        {"{ message: 'm', buttons: { YesNoCancelCustom: ['Garder', 'Jeter', 'Plus_tard'] } }",
         GTK_MESSAGE_INFO,
         {GTK_RESPONSE_CANCEL, GTK_RESPONSE_NO, GTK_RESPONSE_YES},
         {"Plus_tard", "Jeter", "Garder"},
         GTK_RESPONSE_DELETE_EVENT,
         "Plus_tard"},
        {"{ message: 'm', okButtonLabel: 'Compris' }",
         GTK_MESSAGE_INFO,
         {GTK_RESPONSE_OK},
         {"Compris"},
         GTK_RESPONSE_OK,
         "Compris"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.args);
        // Started without waiting for the result, because the call settles only after the press
        // further down.
        const std::string slot = start_invoke(window->view(), "plugin:dialog|message", c.args);
        GtkWindow* shown = wait_for_toplevel(GTK_TYPE_MESSAGE_DIALOG);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(gtk_window_get_transient_for(shown), window->window());
        EXPECT_TRUE(gtk_window_get_modal(shown));
        GtkMessageType type;
        g_object_get(shown, "message-type", &type, nullptr);
        EXPECT_EQ(type, c.type);
        const auto buttons = buttons_of(GTK_DIALOG(shown));
        // Fatal on a mismatch, since the loop below uses the same index for both lists.
        ASSERT_EQ(buttons.size(), c.responses.size());
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i].response, c.responses[i]) << i;
            // Rows without labels of their own leave the standard wording unchecked.
            if (!c.custom_labels.empty()) EXPECT_EQ(buttons[i].label, c.custom_labels[i]) << i;
        }
        gtk_dialog_response(GTK_DIALOG(shown), c.pressed);
        // The answer is awaited before the next case begins, so the cases ask for one dialog at a
        // time.
        EXPECT_EQ(settled(window->view(), slot), (Json{{"ok", c.answer}}));
    }

    // With a title, the title heads the dialog and the message explains.
    const std::string slot = start_invoke(window->view(), "plugin:dialog|message",
                                          "{ message: 'Le texte.', title: 'Le titre' }");
    GtkWindow* shown = wait_for_toplevel(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(text_property(shown, "text"), "Le titre");
    EXPECT_EQ(text_property(shown, "secondary-text"), "Le texte.");
    EXPECT_STREQ(gtk_window_get_title(shown), "Le titre");
    gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_OK);
    EXPECT_EQ(settled(window->view(), slot), (Json{{"ok", "Ok"}}));

    // Arguments that ask for no dialog this program shows open none.
    for (const char* args : {"{}", "{ message: 'm', kind: 'fatal' }", "{ message: 'm', buttons: 'Maybe' }",
                             "{ message: 'm', buttons: { OkCancelCustom: ['seul'] } }"}) {
        // Here waiting directly is fine, as each call is expected to fail without a dialog. The
        // four lack a message, name an unknown kind, name an unknown button set, and give one
        // label where two are needed.
        const Json reply = invoke_and_wait(window->view(), "plugin:dialog|message", args);
        EXPECT_TRUE(reply.contains("err")) << args << " " << reply;
    }
    EXPECT_EQ(shown_toplevel(GTK_TYPE_MESSAGE_DIALOG), nullptr);
}

// A file that cannot be opened reads as empty text, so comparing with a non-empty text also proves
// that the file is there.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the arguments as JavaScript source. Json's dump supplies the quotes and escapes, and the
// page encodes the text as UTF-8. Array.from makes a plain array of numbers, which JSON keeps as a
// list: "{}" is sent as [123,125].
std::string write_args(const fs::path& path, const std::string& text) {
    return "{ path: " + Json(path.string()).dump() + ", data: Array.from(new TextEncoder().encode(" +
           Json(text).dump() + ")) }";
}

// One story told in order, where each step builds on the files and the choice left by the one
// before: a path is chosen and written, other paths are refused, the folder is swapped for a link
// and put back, bad arguments are tried, and a cancelled dialog ends the permission.
TEST(DialogPlugins, TheSavedPathIsTheOnePlaceOutsideTheProgramsFoldersThePageWritesTo) {
    testing::ScratchFolder home;
    fs::create_directories(home / "Documents");
    fs::create_directories(home / "data/vantrel-desktop");
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything reads it.
    std::ofstream(home / ".bashrc") << "mine\n";
    config::BaseFolders folders;
    folders.home = home.path();
    folders.document = home / "Documents";
    folders.app_data = home / "data/vantrel-desktop";

    test::TestBridge bridge;
    // Shared by both plugins: the choice made in the save dialog has to reach the file writes
    // through this object. With one object each, the chosen path would be refused.
    auto saved_paths = std::make_shared<SavedPaths>();
    add_dialog_plugin(bridge.bridge.plugins(), bridge.bridge.windows(), saved_paths);
    add_fs_plugin(bridge.bridge.plugins(), saved_paths, folders);
    auto window = open_main(bridge.bridge);
    WebKitWebView* view = window->view();

    const std::string save_args = "{ options: { defaultPath: " + Json((home / "Documents/cr.md").string()).dump() +
                                  ", filters: [{ name: 'Document Markdown', extensions: ['md'] }] } }";
    std::string slot = start_invoke(view, "plugin:dialog|save", save_args);
    GtkWindow* shown = wait_for_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(shown, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(shown);
    EXPECT_EQ(gtk_window_get_transient_for(shown), window->window());
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "cr.md");
    g_free(name);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    // Fatal on a mismatch, because an empty GSList is a null pointer and the next line reads its
    // data.
    ASSERT_EQ(g_slist_length(filters), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Document Markdown");
    g_slist_free(filters);
    // The chooser loads its folder without waiting; the user answers once it shows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The folder can be null while the chooser is still loading, so it is checked before a path is
    // made from it. The text is a copy and is freed on each look.
    auto shows_documents = [&] {
        gchar* folder = gtk_file_chooser_get_current_folder(chooser);
        const bool shows = folder != nullptr && fs::path(folder) == home / "Documents";
        g_free(folder);
        return shows;
    };
    // The chooser loads only while the main loop runs, so the wait is spent in it, 20 ms at a
    // time.
    while (!shows_documents() && std::chrono::steady_clock::now() < deadline)
        test::run_main_loop_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(shows_documents());
    test::run_main_loop_for(std::chrono::milliseconds(200));
    // Differs from the proposed cr.md, so the answer below shows the name picked in the dialog and
    // not the default path handed back.
    gtk_file_chooser_set_current_name(chooser, "choisi.md");
    gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT);
    const fs::path chosen = home / "Documents/choisi.md";
    // Fatal, as the writes that follow depend on this choice having been taken.
    ASSERT_EQ(settled(view, slot), (Json{{"ok", chosen.string()}}));

    ::umask(022);
    EXPECT_EQ(invoke_and_wait(view, "plugin:fs|write_file", write_args(chosen, "# Réunion\n")),
              (Json{{"ok", nullptr}}));
    EXPECT_EQ(read_file(chosen), "# Réunion\n");
    struct stat status {};
    ASSERT_EQ(::stat(chosen.c_str(), &status), 0);
    // A new file's usual 0666 less the umask of 022 gives 0644, so a file of the user's gets
    // ordinary permissions. The mask 0777 drops the file type bits from the mode.
    EXPECT_EQ(status.st_mode & 0777, 0644u);

    // The program's folder is written owner-only.
    const fs::path own = home / "data/vantrel-desktop/state.json";
    // This path never went through a dialog; it is accepted for lying under app_data.
    EXPECT_EQ(invoke_and_wait(view, "plugin:fs|write_file", write_args(own, "{}")), (Json{{"ok", nullptr}}));
    ASSERT_EQ(::stat(own.c_str(), &status), 0);
    // The umask in force would have allowed 0644, so the narrower mode is the plugin's doing.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The bytes may also come as their Base64 text, as the page's bridge sends them.
    EXPECT_EQ(invoke_and_wait(view, "plugin:fs|write_file",
                              "{ path: " + Json(own.string()).dump() + ", data: 'eyJhIjoxfQ==' }"),
              (Json{{"ok", nullptr}}));
    // The earlier "{}" is gone: a write replaces the content and does not add to it.
    EXPECT_EQ(read_file(own), "{\"a\":1}");

    // Nothing else of the user's.
    for (const fs::path& other :
         {home / "Documents/autre.md", home / "data/vantrel-desktop/../../.bashrc", home / ".bashrc"}) {
        // The choice covers one file, not its folder, so a neighbour in Documents is refused. The
        // second path begins with the program's folder but climbs out through ".." to .bashrc, so
        // comparing beginnings alone would let it pass. The error repeats the path as the page
        // gave it.
        EXPECT_EQ(invoke_and_wait(view, "plugin:fs|write_file", write_args(other, "pwned")),
                  (Json{{"err", "forbidden path: " + other.string()}}));
    }

    // A link planted at the saved path's folder since the choice.
    fs::rename(home / "Documents", home / "Documents.moved");
    // Documents now leads to the home folder, so the chosen Documents/choisi.md resolves to
    // home/choisi.md, itself a link to .bashrc. The path text is still the one chosen, yet a write
    // that followed the links would land in .bashrc.
    fs::create_directory_symlink(home.path(), home / "Documents");
    fs::create_symlink(home / ".bashrc", home / "choisi.md");
    EXPECT_EQ(invoke_and_wait(view, "plugin:fs|write_file", write_args(chosen, "pwned")),
              (Json{{"err", "forbidden path: " + chosen.string()}}));
    EXPECT_EQ(read_file(home / ".bashrc"), "mine\n");
    // Removes the link and not the folder it points to. The real folder then takes its name back,
    // with the file written earlier still in it.
    fs::remove(home / "Documents");
    fs::rename(home / "Documents.moved", home / "Documents");

    // Bad arguments.
    for (const std::string args :
         {std::string("{ data: [1] }"), "{ path: " + Json(chosen.string()).dump() + " }",
          "{ path: " + Json(chosen.string()).dump() + ", data: [1, 256] }",
          "{ path: " + Json(chosen.string()).dump() + ", data: 'pas du base64' }",
          "{ path: " + Json(chosen.string()).dump() + ", data: [1], options: { append: true } }"}) {
        // In turn: no path, no data, a number above the byte limit of 255, text that is not
        // Base64, and an append option. Where a path is given it is the chosen one, so the
        // arguments are what is wrong and not the place.
        EXPECT_TRUE(invoke_and_wait(view, "plugin:fs|write_file", args).contains("err")) << args;
    }
    // The refused calls left the file whole: none emptied it or wrote the valid first byte of [1,
    // 256].
    EXPECT_EQ(read_file(chosen), "# Réunion\n");

    // A cancelled save answers null and takes the earlier choice back.
    slot = start_invoke(view, "plugin:dialog|save", "{ options: { defaultPath: 'x.md' } }");
    shown = wait_for_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(shown, nullptr);
    gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(settled(view, slot), (Json{{"ok", nullptr}}));
    // The same path was writable before the cancelled dialog, so the cancel itself withdrew it.
    EXPECT_EQ(invoke_and_wait(view, "plugin:fs|write_file", write_args(chosen, "again")),
              (Json{{"err", "forbidden path: " + chosen.string()}}));
    EXPECT_EQ(read_file(chosen), "# Réunion\n");
}

}  // namespace
}  // namespace vantrel::shell
