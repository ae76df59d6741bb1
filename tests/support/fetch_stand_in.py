#!/usr/bin/python3
"""A stand-in HTTPS server for the page's HTTP command and the guarded fetch.

It listens on 127.0.0.1 over TLS (the certificate a test made for a host name
of its own) and, for the test's control, over plain HTTP on a second port.

Run:
    fetch_stand_in.py --cert CERT --key KEY --port-file FILE --log FILE

The port file gets "TLS_PORT CONTROL_PORT" once both listen. The server ends
on SIGTERM, or when the process that started it goes away.

TLS routes:
    GET  /json                 -> 200 {"hello": "monde", "n": 1}
    POST /echo (any method)    -> 200 {"method", "body", "content_type"}
    GET  /headers              -> 200 {"headers": [[name, value], ...]}
    GET  /redirect?to=URL[&status=N]  -> N (302) with Location: URL
    GET  /big?bytes=N          -> 200 with N bytes, byte i being i % 251
    GET  /hold                 -> nothing until the control port is asked to
                                  /release, then 200 {"held": true}
    GET  /events[?count=N]     -> an event stream, chunked: "data: {i}\n\n"
                                  for i = 1, 2, ... each sent once the control
                                  port is asked to /release it; after N chunks
                                  it ends (without count: never)
Control routes (plain HTTP):
    POST /release              -> lets every open event stream send one chunk
    GET  /log                  -> the log lines so far

Log lines (JSON): {"event": "connection"} per TLS connection accepted,
{"event": "request", "method", "path", "headers"} per request, and
{"event": "closed", "path", "sent"} when a client leaves an event stream
before its end.
"""
import argparse
import json
import os
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

log_lock = threading.Lock()
log_lines = []
log_file = None
release = threading.Condition()
release_count = 0


def log(entry):
    line = json.dumps(entry)
    with log_lock:
        log_lines.append(line)
        log_file.write(line + "\n")
        log_file.flush()


class StandInHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply_json(self, status, value, extra=()):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        for name, text in extra:
            self.send_header(name, text)
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        log({"event": "request", "method": self.command, "path": self.path,
             "headers": [[k, v] for k, v in self.headers.items()]})
        body = self.read_body()
        if url.path == "/json":
            self.reply_json(200, {"hello": "monde", "n": 1})
        elif url.path == "/echo":
            self.reply_json(200, {"method": self.command, "body": body.decode("utf-8", "replace"),
                                  "content_type": self.headers.get("Content-Type")})
        elif url.path == "/headers":
            self.reply_json(200, {"headers": [[k, v] for k, v in self.headers.items()]})
        elif url.path == "/redirect":
            status = int(query.get("status", "302"))
            self.send_response(status)
            self.send_header("Location", query["to"])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/big":
            size = int(query["bytes"])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            pattern = bytes(i % 251 for i in range(251)) * 261  # 65511 bytes, a multiple of 251
            sent = 0
            while sent < size:
                piece = pattern[:min(len(pattern), size - sent)]
                self.wfile.write(piece)
                sent += len(piece)
        elif url.path == "/hold":
            try:
                self.wait_for_release()
            except ConnectionResetError:
                log({"event": "closed", "path": self.path, "sent": 0})
                self.close_connection = True
                return
            self.reply_json(200, {"held": True})
        elif url.path == "/status":
            self.reply_json(int(query["code"]), {"status": int(query["code"])})
        elif url.path == "/events":
            self.stream_events(int(query["count"]) if "count" in query else None)
        else:
            self.reply_json(404, {"detail": "Not Found"})

    def stream_events(self, count):
        global release_count
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()
        sent = 0
        with release:
            seen = release_count
        try:
            while count is None or sent < count:
                with release:
                    while release_count == seen:
                        release.wait(0.05)
                        if self.client_gone():
                            raise ConnectionResetError
                    seen += 1
                sent += 1
                data = f"data: {sent}\n\n".encode()
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (ConnectionError, ssl.SSLError, OSError):
            log({"event": "closed", "path": self.path, "sent": sent})
            self.close_connection = True

    def wait_for_release(self):
        with release:
            seen = release_count
            while release_count == seen:
                release.wait(0.05)
                if self.client_gone():
                    raise ConnectionResetError

    def client_gone(self):
        # Readable with nothing to read means the client closed its side.
        sock = self.connection
        try:
            sock.setblocking(False)
            try:
                data = sock.recv(1)
                return data == b""
            except ssl.SSLWantReadError:
                return False
            except BlockingIOError:
                return False
            except (ConnectionError, ssl.SSLError, OSError):
                return True
        finally:
            sock.setblocking(True)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), StandInHandler)
        self.context = context

    def get_request(self):
        sock, address = self.socket.accept()
        log({"event": "connection"})
        return self.context.wrap_socket(sock, server_side=True), address


class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, text):
        body = text.encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        global release_count
        if self.path == "/release":
            with release:
                release_count += 1
                release.notify_all()
        self.answer("ok")

    def do_GET(self):
        with log_lock:
            self.answer("\n".join(log_lines))


def main():
    global log_file
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    log_file = open(options.log, "a")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    tls = TlsServer(context)
    control = ThreadingHTTPServer(("127.0.0.1", 0), ControlHandler)
    control.daemon_threads = True
    for server in (tls, control):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    temporary = options.port_file + ".tmp"
    with open(temporary, "w") as out:
        out.write(f"{tls.server_address[1]} {control.server_address[1]}\n")
    os.rename(temporary, options.port_file)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    # Ends with the test that started it.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


if __name__ == "__main__":
    main()
