/*
 * Answers the page's message and save commands with modal GTK dialogs. Arguments are checked
 * first, and a refused request is answered with an error before any dialog is shown. The reply
 * callback then moves into a heap record tied to the dialog's response signal, so the command
 * returns at once and the answer leaves from the signal handler. A message answers with a button's
 * text; a save answers with a path or null, after noting the outcome for the calling window in the
 * shared saved paths.
 */
#include "shell/plugins/dialog_plugin.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "commands/command_args.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using commands::Json;

constexpr std::string_view kSave = "plugin:dialog|save";
constexpr std::string_view kMessage = "plugin:dialog|message";

GtkWindow* parent_of(WindowRegistry& windows, const PluginCall& call) {
    WindowEntry* entry = windows.find(call.window_label);
    return entry ? entry->window : nullptr;
}

// A missing key, a value that is not text and a non-object all read as absent, so {title: 5} gives
// a dialog without a title instead of an error.
std::optional<std::string> optional_text(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// ---- message ---------------------------------------------------------------

struct MessageButton {
    std::string label;  // shown; a standard one is GTK's own, with its mnemonic
    bool mnemonic = false;
    GtkResponseType response;
    std::string answer;  // what the page gets
};

struct MessageButtons {
    // In the order shown: the cancelling one first, the affirmative one last.
    std::vector<MessageButton> buttons;
    // Answer for a response that matches no button, such as the window being closed.
    std::string when_closed;
};

// The label is looked up in GTK's own translations while the answer stays fixed, so the page reads
// "Cancel" whatever the language.
MessageButton standard(const char* gtk_label, GtkResponseType response, const char* answer) {
    return {g_dgettext("gtk30", gtk_label), true, response, answer};
}
MessageButton custom(std::string label, GtkResponseType response) {
    std::string answer = label;
    return {std::move(label), false, response, std::move(answer)};
}

// A single label may come bare or in a list of one, so "Fine" and ["Fine"] are equal for a count
// of 1; larger counts need a list of exactly that length.
std::expected<std::vector<std::string>, std::string> labels(const Json& value, std::size_t count) {
    if (count == 1 && value.is_string()) return std::vector<std::string>{value.get<std::string>()};
    if (!value.is_array() || value.size() != count)
        return std::unexpected("expected " + std::to_string(count) + " button labels");
    std::vector<std::string> texts;
    for (const auto& label : value) {
        if (!label.is_string()) return std::unexpected(std::string("a button label must be text"));
        texts.push_back(label.get<std::string>());
    }
    return texts;
}

// Gives a list that is never empty, with the first button's answer also used for closing.
// okButtonLabel counts only when buttons is missing or null.
std::expected<MessageButtons, std::string> message_buttons(const Json& args) {
    const auto invalid = [](std::string reason) {
        return std::unexpected(commands::invalid_args("buttons", kMessage, reason));
    };
    const auto buttons = args.find("buttons");
    if (buttons == args.end() || buttons->is_null()) {
        if (auto ok = optional_text(args, "okButtonLabel")) return MessageButtons{{custom(*ok, GTK_RESPONSE_OK)}, *ok};
        return MessageButtons{{standard("_OK", GTK_RESPONSE_OK, "Ok")}, "Ok"};
    }
    if (buttons->is_string()) {
        const std::string name = buttons->get<std::string>();
        if (name == "Ok") return MessageButtons{{standard("_OK", GTK_RESPONSE_OK, "Ok")}, "Ok"};
        if (name == "OkCancel")
            return MessageButtons{
                {standard("_Cancel", GTK_RESPONSE_CANCEL, "Cancel"), standard("_OK", GTK_RESPONSE_OK, "Ok")}, "Cancel"};
        if (name == "YesNo")
            return MessageButtons{{standard("_No", GTK_RESPONSE_NO, "No"), standard("_Yes", GTK_RESPONSE_YES, "Yes")},
                                  "No"};
        if (name == "YesNoCancel")
            return MessageButtons{{standard("_Cancel", GTK_RESPONSE_CANCEL, "Cancel"),
                                   standard("_No", GTK_RESPONSE_NO, "No"), standard("_Yes", GTK_RESPONSE_YES, "Yes")},
                                  "Cancel"};
        return invalid("unknown buttons `" + name + "`, expected Ok, OkCancel, YesNo or YesNoCancel");
    }
    if (buttons->is_object() && buttons->size() == 1) {
        const std::string& name = buttons->begin().key();
        const Json& value = buttons->begin().value();
        if (name == "OkCustom") {
            auto texts = labels(value, 1);
            if (!texts) return invalid(texts.error());
            return MessageButtons{{custom((*texts)[0], GTK_RESPONSE_OK)}, (*texts)[0]};
        }
        if (name == "OkCancelCustom") {
            auto texts = labels(value, 2);
            if (!texts) return invalid(texts.error());
            return MessageButtons{{custom((*texts)[1], GTK_RESPONSE_CANCEL), custom((*texts)[0], GTK_RESPONSE_OK)},
                                  (*texts)[1]};
        }
        if (name == "YesNoCancelCustom") {
            auto texts = labels(value, 3);
            if (!texts) return invalid(texts.error());
            // The page lists yes, no, cancel and the dialog shows the reverse: ["Save", "Discard",
            // "Back"] is laid out as Back, Discard, Save, and closing answers Back.
            return MessageButtons{{custom((*texts)[2], GTK_RESPONSE_CANCEL), custom((*texts)[1], GTK_RESPONSE_NO),
                                   custom((*texts)[0], GTK_RESPONSE_YES)},
                                  (*texts)[2]};
        }
    }
    return invalid("expected Ok, OkCancel, YesNo, YesNoCancel, {OkCustom}, {OkCancelCustom} or {YesNoCancelCustom}");
}

std::expected<GtkMessageType, std::string> message_type(const Json& args) {
    const auto kind = args.find("kind");
    if (kind == args.end() || kind->is_null()) return GTK_MESSAGE_INFO;
    if (kind->is_string()) {
        const std::string name = kind->get<std::string>();
        if (name == "info") return GTK_MESSAGE_INFO;
        if (name == "warning") return GTK_MESSAGE_WARNING;
        if (name == "error") return GTK_MESSAGE_ERROR;
    }
    return std::unexpected(commands::invalid_args("kind", kMessage, "expected info, warning or error"));
}

// What one open message dialog answers with; freed with the dialog.
struct PendingMessage {
    MessageButtons buttons;
    commands::ReplyFn reply;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingMessage*>(data);
    // An exception must not unwind through GTK's C signal code; catching it here also lets the
    // destroy below still run.
    try {
        // Starts from the closing answer and lets a matching button replace it. For YesNo,
        // GTK_RESPONSE_YES gives Yes, while GTK_RESPONSE_DELETE_EVENT matches neither button and
        // leaves No.
        std::string answer = pending->buttons.when_closed;
        for (const auto& button : pending->buttons.buttons) {
            if (button.response == response) answer = button.answer;
        }
        // The stored reply is emptied before it is called, so a second response on this dialog
        // would find nothing to call.
        if (pending->reply) std::exchange(pending->reply, nullptr)(std::move(answer));
    } catch (...) {
    }
    // Destroying the dialog drops its signal handler, whose notifier deletes pending; nothing may
    // use pending after this line.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_message(WindowRegistry& windows, const Json& args, const PluginCall& call, commands::ReplyFn reply) {
    if (!args.is_object())
        return reply(std::unexpected(commands::invalid_args("message", kMessage, "expected an object")));
    auto text = commands::read_arg<std::string>(kMessage, args, "message");
    if (!text) return reply(std::unexpected(text.error()));
    auto type = message_type(args);
    if (!type) return reply(std::unexpected(type.error()));
    auto buttons = message_buttons(args);
    if (!buttons) return reply(std::unexpected(buttons.error()));
    const std::optional<std::string> title = optional_text(args, "title");

    // With a title, the title is the dialog's headline and the message its
    // explanation below.
    GtkWindow* parent = parent_of(windows, call);
    // The text goes through "%s" because GTK takes a printf format here, and a title such as "100%
    // done" must not be read as one. GTK_BUTTONS_NONE leaves the buttons to the loop below.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), *type, GTK_BUTTONS_NONE,
        "%s", title ? title->c_str() : text->c_str());
    if (title) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text->c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
    }
    for (const auto& button : buttons->buttons) {
        GtkWidget* widget = gtk_dialog_add_button(GTK_DIALOG(dialog), button.label.c_str(), button.response);
        // gtk_dialog_add_button turns underline handling on; for a custom label it goes off again,
        // or "save_as" would lose its underscore.
        gtk_button_set_use_underline(GTK_BUTTON(widget), button.mnemonic);
    }
    // The last button is the affirmative one, so Enter confirms by default; back() relies on the
    // list not being empty.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons->buttons.back().response);

    // Moves the buttons and the reply out, so it has to follow the loop and the default response
    // above. The signal's closure owns the record from here and frees it through the notifier.
    auto* pending = new PendingMessage{std::move(*buttons), std::move(reply)};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_message_response), pending,
        [](gpointer data, GClosure*) { delete static_cast<PendingMessage*>(data); }, G_CONNECT_DEFAULT);
    gtk_widget_show(dialog);
}

// ---- save ------------------------------------------------------------------

bool is_folder(const fs::path& path) {
    auto status = platform::file_status(path);
    return status && status->is_folder;
}

// Where the dialog starts: the default path's folder and name; a name alone
// starts in the documents folder (else the home folder).
void apply_default_path(GtkFileChooser* chooser, const std::string& default_path) {
    const fs::path path(default_path);
    // Tested first, since an existing folder such as /data/reports would otherwise open /data with
    // reports as the file name.
    if (path.is_absolute() && is_folder(path)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    // For /data/out.csv the folder is /data and the name out.csv. A relative path such as
    // sub/out.csv loses its folder: the dialog starts in the documents folder and keeps only
    // out.csv.
    fs::path folder = path.is_absolute() ? path.parent_path() : fs::path();
    if (folder.empty() || !is_folder(folder)) {
        folder = platform::user_folder(platform::UserFolder::Documents)
                     .value_or(platform::user_folder(platform::UserFolder::Home).value_or(fs::path()));
    }
    if (!folder.empty() && is_folder(folder)) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

std::expected<void, std::string> add_filters(GtkFileChooser* chooser, const Json& options) {
    const auto filters = options.find("filters");
    if (filters == options.end() || filters->is_null()) return {};
    const auto invalid = [] {
        return std::unexpected(
            commands::invalid_args("options", kSave, "filters must be a list of {name: text, extensions: [text]}"));
    };
    if (!filters->is_array()) return invalid();
    for (const auto& entry : *filters) {
        const auto name = optional_text(entry, "name");
        const auto extensions = entry.is_object() ? entry.find("extensions") : entry.end();
        if (!name || extensions == entry.end() || !extensions->is_array()) return invalid();
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, name->c_str());
        for (const auto& extension : *extensions) {
            if (!extension.is_string()) {
                // The new filter holds a floating reference that no chooser has taken yet; sinking
                // it and then dropping it frees the filter.
                g_object_unref(g_object_ref_sink(filter));
                return invalid();
            }
            const std::string text = extension.get<std::string>();
            // "csv" becomes the pattern *.csv, while "*" stays * so that names without a dot match
            // too.
            gtk_file_filter_add_pattern(filter, text == "*" ? "*" : ("*." + text).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
    }
    return {};
}

struct PendingSave {
    std::shared_ptr<SavedPaths> saved_paths;
    std::string window_label;
    commands::ReplyFn reply;
};

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes ownership back from the signal's raw pointer, so the record is freed when the handler
    // ends and the handler may run only once per dialog.
    std::unique_ptr<PendingSave> pending(static_cast<PendingSave*>(data));
    try {
        gchar* chosen = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                                        : nullptr;
        if (chosen == nullptr) {
            pending->saved_paths->remember(pending->window_label, std::nullopt);
            pending->reply(nullptr);
        } else if (!g_utf8_validate(chosen, -1, nullptr)) {
            // File names are bytes on Linux, but the path must travel to the page as JSON text,
            // which is UTF-8.
            pending->saved_paths->remember(pending->window_label, std::nullopt);
            pending->reply(std::unexpected(std::string("the chosen file name is not valid UTF-8 text")));
        } else {
            const std::string path(chosen);
            // Recorded before the reply, so the choice is in place by the time the page learns the
            // path.
            pending->saved_paths->remember(pending->window_label, config::remember_saved_path(path));
            pending->reply(path);
        }
        g_free(chosen);
    } catch (...) {
    }
    g_object_unref(dialog);
}

void show_save(WindowRegistry& windows, const std::shared_ptr<SavedPaths>& saved_paths, const Json& args,
               const PluginCall& call, commands::ReplyFn reply) {
    // The framework's client sends {options: {...}}; the options alone are
    // taken too.
    const Json* options = &args;
    if (args.is_object()) {
        auto wrapped = args.find("options");
        if (wrapped != args.end() && !wrapped->is_null()) options = &*wrapped;
    }
    if (!options->is_object() && !options->is_null())
        return reply(std::unexpected(commands::invalid_args("options", kSave, "expected an object")));

    const std::optional<std::string> title = optional_text(*options, "title");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title ? title->c_str() : nullptr, parent_of(windows, call), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // Keeps the choice to local files, because on_save_response asks for a file name, which a
    // remote location may not have.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (options->is_object()) {
        if (auto it = options->find("canCreateDirectories"); it != options->end() && it->is_boolean())
            gtk_file_chooser_set_create_folders(chooser, it->get<bool>());
        if (auto filters = add_filters(chooser, *options); !filters) {
            g_object_unref(dialog);
            return reply(std::unexpected(filters.error()));
        }
    }
    // Without a default path the empty text still goes through, which selects the documents folder
    // and sets no name.
    apply_default_path(chooser, optional_text(*options, "defaultPath").value_or(""));

    auto* pending = new PendingSave{saved_paths, call.window_label, std::move(reply)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

// The handlers keep a plain reference to windows, so the registry has to outlive them; saved_paths
// is shared, and the save handler holds its own share.
void add_dialog_plugin(PluginCommands& plugins, WindowRegistry& windows, std::shared_ptr<SavedPaths> saved_paths) {
    plugins.add(std::string(kMessage), [&windows](const Json& args, const PluginCall& call, commands::ReplyFn reply) {
        show_message(windows, args, call, std::move(reply));
    });
    plugins.add(std::string(kSave), [&windows, saved_paths = std::move(saved_paths)](
                                        const Json& args, const PluginCall& call, commands::ReplyFn reply) {
        show_save(windows, saved_paths, args, call, std::move(reply));
    });
}

}  // namespace vantrel::shell
