/*
 * Carries out the title bar's drag and maximise commands by finding the calling window in the
 * registry by its label and calling GTK on it. The registry is held by reference, so it must
 * outlive the registered commands.
 */
#include "shell/plugins/window_plugin.h"

namespace vantrel::shell {

void add_window_plugin(PluginCommands& plugins, WindowRegistry& windows) {
    plugins.add("plugin:window|start_dragging",
                [&windows](const commands::Json&, const PluginCall& call, commands::ReplyFn reply) {
                    WindowEntry* entry = windows.find(call.window_label);
                    if (!entry) return reply(std::unexpected(std::string(kNoWindowText)));
                    // GTK's move drag takes the button, root position and time of the press that
                    // began it, so without a recorded press the command is refused.
                    if (!entry->last_press) return reply(std::unexpected(std::string(kNoPressText)));
                    const ButtonPress& press = *entry->last_press;
                    gtk_window_begin_move_drag(entry->window, static_cast<gint>(press.button), press.root_x,
                                               press.root_y, press.time);
                    reply(nullptr);
                });
    plugins.add("plugin:window|internal_toggle_maximize",
                [&windows](const commands::Json&, const PluginCall& call, commands::ReplyFn reply) {
                    WindowEntry* entry = windows.find(call.window_label);
                    if (!entry) return reply(std::unexpected(std::string(kNoWindowText)));
                    // The window manager carries out the change later, so the reply does not
                    // confirm the new state.
                    if (gtk_window_is_maximized(entry->window)) gtk_window_unmaximize(entry->window);
                    else gtk_window_maximize(entry->window);
                    reply(nullptr);
                });
}

}  // namespace vantrel::shell
