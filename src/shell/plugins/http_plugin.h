#pragma once
// The HTTP plug-in: the page's requests to outside origins, made by the
// program through the guarded fetch (each hop within the call's URL scope,
// never a loopback address).
//
//   "plugin:http|fetch" {clientConfig: {method, url, headers: [[name, value]],
//       data: [byte, ...] | null, maxRedirections, connectTimeout}} → rid
//   "plugin:http|fetch_send" {rid} → {status, statusText, url, headers, rid}
//       once the final reply's head is in (rid: the reply body's id)
//   "plugin:http|fetch_read_body" {rid, streamChannel: "__CHANNEL__:<id>"}:
//       each body chunk reaches the page's channel as it arrives, as its
//       bytes followed by a 0 byte; the end is the one byte 1; the call
//       answers null then, or rejects with the failure's text
//   "plugin:http|fetch_cancel" {rid}, "plugin:http|fetch_cancel_body" {rid}:
//       end the request or its body at once
//
// Each request runs on a thread of its own. Until the page asks for the
// body, up to kHeldBodyBytes of it are held, then the transfer waits. A page
// that no longer knows its channel (it was reloaded, its window closed)
// ends the transfer at its next chunk.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/guarded_fetch.h"
#include "shell/bridge/plugin_commands.h"
#include "shell/gtk/window_registry.h"

namespace vantrel::shell {

inline constexpr std::size_t kHeldBodyBytes = 8u << 20;

// Hands `bytes` to channel `channel_id` of the page of window `window_label`;
// `delivered(known)` then says, on the GTK thread, whether that page still
// had the channel. Called on the GTK thread.
using ChannelSender = std::function<void(const std::string& window_label, std::uint64_t channel_id,
                                         const std::string& bytes, std::function<void(bool known)> delivered)>;

// The real sender: the window's view, through the bridge's channel delivery.
ChannelSender page_channel_sender(WindowRegistry& windows);

struct HttpPluginSettings {
    std::string user_agent;  // when the page sets none
    // A test build's stand-in hosts (each allowed beside the scope, connected
    // to 127.0.0.1 and exempt from the loopback refusal on its port) and the
    // CA they are trusted with.
    std::vector<platform::FetchStandIn> stand_ins;
    std::optional<std::filesystem::path> ca_file;
};

// Fails with a text when the fetcher cannot be set up.
std::expected<void, std::string> add_http_plugin(PluginCommands& plugins, HttpPluginSettings settings,
                                                 ChannelSender send);

}  // namespace vantrel::shell
