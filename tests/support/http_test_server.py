#!/usr/bin/env python3
"""A small HTTP server for the HTTP transport tests, on two free ports of 127.0.0.1.

Prints "ports A B" once both listen, and ends when its standard input closes (so it
dies with the test that started it). Both ports serve the same paths:

  /echo            200, JSON: method, path, headers (list of [name, value] in order),
                   body (hexadecimal)
  /mirror          200, the request body as it came
  /cookies         200, sets sid=fresh (with attributes) and theme=dark
  /redirect?to=U   302 to the address U (percent-encoded in the query)
  /hang            answers only after a minute (for time limits)
  /picture.png     200, a 3 x 2 PNG picture
  anything else    404
"""
import http.server
import json
import struct
import sys
import threading
import time
import urllib.parse
import zlib


def png(width, height):
    """A plain grey PNG picture of the size."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\0" + b"\x80" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


PICTURE = png(3, 2)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # keep request details (cookies) out of the test log
        pass

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _handle(self):
        body = self._body()
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/echo":
            answer = {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.hex(),
            }
            self._answer(200, json.dumps(answer).encode(), [("Content-Type", "application/json")])
        elif url.path == "/mirror":
            self._answer(200, body, [("Content-Type", "application/octet-stream")])
        elif url.path == "/cookies":
            self._answer(200, b"ok", [
                ("Set-Cookie", "sid=fresh; Path=/; HttpOnly"),
                ("Set-Cookie", "theme=dark"),
            ])
        elif url.path == "/redirect":
            target = urllib.parse.parse_qs(url.query)["to"][0]
            self._answer(302, b"moved", [("Location", target)])
        elif url.path == "/picture.png":
            self._answer(200, PICTURE, [("Content-Type", "image/png")])
        elif url.path == "/hang":
            time.sleep(60)
            self._answer(200, b"late")
        else:
            self._answer(404, b"not found")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = _handle


def main():
    servers = [http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler) for _ in range(2)]
    for server in servers:
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ports", *(s.server_address[1] for s in servers), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
