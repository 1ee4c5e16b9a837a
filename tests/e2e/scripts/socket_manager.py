#!/usr/bin/env python3
"""A service manager's socket activation for the tests, as systemd's user manager does it: this
process binds and listens on the socket itself, starts the server with it (LISTEN_FDS=1,
LISTEN_PID, descriptor 3) on the first connection, and lives on beside it; when the server has
ended, the next connection starts another. Prints "manager PID" once it listens and "server PID"
for each server it starts. Ends after SECONDS. With "keep" it never reaps a server that ended
(as a container's first process may not), which then stays a zombie and is never started again.

  socket_manager.py SOCKET_PATH SECONDS reap|keep SERVER_LOG SERVER_PROGRAM [ARGUMENT]...
"""
import os
import select
import socket
import sys
import time

PATH, SECONDS, REAP, SERVER_LOG = sys.argv[1], float(sys.argv[2]), sys.argv[3] == "reap", sys.argv[4]
COMMAND = sys.argv[5:]

os.makedirs(os.path.dirname(PATH), mode=0o700, exist_ok=True)
if os.path.exists(PATH):
    os.unlink(PATH)
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(PATH)
listener.listen(64)
print(f"manager {os.getpid()}", flush=True)


def start_server():
    child = os.fork()
    if child == 0:
        log = os.open(SERVER_LOG, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
        null = os.open(os.devnull, os.O_RDWR)
        os.dup2(null, 0)
        os.dup2(log, 1)
        os.dup2(log, 2)
        os.dup2(listener.fileno(), 3)
        os.set_inheritable(3, True)
        os.closerange(4, 256)
        os.environ["LISTEN_FDS"] = "1"
        os.environ["LISTEN_PID"] = str(os.getpid())
        os.execv(COMMAND[0], COMMAND)
    print(f"server {child}", flush=True)
    return child


deadline = time.monotonic() + SECONDS
server = 0
while time.monotonic() < deadline:
    ready, _, _ = select.select([listener] if server == 0 else [], [], [], 0.05)
    if server == 0 and listener in ready:
        server = start_server()
    elif server != 0 and REAP and os.waitpid(server, os.WNOHANG)[0] == server:
        server = 0
