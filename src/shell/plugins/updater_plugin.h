#pragma once
// The updater plug-in: the page's self-update commands, each run on a worker
// thread of the plug-in (never on the GTK thread).
//
//   "plugin:updater|check" {timeout?} → null when the latest release is not
//       newer than this program, else {rid, currentVersion, version, date,
//       notes} (date and notes null when the release gives none)
//   "plugin:updater|download" {rid, onEvent: "__CHANNEL__:<id>", timeout?}
//       → null once the archive is downloaded and its signature checked; the
//       channel receives the JSON text of each progress event:
//       {"event":"Started","data":{"contentLength":N|null}},
//       {"event":"Progress","data":{"chunkLength":n}}, {"event":"Finished"}
//   "plugin:updater|install" {rid} → null once `current` names the new version
//   "plugin:updater|download_and_install" {rid, onEvent, timeout?}: both
//
// `timeout` is in milliseconds (30 minutes when absent).

#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "config/updater.h"
#include "shell/bridge/plugin_commands.h"
#include "shell/plugins/http_plugin.h"

namespace vantrel::shell {

// The program's updater from the configuration's "updater" settings (its
// "endpoints" and "pubkey"), reaching only the origins the page's HTTP
// command may reach (and a test build's stand-in host), installing into this
// user's data folder and downloading into the cache folder.
std::expected<std::shared_ptr<config::Updater>, std::string> make_program_updater(
    const nlohmann::ordered_json& updater_settings, const HttpPluginSettings& http);

void add_updater_plugin(PluginCommands& plugins, std::shared_ptr<config::Updater> updater, ChannelSender send);

}  // namespace vantrel::shell
