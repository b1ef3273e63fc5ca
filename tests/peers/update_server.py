#!/usr/bin/python3
"""The updater's test peer: an HTTPS server on 127.0.0.1 that serves the files of one folder, with
behaviours chosen by the first path component. It prints "READY <port>" once it listens and appends one
JSON line per request (path and the headers the updater sends) to the request log.

  /files/NAME        the file, with an ETag, answering 304 to a matching If-None-Match
  /noetag/NAME       the file without an ETag
  /status/N          an empty answer with status N
  /redirect/REST     302 to /REST on this server
  /redirect-http/REST 302 to http://127.0.0.1:PORT/REST
  /oversized/NAME    the file, then bytes without end, announced as the file's length
  /announced/NAME    the file, announced 1 MiB longer than it is
  /stall/NAME        the first 1,000 bytes of the file, then nothing for a minute
  /throttled/NAME    the file in 16 KiB pieces, 50 ms apart

usage: update_server.py FOLDER CERT KEY REQUEST_LOG
"""
import hashlib
import http.server
import json
import os
import ssl
import sys
import time

folder, cert, key, request_log = sys.argv[1:5]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        with open(request_log, "a") as log:
            entry = {"path": self.path, "if-none-match": self.headers.get("If-None-Match"),
                     "user-agent": self.headers.get("User-Agent")}
            log.write(json.dumps(entry) + "\n")

    def content(self, name):
        path = os.path.join(folder, os.path.basename(name))
        with open(path, "rb") as f:
            return f.read()

    def head(self, status, length=None, extra=()):
        self.send_response(status)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()

    def do_GET(self):
        self.record()
        parts = self.path.lstrip("/").split("/", 1)
        kind, rest = parts[0], parts[1] if len(parts) > 1 else ""
        try:
            getattr(self, "serve_" + kind.replace("-", "_"))(rest)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        except (AttributeError, FileNotFoundError):
            self.head(404, 0)

    def serve_files(self, name):
        body = self.content(name)
        tag = '"' + hashlib.sha256(body).hexdigest()[:16] + '"'
        if self.headers.get("If-None-Match") == tag:
            self.head(304, None, [("ETag", tag)])
            return
        self.head(200, len(body), [("ETag", tag)])
        self.wfile.write(body)

    def serve_noetag(self, name):
        body = self.content(name)
        self.head(200, len(body))
        self.wfile.write(body)

    def serve_status(self, code):
        self.head(int(code), 0)

    def serve_redirect(self, rest):
        self.head(302, 0, [("Location", "/" + rest)])

    def serve_redirect_http(self, rest):
        self.head(302, 0, [("Location", "http://127.0.0.1:%d/%s" % (self.server.server_port, rest))])

    def serve_oversized(self, name):
        body = self.content(name)
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        filler = b"\0" * 65536
        while True:
            self.wfile.write(filler)

    def serve_announced(self, name):
        body = self.content(name)
        self.head(200, len(body) + 1024 * 1024)
        self.wfile.write(body)

    def serve_stall(self, name):
        body = self.content(name)
        self.head(200, len(body))
        self.wfile.write(body[:1000])
        self.wfile.flush()
        time.sleep(60)

    def serve_throttled(self, name):
        body = self.content(name)
        self.head(200, len(body))
        for start in range(0, len(body), 16384):
            self.wfile.write(body[start:start + 16384])
            self.wfile.flush()
            time.sleep(0.05)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("READY %d" % server.server_port, flush=True)
server.serve_forever()
