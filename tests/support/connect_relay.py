#!/usr/bin/python3
"""An HTTP proxy on 127.0.0.1 that only relays CONNECT, and only to a stand-in:
the test program's web view uses it (--test-web-view-relay) so that its own
requests to the backend's hosts reach the stand-in backend on 127.0.0.1.

Run:
    connect_relay.py --port-file FILE --log FILE --to PORT --host NAME [--host NAME]...

"CONNECT NAME:443" for a named host is answered 200 and its bytes are relayed
both ways to 127.0.0.1:PORT (the TLS stays end to end between the web view
and the stand-in); any other request is answered 403 and closed, so nothing
leaves the machine. The port number is written to the port file once the
socket listens. The relay ends on SIGTERM, or when the process that started
it goes away.

Log lines (JSON), one per request: {"target": "NAME:443", "relayed": true}
when relayed, {"target": ..., "relayed": false} when refused; and, once a
relayed connection closed, {"target": ..., "closed": true, "up": BYTES,
"down": BYTES} with the bytes relayed each way.
"""
import argparse
import json
import os
import select
import signal
import socket
import sys
import threading
import time

HEAD_LIMIT = 16 * 1024
READ_SIZE = 64 * 1024

log_lock = threading.Lock()


def log(file, entry):
    with log_lock:
        file.write(json.dumps(entry) + "\n")
        file.flush()


def read_head(client):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = client.recv(4096)
        if not chunk or len(data) > HEAD_LIMIT:
            return None, b""
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), rest


def pump(client, upstream):
    """Relays both ways until either side closes; returns (up, down) bytes."""
    counts = {client: 0, upstream: 0}
    other = {client: upstream, upstream: client}
    sockets = [client, upstream]
    while True:
        readable, _, _ = select.select(sockets, [], [], 60)
        if not readable:
            break
        for source in readable:
            try:
                data = source.recv(READ_SIZE)
            except OSError:
                data = b""
            if not data:
                return counts[client], counts[upstream]
            other[source].sendall(data)
            counts[source] += len(data)
    return counts[client], counts[upstream]


def serve(client, hosts, port, log_file):
    with client:
        head, rest = read_head(client)
        if head is None:
            return
        parts = head.split("\r\n", 1)[0].split()
        target = parts[1] if len(parts) >= 2 else ""
        name, _, target_port = target.rpartition(":")
        if len(parts) < 2 or parts[0] != "CONNECT" or name not in hosts or target_port != "443":
            log(log_file, {"target": target, "relayed": False})
            client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        try:
            upstream = socket.create_connection(("127.0.0.1", port), timeout=10)
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        with upstream:
            upstream.settimeout(None)
            log(log_file, {"target": target, "relayed": True})
            client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if rest:
                upstream.sendall(rest)
            up, down = pump(client, upstream)
            log(log_file, {"target": target, "closed": True, "up": up + len(rest), "down": down})


def watch_parent(listener):
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    listener.close()
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--to", type=int, required=True, help="the stand-in's port on 127.0.0.1")
    parser.add_argument("--host", action="append", required=True, help="a host relayed to the stand-in")
    args = parser.parse_args()

    log_file = open(args.log, "a")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(32)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    threading.Thread(target=watch_parent, args=(listener,), daemon=True).start()
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as port_file:
        port_file.write(str(listener.getsockname()[1]))
    os.replace(temporary, args.port_file)

    hosts = set(args.host)
    while True:
        try:
            client, _ = listener.accept()
        except OSError:
            return 0
        threading.Thread(target=serve, args=(client, hosts, args.to, log_file), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
