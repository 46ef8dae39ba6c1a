#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 with a freshly made self-signed certificate, for the check that
the program verifies certificates.

The certificate names 127.0.0.1 (so only its issuer is wrong) and is made with the openssl
command in a temporary folder. Once the server answers (checked with a client that accepts any
certificate) it prints "port N". Then, one line per connection:
  "served METHOD PATH"  a request arrived over TLS and was answered 200;
  "refused REASON"      the TLS handshake failed (the client refused the certificate).
Ends when standard input closes.
"""

import http.server
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import urllib.request


def make_certificate(folder):
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        body = b'{"ok":true,"token":"t","key":"k","url":"https://127.0.0.1/x.png"}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        if self.path != "/self-check":
            report("served %s %s" % (self.command, self.path))

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = answer

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    def get_request(self):
        connection, address = self.socket.accept()
        try:
            return self.context.wrap_socket(connection, server_side=True), address
        except (ssl.SSLError, OSError) as problem:
            connection.close()
            report("refused %s" % (getattr(problem, "reason", None) or type(problem).__name__))
            raise


def main():
    with tempfile.TemporaryDirectory() as folder:
        cert, key = make_certificate(folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = Server(context)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        port = server.server_address[1]

        # The server itself works: a client that accepts any certificate gets an answer.
        unverified = ssl.create_default_context()
        unverified.check_hostname = False
        unverified.verify_mode = ssl.CERT_NONE
        with urllib.request.urlopen("https://127.0.0.1:%d/self-check" % port,
                                    context=unverified, timeout=10) as answer:
            answer.read()
        report("port %d" % port)

        sys.stdin.read()
        server.shutdown()


if __name__ == "__main__":
    main()
