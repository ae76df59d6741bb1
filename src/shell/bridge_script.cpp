#include "shell/bridge_script.h"

#include "config/web_origins.h"

namespace vantrel::shell {
namespace {

// @ORIGIN@ and @SECRET@ are replaced by fixed texts of the program (the
// application origin, the launch's hexadecimal secret), never by anything
// from outside.
constexpr std::string_view kTemplate = R"js((() => {
  'use strict';
  // Only the application's own pages get the bridge and its secret.
  if (location.protocol + '//' + location.host !== '@ORIGIN@' || window !== window.top) return;
  const handler = window.webkit?.messageHandlers?.invoke;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const secret = '@SECRET@';

  // The message goes as JSON text: the native side reads the arguments'
  // members in the order the page wrote them.
  const invoke = (cmd, args = {}) =>
    post(stringify({ cmd, args, secret })).then(
      (text) => parse(text),
      (error) => { throw (error && error.message) || String(error); });

  const listeners = new Map();  // id → { event, handler }
  const unlisten = (event, id) => {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event, eventId: id });
  };
  const listen = async (event, handler) => {
    const id = await invoke('plugin:event|listen', { event });
    listeners.set(id, { event, handler });
    return () => unlisten(event, id);
  };
  const emit = (event, payload = null) => invoke('plugin:event|emit', { event, payload });

  const deliver = (event, payloadText) => {
    let payload;
    try { payload = parse(payloadText); } catch { return; }
    for (const [id, listener] of listeners) {
      if (listener.event !== event) continue;
      try { listener.handler({ event, id, payload }); } catch (error) { console.error(error); }
    }
  };

  const api = Object.freeze({
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen, unlisten, emit }),
  });
  Object.defineProperty(window, '__VANTREL__', { value: api });
  Object.defineProperty(window, '__vantrelDeliverEvent', { value: deliver });
})();)js";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string bridge_script(const BridgeSecret& secret) {
    std::string script(kTemplate);
    replace_all(script, "@ORIGIN@", config::kAppOrigin);
    replace_all(script, "@SECRET@", secret.text());
    return script;
}

}  // namespace vantrel::shell
