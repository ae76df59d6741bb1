#pragma once
// The base folders of a made-up user, Ana, with a French desktop: what the
// tests of the page's path scopes and write rule match paths against.

#include "config/capability_table.h"

namespace vantrel::testing {

inline config::BaseFolders ana_base_folders() {
    config::BaseFolders folders;
    folders.home = "/home/ana";
    folders.download = "/home/ana/Téléchargements";
    folders.document = "/home/ana/Documents";
    folders.desktop = "/home/ana/Bureau";
    folders.app_config = "/home/ana/.config/vantrel-desktop";
    folders.app_data = "/home/ana/.local/share/vantrel-desktop";
    folders.app_local_data = "/home/ana/.local/state/vantrel-desktop";
    folders.app_cache = "/home/ana/.cache/vantrel-desktop";
    folders.app_log = "/home/ana/.local/share/vantrel-desktop/logs";
    folders.temp = "/tmp";
    return folders;
}

}  // namespace vantrel::testing
