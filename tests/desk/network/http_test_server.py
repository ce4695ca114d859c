#!/usr/bin/env python3
"""A one-purpose HTTP(S) server for the desk program's tests.

usage: http_test_server.py PORT STATUS BODY_FILE RECORD_FILE [CERT KEY]

Answers every GET and POST with STATUS and the bytes of BODY_FILE (as JSON). STATUS 0
means accept the request and never answer. Each request's method, path and body are
appended to RECORD_FILE as one JSON line.
"""
import http.server
import json
import ssl
import sys
import time

port, status, body_file, record_file = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
cert = sys.argv[5] if len(sys.argv) > 6 else None
key = sys.argv[6] if len(sys.argv) > 6 else None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with open(record_file, "a") as out:
            out.write(json.dumps({"method": method, "path": self.path,
                                  "content_type": self.headers.get("Content-Type"),
                                  "body": body.decode("utf-8", "replace")}) + "\n")
        if status == 0:
            time.sleep(3600)
            return
        with open(body_file, "rb") as f:
            payload = f.read()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def do_GET(self):
        self.answer("GET")

    def do_POST(self):
        self.answer("POST")


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
server.daemon_threads = True
if cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
# Port 0: the system's choice, told through "<record file>.port" once the socket listens, so
# two tests running at once never pick the same port.
if port == 0:
    with open(record_file + ".port.tmp", "w") as told:
        told.write(str(server.server_address[1]))
    import os
    os.replace(record_file + ".port.tmp", record_file + ".port")
server.serve_forever()
