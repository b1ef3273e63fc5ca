#!/usr/bin/env python3
"""A relay between an SFTP client (on standard input and output) and a real sftp-server, for the tests.

Usage: sftp_relay.py [--drop-extension NAME]... [--hang-up-after-realpaths N] -- SERVER [ARGS...]

--drop-extension NAME   removes the extension pair NAME from the server's VERSION packet (sftp-server -P
                        refuses a request but still announces it; this makes the server look as if it
                        had never offered it).
--hang-up-after-realpaths N
                        keeps the REALPATH requests from the server and, once N have come, ends, taking
                        the server with it: the client sees its channel end with N requests out.
Everything else passes unchanged in both directions.
"""
import os
import select
import signal
import struct
import subprocess
import sys


def frames(buffer):
    """Splits complete frames off the front of a bytearray; returns them."""
    out = []
    while len(buffer) >= 4:
        (length,) = struct.unpack(">I", buffer[:4])
        if len(buffer) < 4 + length:
            break
        out.append(bytes(buffer[: 4 + length]))
        del buffer[: 4 + length]
    return out


def without_extensions(frame, dropped):
    body = frame[4:]
    if not body or body[0] != 2:
        return frame
    out = bytearray(body[:5])
    at = 5
    while at < len(body):
        (n,) = struct.unpack(">I", body[at : at + 4])
        name = body[at + 4 : at + 4 + n]
        at += 4 + n
        (m,) = struct.unpack(">I", body[at : at + 4])
        value = body[at + 4 : at + 4 + m]
        at += 4 + m
        if name.decode("utf-8", "replace") not in dropped:
            out += struct.pack(">I", n) + name + struct.pack(">I", m) + value
    return struct.pack(">I", len(out)) + bytes(out)


def write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view) :]


def main():
    args = sys.argv[1:]
    dropped = set()
    hang_up_after = None
    while args and args[0] != "--":
        if args[0] == "--drop-extension":
            dropped.add(args[1])
            args = args[2:]
        elif args[0] == "--hang-up-after-realpaths":
            hang_up_after = int(args[1])
            args = args[2:]
        else:
            sys.exit("unknown option " + args[0])
    server = subprocess.Popen(args[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    to_server = server.stdin.fileno()
    from_server = server.stdout.fileno()
    client_in, client_out = sys.stdin.fileno(), sys.stdout.fileno()
    from_client_buffer, from_server_buffer = bytearray(), bytearray()
    version_seen = False
    realpaths = 0
    try:
        while True:
            ready, _, _ = select.select([client_in, from_server], [], [])
            if client_in in ready:
                data = os.read(client_in, 65536)
                if not data:
                    break
                if hang_up_after is None:
                    write_all(to_server, data)
                else:
                    from_client_buffer += data
                    for frame in frames(from_client_buffer):
                        if frame[4] != 16:
                            write_all(to_server, frame)
                            continue
                        realpaths += 1
                        if realpaths >= hang_up_after:
                            return
            if from_server in ready:
                data = os.read(from_server, 65536)
                if not data:
                    break
                if version_seen:
                    write_all(client_out, data)
                    continue
                from_server_buffer += data
                parts = frames(from_server_buffer)
                if parts:
                    version_seen = True
                    write_all(client_out, without_extensions(parts[0], dropped) + b"".join(parts[1:]))
                    write_all(client_out, bytes(from_server_buffer))
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()


if __name__ == "__main__":
    main()
