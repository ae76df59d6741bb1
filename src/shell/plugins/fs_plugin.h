#pragma once
// "plugin:fs|write_file": writes the page's bytes ({path, data: [bytes],
// options}) as the whole content of a file, where the page may write (see
// config/page_write_rule.h): inside the program's own folders (a new file
// there is 0600), or to the path the window's last save dialog returned (a
// new file there gets the user's usual permissions, a replaced one keeps its
// own). The file is replaced atomically, off the GTK thread; no link is
// followed below the folder the write starts from. Refusals read
// "forbidden path: {}"; a failed write "could not write {}: {reason}".
// Options that ask for anything but a whole new content (append, createNew,
// create false) are refused.

#include <memory>

#include "config/capability_table.h"
#include "shell/bridge/plugin_commands.h"
#include "shell/plugins/saved_paths.h"

namespace vantrel::shell {

void add_fs_plugin(PluginCommands& plugins, std::shared_ptr<const SavedPaths> saved_paths,
                   config::BaseFolders folders = config::resolve_base_folders());

}  // namespace vantrel::shell
