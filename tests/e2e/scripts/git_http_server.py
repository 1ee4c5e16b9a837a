#!/usr/bin/env python3
"""A git server over HTTP for the tests: git http-backend behind a small server on 127.0.0.1 that
lets a request through only when its password is an access token the provider's introspection
calls live and granted the scope. Prints its port on the first line. The client's secret is the
first line of standard input, so that it never stands on a command line.

  git_http_server.py PROJECT_ROOT INTROSPECTION_URL CLIENT_ID SCOPE [MAX_REQUESTS]
"""
import base64
import http.server
import json
import os
import subprocess
import sys
import urllib.parse
import urllib.request

ROOT, INTROSPECTION, CLIENT_ID, SCOPE = sys.argv[1:5]
MAX_REQUESTS = int(sys.argv[5]) if len(sys.argv) > 5 else 200
CLIENT_SECRET = sys.stdin.readline().rstrip("\n")
TIME_LIMIT = 120


def live_token(header):
    if not header or not header.startswith("Basic "):
        return False
    try:
        _, _, password = base64.b64decode(header[6:]).decode().partition(":")
    except ValueError:
        return False
    body = urllib.parse.urlencode({"token": password}).encode()
    request = urllib.request.Request(INTROSPECTION, data=body, method="POST")
    secret = base64.b64encode(f"{CLIENT_ID}:{CLIENT_SECRET}".encode()).decode()
    request.add_header("Authorization", "Basic " + secret)
    request.add_header("Content-Type", "application/x-www-form-urlencoded")
    with urllib.request.urlopen(request, timeout=10) as answer:
        verdict = json.load(answer)
    return verdict.get("active") is True and SCOPE in verdict.get("scope", "").split()


class GitHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, format, *args):
        sys.stderr.write("git server: " + (format % args) + "\n")

    def refuse(self):
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="test git"')
        self.send_header("Content-Length", "0")
        self.end_headers()

    def serve(self):
        if not live_token(self.headers.get("Authorization")):
            self.log_message("refused %s", self.path)
            return self.refuse()
        path, _, query = self.path.partition("?")
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        environment = dict(os.environ, GIT_PROJECT_ROOT=ROOT, GIT_HTTP_EXPORT_ALL="1", PATH_INFO=path,
                           QUERY_STRING=query, REQUEST_METHOD=self.command, REMOTE_USER="tester",
                           CONTENT_TYPE=self.headers.get("Content-Type", ""), CONTENT_LENGTH=str(len(body)))
        output = subprocess.run(["git", "http-backend"], input=body, env=environment, capture_output=True,
                                timeout=60).stdout
        head, _, content = output.partition(b"\r\n\r\n")
        status = 200
        headers = []
        for line in head.decode().split("\r\n"):
            name, _, value = line.partition(":")
            if name.lower() == "status":
                status = int(value.strip().split()[0])
            elif name:
                headers.append((name, value.strip()))
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)

    do_GET = serve
    do_POST = serve


server = http.server.HTTPServer(("127.0.0.1", 0), GitHandler)
server.timeout = TIME_LIMIT
print(server.server_address[1], flush=True)
for _ in range(MAX_REQUESTS):
    server.handle_request()
