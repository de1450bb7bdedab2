"""A real HTTPS server for the tests on 127.0.0.1, with or without client certificates.

    https_server.py --dir DIR --cert C --key K [--client-ca CA]

Listens on a free port and writes it to DIR/port once it accepts connections. With
--client-ca a client must present a certificate issued by that CA, or the handshake fails.
Every request is stored as DIR/requests/NNNN.json: method, path, headers, body (Base64) and
the client certificate's subject common name. The answer is the first file of
DIR/queue/ (NNNN.json, taken in name order and then deleted), else DIR/answer.json:
{"status": 200, "content_type": "...", "body_file": "...", "delay": seconds}. Every answer
closes its connection. Stops on SIGTERM.
"""

import argparse
import base64
import json
import os
import signal
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
COUNTER = [0]


def next_answer(folder):
    with LOCK:
        queue = os.path.join(folder, "queue")
        names = sorted(os.listdir(queue)) if os.path.isdir(queue) else []
        if names:
            path = os.path.join(queue, names[0])
            with open(path, encoding="utf-8") as f:
                answer = json.load(f)
            os.remove(path)
            return answer
        path = os.path.join(folder, "answer.json")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                return json.load(f)
    return {"status": 404, "content_type": "text/plain", "body_file": ""}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        subject = ""
        peer = self.connection.getpeercert()
        if peer:
            for rdn in peer.get("subject", ()):
                for key, value in rdn:
                    if key == "commonName":
                        subject = value
        with LOCK:
            COUNTER[0] += 1
            number = COUNTER[0]
        folder = os.path.join(self.server.folder, "requests")
        os.makedirs(folder, exist_ok=True)
        record = {"method": self.command, "path": self.path,
                  "headers": [[k, v] for k, v in self.headers.items()],
                  "body": base64.b64encode(body).decode(), "client": subject}
        temp = os.path.join(folder, "%04d.tmp" % number)
        with open(temp, "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.rename(temp, os.path.join(folder, "%04d.json" % number))

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.record(body)
        answer = next_answer(self.server.folder)
        time.sleep(float(answer.get("delay", 0)))
        content = b""
        if answer.get("body_file"):
            with open(answer["body_file"], "rb") as f:
                content = f.read()
        self.send_response(int(answer.get("status", 200)))
        self.send_header("Content-Type", answer.get("content_type", "text/plain"))
        self.send_header("Content-Length", str(len(content)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(content)
        self.close_connection = True

    do_GET = answer
    do_POST = answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--client-ca")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.client_ca:
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(args.client_ca)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = args.dir
    server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    with open(os.path.join(args.dir, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(os.path.join(args.dir, "port.tmp"), os.path.join(args.dir, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
