#!/usr/bin/env python3
"""Prints the policies a running Chromium reports on chrome://policy, as JSON
({name: {"value": ..., "level": ..., "scope": ..., "source": ..., "error": ...}}),
read over the DevTools protocol of the browser started with
--remote-debugging-port=<port> on loopback.
    chrome-policy.py <port>
Standard library only: a minimal WebSocket client (text frames, client masking)."""
import base64
import json
import os
import socket
import struct
import sys
import time
import urllib.request


def page_socket_url(port):
    deadline = time.monotonic() + 30
    while True:
        try:
            direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))  # loopback, never a proxy
            with direct.open(f"http://127.0.0.1:{port}/json/list", timeout=5) as answer:
                for target in json.load(answer):
                    if target.get("type") == "page":
                        return target["webSocketDebuggerUrl"]
        except OSError:
            pass
        if time.monotonic() > deadline:
            raise SystemExit("no page to talk to")
        time.sleep(0.2)


class WebSocket:
    def __init__(self, url):
        rest = url.split("://", 1)[1]
        hostport, path = rest.split("/", 1)
        host, port = hostport.split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise SystemExit("the DevTools socket closed during the handshake")
            head += chunk
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise SystemExit(f"no WebSocket: {head!r}")

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise SystemExit("the DevTools socket closed")
            data += chunk
        return data

    def receive(self):
        message = b""
        while True:
            first, second = self.exact(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self.exact(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self.exact(8))[0]
            payload = self.exact(length)
            if first & 0x0F in (0x1, 0x0):
                message += payload
                if first & 0x80:
                    return message.decode()


# chrome://policy's own handler: asked to listen, it answers with every
# policy's value and status ("policies-updated": names, values).
EXPRESSION = """
import('chrome://resources/js/cr.js').then(cr => new Promise(resolve => {
  cr.addWebUiListener('policies-updated', (names, values) => resolve(JSON.stringify(values)));
  chrome.send('listenPoliciesUpdates');
}))
"""


def main():
    ws = WebSocket(page_socket_url(int(sys.argv[1])))
    ws.send(json.dumps({"id": 1, "method": "Page.navigate", "params": {"url": "chrome://policy"}}))
    deadline = time.monotonic() + 30
    ident = 1
    while True:
        ident += 1
        ws.send(json.dumps({"id": ident, "method": "Runtime.evaluate",
                            "params": {"expression": EXPRESSION, "awaitPromise": True, "returnByValue": True}}))
        while True:
            answer = json.loads(ws.receive())
            if answer.get("id") == ident:
                break
        value = answer.get("result", {}).get("result", {}).get("value")
        if isinstance(value, str):
            values = json.loads(value)
            groups = values.get("policyGroups") or values.get("policyValues") or {}
            policies = groups.get("chrome", {}).get("policies", {})
            print(json.dumps(policies))
            return
        if time.monotonic() > deadline:
            raise SystemExit(f"chrome://policy did not answer: {json.dumps(answer)[:500]}")
        time.sleep(0.3)


main()
