#pragma once
// The dialog plug-in's commands the page uses, as GTK dialogs transient for
// the calling window, answered from their "response" signal (the GTK loop
// goes on meanwhile):
//
// - "plugin:dialog|save" ({options: {title, defaultPath, filters: [{name,
//   extensions}], canCreateDirectories}}): the chosen path, or null when the
//   user cancels. The choice becomes the one path outside the program's
//   folders the window's page may then write to (shell/plugins/saved_paths.h).
//   A default path without a folder starts in the documents folder.
// - "plugin:dialog|message" ({message, title, kind "info" | "warning" |
//   "error", buttons, okButtonLabel}): the button the user pressed. Buttons
//   are "Ok" (the default), "OkCancel", "YesNo", "YesNoCancel", or
//   {OkCustom: label}, {OkCancelCustom: [ok, cancel]}, {YesNoCancelCustom:
//   [yes, no, cancel]}; the answer is "Ok", "Cancel", "Yes" or "No", or the
//   label of a custom button. Closing the dialog answers its cancelling
//   button ("Cancel", else "No", else the only button).

#include <memory>

#include "shell/bridge/plugin_commands.h"
#include "shell/gtk/window_registry.h"
#include "shell/plugins/saved_paths.h"

namespace vantrel::shell {

void add_dialog_plugin(PluginCommands& plugins, WindowRegistry& windows, std::shared_ptr<SavedPaths> saved_paths);

}  // namespace vantrel::shell
