/*
 * Builds the script that gives a page its bridge to the native side, by filling the application
 * origin and the launch's secret into one JavaScript template. In the page, `invoke` posts the
 * command, its arguments and the secret as one JSON text; a text reply is parsed, and any other
 * reply is fetched as a file's bytes. Events travel the other way: `deliver` parses the payload
 * and calls the listeners whose event name matches, under the ids that the listen command
 * returned. The script takes hold of `fetch`, `JSON.parse` and `JSON.stringify` as it starts, so
 * it has to run before page code that might replace them.
 */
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

  const fetchNow = window.fetch.bind(window);
  const Bytes = Uint8Array;
  const readFailed = (why) => 'read failed: ' + why;

  // A file reply: the bytes, fetched from the address the native side gave,
  // land in one Uint8Array of the file's size as they stream in.
  const fetchFile = async (address) => {
    const response = await fetchNow(address, { cache: 'no-store' });
    if (!response.ok) throw readFailed(await response.text());
    const size = Number(response.headers.get('Content-Length'));
    if (!Number.isSafeInteger(size) || size < 0) throw readFailed('no size');
    const bytes = new Bytes(size);
    const reader = response.body.getReader();
    let filled = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (filled + value.length > size) {
        reader.cancel();
        throw readFailed('the file grew while it was read');
      }
      bytes.set(value, filled);
      filled += value.length;
    }
    if (filled !== size) throw readFailed('the file shrank while it was read');
    return bytes;
  };
  const textOf = (error) => (error && error.message) || String(error);

  // The message goes as JSON text: the native side reads the arguments'
  // members in the order the page wrote them. The reply is a value's JSON
  // text, or {file: address} for a file's bytes.
  const invoke = (cmd, args = {}) =>
    post(stringify({ cmd, args, secret })).then(
      (reply) => (typeof reply === 'string'
        ? parse(reply)
        : fetchFile(reply.file).catch((error) => { throw typeof error === 'string' ? error : readFailed(textOf(error)); })),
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

// Replaces each occurrence from left to right and resumes the search behind the inserted text, so
// a replacement that contains `from` is not replaced again: "a-a" with "a" made "aa" becomes
// "aa-aa" and the loop ends. `from` must not be empty, since an empty text is found at each
// position and the loop would never finish.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// The two texts land inside single-quoted JavaScript strings without any escaping, so neither may
// hold a quote, a backslash or a line break. The result carries the launch's secret in plain text.
std::string bridge_script(const BridgeSecret& secret) {
    std::string script(kTemplate);
    // The page compares this text with its protocol, two slashes and host, so the origin must have
    // exactly that form: a trailing slash would make the script return before it defines anything.
    replace_all(script, "@ORIGIN@", config::kAppOrigin);
    replace_all(script, "@SECRET@", secret.text());
    return script;
}

}  // namespace vantrel::shell
