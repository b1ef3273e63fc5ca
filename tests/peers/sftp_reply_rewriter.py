#!/usr/bin/env python3
"""A relay between an SFTP client (on standard input and output) and a real sftp-server that rewrites
some of the server's replies, for the tests of what the client does with hostile or broken answers.

Usage: sftp_reply_rewriter.py [--rename NAME NEW]... [--empty-data] -- SERVER [ARGS...]

--rename NAME NEW   every directory entry the server lists as NAME is listed as NEW instead (NEW may
                    hold "/" or be "..": the names a hostile server could send).
--empty-data        every DATA reply carries no bytes.
Requests pass unchanged.
"""
import os
import select
import signal
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sftp_relay import frames, write_all  # noqa: E402

NAME, DATA = 104, 103


def read_string(body, at):
    (n,) = struct.unpack(">I", body[at : at + 4])
    return body[at + 4 : at + 4 + n], at + 4 + n


def attrs_end(body, at):
    (flags,) = struct.unpack(">I", body[at : at + 4])
    at += 4
    if flags & 0x1:
        at += 8
    if flags & 0x2:
        at += 8
    if flags & 0x4:
        at += 4
    if flags & 0x8:
        at += 8
    if flags & 0x80000000:
        (count,) = struct.unpack(">I", body[at : at + 4])
        at += 4
        for _ in range(count):
            _, at = read_string(body, at)
            _, at = read_string(body, at)
    return at


def string(data):
    return struct.pack(">I", len(data)) + data


def rewrite(body, renames, empty_data):
    if body[0] == DATA and empty_data:
        return body[:5] + string(b"")
    if body[0] != NAME or not renames:
        return body
    (count,) = struct.unpack(">I", body[5:9])
    out = bytearray(body[:9])
    at = 9
    for _ in range(count):
        name, at = read_string(body, at)
        longname, at = read_string(body, at)
        end = attrs_end(body, at)
        out += string(renames.get(name, name)) + string(longname) + body[at:end]
        at = end
    return bytes(out)


def main():
    args = sys.argv[1:]
    renames, empty_data = {}, False
    while args and args[0] != "--":
        if args[0] == "--rename":
            renames[os.fsencode(args[1])] = os.fsencode(args[2])
            args = args[3:]
        elif args[0] == "--empty-data":
            empty_data = True
            args = args[1:]
        else:
            sys.exit("unknown option " + args[0])
    server = subprocess.Popen(args[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    to_server, from_server = server.stdin.fileno(), server.stdout.fileno()
    client_in, client_out = sys.stdin.fileno(), sys.stdout.fileno()
    pending = bytearray()
    try:
        while True:
            ready, _, _ = select.select([client_in, from_server], [], [])
            if client_in in ready:
                data = os.read(client_in, 65536)
                if not data:
                    break
                write_all(to_server, data)
            if from_server in ready:
                data = os.read(from_server, 262144)
                if not data:
                    break
                pending += data
                for frame in frames(pending):
                    body = rewrite(frame[4:], renames, empty_data)
                    write_all(client_out, struct.pack(">I", len(body)) + body)
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()


if __name__ == "__main__":
    main()
