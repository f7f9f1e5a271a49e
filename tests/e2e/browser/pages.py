#!/usr/bin/env python3
"""A web server on loopback for the browser end-to-end test: every address
answers a small page titled with its host and path. Prints its port, then logs
each request as "GET <host><path>"."""
import http.server
import sys


class Pages(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        host = self.headers.get("Host", "").split(":")[0]
        print(f"GET {host}{self.path}", flush=True)
        body = f"<!doctype html><title>{host}{self.path}</title><h1>{host}</h1>".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
print(server.server_address[1], flush=True)
sys.stdout.flush()
server.serve_forever()
