/*
 * Builds the script that gives the application's page its window.__VANTREL__ object, by filling
 * two placeholders in a template. In the page, invoke() posts the command, its arguments and the
 * secret as JSON text; the reply is JSON text, or the address of a file that is then fetched. In
 * the other direction the native side calls two delivery functions, which find the listeners by
 * event name and the channel by id. The page's http.fetch combines both: commands create, send and
 * cancel a request, and a channel brings the body.
 */
#include "shell/bridge/bridge_script.h"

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

  // Channels: the native side sends each message as Base64 text. Their ids
  // start at random, so that a reloaded page never takes up the ids of the
  // page before (whose transfers may still send).
  const channels = new Map();  // id text → Channel
  const seed = crypto.getRandomValues(new Uint32Array(2));
  let nextChannel = (seed[0] & 0xffff) * 2 ** 32 + seed[1] + 1;
  class Channel {
    #id = nextChannel++;
    onmessage = () => {};
    constructor() { channels.set(String(this.#id), this); }
    get id() { return this.#id; }
    close() { channels.delete(String(this.#id)); }
    toJSON() { return '__CHANNEL__:' + this.#id; }
  }
  // The engine's own decoder where it has one: a loop over the characters
  // took most of a long reply's time (a 2.3 MB list: 130 ms of 150 ms).
  const bytesOfBase64 = typeof Uint8Array.fromBase64 === 'function'
    ? (data) => Uint8Array.fromBase64(data)
    : (data) => {
      const text = atob(data);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      return bytes;
    };
  const deliverToChannel = (id, data) => {
    const channel = channels.get(id);
    if (!channel) return false;
    try { channel.onmessage(bytesOfBase64(data).buffer); } catch (error) { console.error(error); }
    return true;
  };

  // Bytes for the native side as Base64 text: one string crosses the bridge
  // and parses far faster than a list of numbers.
  const base64Of = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };

  // The page's requests to outside origins, made by the native side: the
  // body arrives on a channel, each chunk followed by a 0 byte, the end as
  // the one byte 1.
  const noBody = [101, 103, 204, 205, 304];
  const aborted = () => new DOMException('request cancelled', 'AbortError');
  const fetch = async (input, init = {}) => {
    const { maxRedirections, connectTimeout, ...options } = init || {};
    const signal = options.signal;
    const request = new Request(input, options);
    const buffer = await request.arrayBuffer();
    const data = buffer.byteLength !== 0 ? base64Of(new Uint8Array(buffer)) : null;
    // The caller's own headers first (a Request drops some of them), then
    // those the Request added.
    const given = new Headers(options.headers || {});
    const headers = Array.from(given.entries());
    for (const [name, value] of request.headers) if (!given.has(name)) headers.push([name, value]);
    if (signal?.aborted) throw aborted();
    const rid = await invoke('plugin:http|fetch', {
      clientConfig: { method: request.method, url: request.url, headers, data,
                      maxRedirections: maxRedirections ?? null, connectTimeout: connectTimeout ?? null },
    });
    let bodyRid = null;
    const abort = () => (bodyRid === null
      ? invoke('plugin:http|fetch_cancel', { rid })
      : invoke('plugin:http|fetch_cancel_body', { rid: bodyRid })).catch(() => {});
    if (signal?.aborted) { abort(); throw aborted(); }
    signal?.addEventListener('abort', abort);
    let head;
    try {
      head = await invoke('plugin:http|fetch_send', { rid });
    } catch (error) {
      if (signal?.aborted) throw aborted();
      throw error;
    }
    bodyRid = head.rid;
    if (signal?.aborted) { abort(); throw aborted(); }
    let body = null;
    if (noBody.includes(head.status)) {
      abort();
    } else {
      const channel = new Channel();
      body = new ReadableStream({
        start(controller) {
          channel.onmessage = (message) => {
            const bytes = new Uint8Array(message);
            if (bytes.length === 0) return;
            if (signal?.aborted) { channel.close(); controller.error(aborted()); return; }
            if (bytes[bytes.length - 1] === 1) { channel.close(); controller.close(); return; }
            controller.enqueue(bytes.slice(0, bytes.length - 1));
          };
          invoke('plugin:http|fetch_read_body', { rid: head.rid, streamChannel: channel }).catch((error) => {
            channel.close();
            try { controller.error(signal?.aborted ? aborted() : error); } catch {}
          });
        },
        cancel() { channel.close(); abort(); },
      });
    }
    const response = new Response(body, { status: head.status, statusText: head.statusText });
    Object.defineProperty(response, 'url', { value: head.url });
    Object.defineProperty(response, 'headers', { value: new Headers(head.headers) });
    return response;
  };

  const api = Object.freeze({
    core: Object.freeze({ invoke, Channel }),
    event: Object.freeze({ listen, unlisten, emit }),
    http: Object.freeze({ fetch }),
  });
  Object.defineProperty(window, '__VANTREL__', { value: api });
  Object.defineProperty(window, '__vantrelDeliverEvent', { value: deliver });
  Object.defineProperty(window, '__vantrelDeliverChannel', { value: deliverToChannel });
})();)js";

// Replaces in place every occurrence of `from`. It must not be empty: an empty text is found at
// every position, so the loop would never end. `to` must not point into `text`, whose storage can
// move while it grows.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// The native side depends on names fixed in the template. Events come in through
// __vantrelDeliverEvent(event, JSON text), and text that does not parse is dropped. Channel
// messages come in through __vantrelDeliverChannel(id, Base64 text), with the id as a string
// because the map's keys are strings; it returns false once the channel is closed. A Channel among
// the arguments is written as "__CHANNEL__:" and its id. Changing one of these means changing the
// native code that uses it.
std::string bridge_script(const BridgeSecret& secret) {
    // Each call fills a fresh copy, so the template keeps its placeholders for the next one. The
    // template is a raw string that ends at the first closing parenthesis followed by js and a
    // double quote, so the script must not contain that sequence.
    std::string script(kTemplate);
    replace_all(script, "@ORIGIN@", config::kAppOrigin);
    // Put between single quotes without escaping, as the origin is: a quote, a backslash or a line
    // break in it would break the script. The secret stays in a constant of the script's closure
    // and goes out with each invoke().
    replace_all(script, "@SECRET@", secret.text());
    // Channel ids in this text stay exact as JavaScript numbers: the seed gives at most 65535 *
    // 2^32 + (2^32 - 1) + 1 = 2^48 as the first one, far below the limit of 2^53. A body chunk for
    // http.fetch needs its extra last byte: "abc" arrives as four bytes ending in 0 and three are
    // passed on, while a message ending in 1 closes the stream and an empty one is ignored.
    return script;
}

}  // namespace vantrel::shell
