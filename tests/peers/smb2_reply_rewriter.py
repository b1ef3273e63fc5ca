#!/usr/bin/env python3
"""A relay on loopback between an SMB2 client and a real server (smbd) that rewrites the server's
replies the way a broken or hostile server would answer, for the tests of what the client believes.
Requests pass unchanged; the server does all the work it is asked for.

Usage: smb2_reply_rewriter.py --server-port PORT --log FILE [options]

--write-count N      every successful WRITE reply confirms at most N bytes, though the server wrote all
--setup FIELD        the first SESSION_SETUP reply carries the next message id (id) or the command of
                     TREE_CONNECT (command)
--hold-writes KIND   a reply frame that holds a WRITE's reply is never passed on; instead, every
                     --interval seconds, each of its messages gets an interim reply (interim), or the
                     client gets a reply for a message it never sent (stray)

Signatures are left as they are: a signed session sees every rewritten reply as forged.
Prints the port it listens on, relays one connection, then exits; each rewrite is a JSON line in FILE.
"""
import argparse
import json
import os
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smb2_fake_server import accept_one  # noqa: E402

SESSION_SETUP, TREE_CONNECT, WRITE = 1, 3, 9
PENDING = 0x00000103


def messages(frame):
    """The offsets of the messages of one reply frame, walked by NextCommand."""
    offset = 0
    while offset + 64 <= len(frame):
        yield offset
        (next_command,) = struct.unpack_from("<I", frame, offset + 20)
        if next_command == 0:
            return
        offset += next_command


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server-port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--write-count", type=int)
    parser.add_argument("--setup", choices=["id", "command"])
    parser.add_argument("--hold-writes", choices=["interim", "stray"])
    parser.add_argument("--interval", type=float, default=0.2)
    args = parser.parse_args()

    client = accept_one()
    server = socket.create_connection(("127.0.0.1", args.server_port))
    for s in (client, server):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    log = open(args.log, "w")

    def note(entry):
        log.write(json.dumps(entry) + "\n")
        log.flush()

    from_server = bytearray()
    setup_rewritten = False
    held = []  # (message id, command, session id) of replies never passed on
    last_hold = 0.0

    def rewrite(frame):
        """The frame to pass on, or None to hold it back."""
        nonlocal setup_rewritten
        frame = bytearray(frame)
        for offset in messages(frame):
            (status, command) = struct.unpack_from("<IH", frame, offset + 8)
            (flags,) = struct.unpack_from("<I", frame, offset + 16)
            (message_id,) = struct.unpack_from("<Q", frame, offset + 24)
            interim = status == PENDING and flags & 0x2
            if command == SESSION_SETUP and args.setup and not setup_rewritten and not interim:
                setup_rewritten = True
                if args.setup == "id":
                    struct.pack_into("<Q", frame, offset + 24, message_id + 1)
                else:
                    struct.pack_into("<H", frame, offset + 12, TREE_CONNECT)
                note({"rewrote": "setup", "messageId": message_id})
            if command == WRITE and status == 0 and args.hold_writes:
                ids = []
                for other in messages(frame):
                    (other_command,) = struct.unpack_from("<H", frame, other + 12)
                    (other_id, _, _, session_id) = struct.unpack_from("<QIIQ", frame, other + 24)
                    ids.append((other_id, other_command, session_id))
                held.extend(ids)
                note({"held": [i for i, _, _ in ids]})
                return None
            if command == WRITE and status == 0 and args.write_count is not None and len(frame) >= offset + 72:
                (count,) = struct.unpack_from("<I", frame, offset + 68)
                struct.pack_into("<I", frame, offset + 68, min(count, args.write_count))
                note({"rewrote": "write", "messageId": message_id, "count": count})
        return bytes(frame)

    def hold_replies():
        out = b""
        for message_id, command, session_id in held:
            if args.hold_writes == "interim":
                reply_id, status, flags = message_id, PENDING, 0x3
            else:
                reply_id, status, flags = 0xFFFFFFFF00, 0, 0x1
            # An asynchronous header carries an async id where a synchronous one has its tree id.
            header = (b"\xfeSMB" + struct.pack("<HHIHHIIQQQ", 64, 0, status, command, 1, flags, 0, reply_id,
                                                   1, session_id) + b"\0" * 16)
            body = struct.pack("<HBBI", 9, 0, 0, 0) + b"\0"
            message = header + body
            out += struct.pack(">I", len(message)) + message
            if args.hold_writes == "stray":
                break
        return out

    try:
        while True:
            wait = None
            if held:
                wait = max(0.0, last_hold + args.interval - time.monotonic())
            ready, _, _ = select.select([client, server], [], [], wait)
            if held and time.monotonic() >= last_hold + args.interval:
                client.sendall(hold_replies())
                last_hold = time.monotonic()
            if client in ready:
                data = client.recv(1 << 20)
                if not data:
                    break
                server.sendall(data)
            if server in ready:
                data = server.recv(1 << 20)
                if not data:
                    break
                from_server += data
                out = b""
                while len(from_server) >= 4:
                    length = struct.unpack(">I", from_server[:4])[0] & 0xFFFFFF
                    if len(from_server) < 4 + length:
                        break
                    frame = bytes(from_server[4:4 + length])
                    del from_server[:4 + length]
                    passed = rewrite(frame)
                    if passed is not None:
                        out += struct.pack(">I", len(passed)) + passed
                if out:
                    client.sendall(out)
    except OSError:
        pass
    finally:
        log.close()
        client.close()
        server.close()


if __name__ == "__main__":
    sys.exit(main())
