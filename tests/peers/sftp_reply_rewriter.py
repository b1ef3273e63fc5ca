#!/usr/bin/env python3
"""A relay between an SFTP client (on standard input and output) and a real sftp-server that renames
directory entries in the server's listings, for the tests of names a hostile server could send.

Usage: sftp_reply_rewriter.py [--rename NAME NEW]... -- SERVER [ARGS...]

--rename NAME NEW   every directory entry the server lists as NAME is listed as NEW instead (NEW may
                    hold "/" or be "..").
Requests and every other reply pass unchanged.
"""
import os
import select
import signal
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sftp_relay import NAME, Outlet, attrs_end, framed, frames, string_at  # noqa: E402


def renamed(frame, renames):
    body = frame[4:]
    if body[0] != NAME:
        return frame
    (count,) = struct.unpack(">I", body[5:9])
    out = bytearray(body[:9])
    at = 9
    for _ in range(count):
        name, at = string_at(body, at)
        longname, at = string_at(body, at)
        end = attrs_end(body, at)
        new = renames.get(name, name)
        out += struct.pack(">I", len(new)) + new + struct.pack(">I", len(longname)) + longname + body[at:end]
        at = end
    return framed(out)


def main():
    args = sys.argv[1:]
    renames = {}
    while args and args[0] != "--":
        if args[0] == "--rename":
            renames[os.fsencode(args[1])] = os.fsencode(args[2])
            args = args[3:]
        else:
            sys.exit("unknown option " + args[0])
    server = subprocess.Popen(args[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    to_server, to_client = Outlet(server.stdin.fileno()), Outlet(sys.stdout.fileno())
    from_server, client_in = server.stdout.fileno(), sys.stdin.fileno()
    pending = bytearray()
    try:
        while True:
            writers = [o.fd for o in (to_server, to_client) if o.pending]
            ready, writable, _ = select.select([client_in, from_server], writers, [])
            for outlet in (to_server, to_client):
                if outlet.fd in writable:
                    outlet.flush()
            if client_in in ready:
                data = os.read(client_in, 65536)
                if not data:
                    break
                to_server.put(data)
            if from_server in ready:
                data = os.read(from_server, 262144)
                if not data:
                    break
                pending += data
                for frame in frames(pending):
                    to_client.put(renamed(frame, renames))
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()


if __name__ == "__main__":
    main()
