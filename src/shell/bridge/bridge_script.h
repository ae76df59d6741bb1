#pragma once
// The page's bridge: the one script injected into the top frame of every
// application page, before the page's own scripts. It gives the page
//   window.__VANTREL__.core.invoke(cmd, args): resolves with the command's
//     value, rejects with its plain text; a file reply (page_reply.h)
//     resolves with a Uint8Array of the file's bytes, fetched from the
//     application origin;
//   window.__VANTREL__.event.listen(event, handler) → a function that stops
//     listening, .unlisten(event, id), .emit(event, payload): the event
//     plug-in's "plugin:event|…" commands; handler receives {event, id, payload};
//   window.__VANTREL__.core.Channel: a channel the native side sends bytes
//     to (its onmessage receives an ArrayBuffer); it goes into a call's
//     arguments as "__CHANNEL__:<id>";
//   window.__VANTREL__.http.fetch(input, init): the standard fetch, made by
//     the native side through "plugin:http|…" (init may add
//     maxRedirections and connectTimeout).
// Each call is posted as the JSON text of {cmd, args, secret}, with the
// launch's secret. The native side delivers events by
// calling kDeliverEventFunction with the event's name and its payload's JSON
// text, which the bridge parses (JSON.parse keeps the members' order).

#include <string>
#include <string_view>

#include "shell/bridge/bridge_secret.h"

namespace vantrel::shell {

// The name of the script-message handler the bridge posts to.
inline constexpr const char* kInvokeHandlerName = "invoke";

// The body the native side runs in the top frame to deliver one event; its
// two string arguments are `name` and `payload`.
inline constexpr const char* kDeliverEventBody = "window.__vantrelDeliverEvent?.(name, payload);";

// The body the native side runs in the top frame to send bytes to a channel;
// its string arguments are `id` and `data` (the bytes in Base64). It returns
// whether the page still has that channel.
inline constexpr const char* kDeliverChannelBody = "return window.__vantrelDeliverChannel?.(id, data) === true;";

std::string bridge_script(const BridgeSecret& secret);

}  // namespace vantrel::shell
