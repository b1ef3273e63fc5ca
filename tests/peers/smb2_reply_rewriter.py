#!/usr/bin/env python3
"""A relay on loopback between an SMB2 client and a real server (smbd) that rewrites the server's
replies the way a broken or hostile server would answer, or holds the client's requests the way a
slow network would, for the tests of what the client believes and what it leaves behind.
Requests pass unchanged; the server does all the work it is asked for.

Usage: smb2_reply_rewriter.py --server-port PORT --log FILE [options]

--write-count N      every successful WRITE reply confirms at most N bytes, though the server wrote all
--write-over KIND    every successful WRITE reply confirms more than was sent: one byte more (one) or
                     0xFFFFFFFF (max)
--write-reply bare   every successful WRITE reply is cut before its count (4 bytes of body)
--setup FIELD        the first SESSION_SETUP reply carries the next message id (id) or the command of
                     TREE_CONNECT (command)
--hold-writes KIND   a reply frame that holds a WRITE's reply is never passed on; instead, every
                     --interval seconds, each of its messages gets an interim reply (interim), or the
                     client gets a reply for a message it never sent (stray)
--hold-requests S    once the set-up is done, every request reaches the server S seconds after it
                     came, and still does when the client has gone meanwhile; the count of whole
                     request frames held so far is logged as it grows
--hold-connection N  with --hold-requests, only the requests of the Nth connection accepted are held;
                     the others pass at once. Given more than once, each --hold-connection takes the
                     --hold-requests given in the same place (or the only one): one connection held
                     for a second, another for 16
--silent-after N     connections after the first N are accepted and never answered
--silent-at WHEN     with --silent-after: from their acceptance (accept, the default), or once their set-up
                     is done (tree): every later request is dropped, never reaching the server
--keep-listening     relays new connections until it is ended, not only until the first has ended
                     (a client that connects again, as a Retry does, after its connections were lost)

Signatures are left as they are: a signed session sees every rewritten reply as forged.
Prints the port it listens on, then relays every connection it accepts, each on a thread of its own,
until the first one has ended and no other is still relayed; each rewrite is a JSON line in FILE, and so
is the local port of each connection's own side towards the server (to find the server's process). A
client's end reaches the server once the requests held for it have, and the server's end then reaches
the client, so a client that waits for it knows the server has run everything it was sent.
"""
import argparse
import json
import os
import select
import socket
import struct
import sys
import threading
import time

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


def chained(parts):
    """Messages chained again after one of them changed its length: NextCommand of each but the last
    is its length padded to 8 bytes."""
    out = b""
    for index, part in enumerate(parts):
        if index + 1 < len(parts):
            part = part + b"\0" * (-len(part) % 8)
            part = part[:20] + struct.pack("<I", len(part)) + part[24:]
        else:
            part = part[:20] + struct.pack("<I", 0) + part[24:]
        out += part
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server-port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--write-count", type=int)
    parser.add_argument("--write-over", choices=["one", "max"])
    parser.add_argument("--write-reply", choices=["bare"])
    parser.add_argument("--setup", choices=["id", "command"])
    parser.add_argument("--hold-writes", choices=["interim", "stray"])
    parser.add_argument("--interval", type=float, default=0.2)
    parser.add_argument("--hold-requests", type=float, action="append")
    parser.add_argument("--hold-connection", type=int, action="append")
    parser.add_argument("--silent-after", type=int)
    parser.add_argument("--silent-at", choices=["accept", "tree"], default="accept")
    parser.add_argument("--keep-listening", action="store_true")
    args = parser.parse_args()
    # Seconds each connection's requests are held, by connection number (None: every connection).
    holds = {}
    if args.hold_requests:
        numbers = args.hold_connection or [None]
        seconds = args.hold_requests * len(numbers) if len(args.hold_requests) == 1 else args.hold_requests
        if len(seconds) != len(numbers):
            parser.error("one --hold-requests, or one for each --hold-connection")
        holds = dict(zip(numbers, seconds))

    log = open(args.log, "w")
    log_lock = threading.Lock()

    def note(entry):
        with log_lock:
            log.write(json.dumps(entry) + "\n")
            log.flush()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)

    def silent(client, number):
        note({"silent": number})
        try:
            while client.recv(65536):
                pass
        except OSError:
            pass
        client.close()

    def relay(client, number, muted=False):
        server = socket.create_connection(("127.0.0.1", args.server_port))
        for s in (client, server):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        note({"connection": number, "serverPort": server.getsockname()[1]})
        hold = holds.get(number, holds.get(None))
        holding = hold is not None
        held_stream = bytearray()  # what is held of the request stream, cut at whole frames
        held_frames = 0
        from_server = bytearray()
        setup_rewritten = False
        setup_done = False
        held = []  # (message id, command, session id) of replies never passed on
        last_hold = 0.0
        delayed = []  # (release time, bytes) of requests on their way to the server
        client_reading = True  # the client may still send
        client_gone = False  # the client can no longer be written to
        server_shut = False
        dropping = False

        def rewrite_write(frame, offset):
            """The WRITE reply at offset as the options would have it."""
            message_end = next((o for o in messages(frame) if o > offset), len(frame))
            message = bytearray(frame[offset:message_end])
            (message_id,) = struct.unpack_from("<Q", message, 24)
            if args.write_reply == "bare":
                note({"rewrote": "write-bare", "messageId": message_id, "connection": number})
                return bytes(message[:64]) + struct.pack("<HH", 4, 0)
            if len(message) < 72:
                return bytes(message)
            (count,) = struct.unpack_from("<I", message, 68)
            new = count
            if args.write_over == "one":
                new = count + 1
            elif args.write_over == "max":
                new = 0xFFFFFFFF
            elif args.write_count is not None:
                new = min(count, args.write_count)
            struct.pack_into("<I", message, 68, new)
            note({"rewrote": "write", "messageId": message_id, "count": count, "connection": number})
            return bytes(message)

        def rewrite(frame):
            """The frame to pass on, or None to hold it back."""
            nonlocal setup_rewritten, setup_done
            frame = bytearray(frame)
            parts = []
            offsets = list(messages(frame))
            for index, offset in enumerate(offsets):
                end = offsets[index + 1] if index + 1 < len(offsets) else len(frame)
                (status, command) = struct.unpack_from("<IH", frame, offset + 8)
                (flags,) = struct.unpack_from("<I", frame, offset + 16)
                (message_id,) = struct.unpack_from("<Q", frame, offset + 24)
                interim = status == PENDING and flags & 0x2
                if command == TREE_CONNECT and not interim:
                    setup_done = True
                if command == SESSION_SETUP and args.setup and not setup_rewritten and not interim:
                    setup_rewritten = True
                    if args.setup == "id":
                        struct.pack_into("<Q", frame, offset + 24, message_id + 1)
                    else:
                        struct.pack_into("<H", frame, offset + 12, TREE_CONNECT)
                    note({"rewrote": "setup", "messageId": message_id})
                if command == WRITE and status == 0 and args.hold_writes:
                    ids = []
                    for other in offsets:
                        (other_command,) = struct.unpack_from("<H", frame, other + 12)
                        (other_id, _, _, session_id) = struct.unpack_from("<QIIQ", frame, other + 24)
                        ids.append((other_id, other_command, session_id))
                    held.extend(ids)
                    note({"held": [i for i, _, _ in ids]})
                    return None
                if command == WRITE and status == 0 and (args.write_count is not None or args.write_over
                                                         or args.write_reply):
                    parts.append(rewrite_write(bytes(frame), offset))
                else:
                    parts.append(bytes(frame[offset:end]))
            return chained(parts) if args.write_reply else bytes(b"".join(parts))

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

        def release(now):
            while delayed and delayed[0][0] <= now:
                server.sendall(delayed.pop(0)[1])
                if not delayed:
                    note({"released": number})

        try:
            while True:
                waits = []
                if held:
                    waits.append(max(0.0, last_hold + args.interval - time.monotonic()))
                if delayed:
                    waits.append(max(0.0, delayed[0][0] - time.monotonic()))
                if not client_reading and not delayed and not server_shut:
                    # Everything the client sent has reached the server: its end follows, and the
                    # server's own end is passed on when it comes.
                    server.shutdown(socket.SHUT_WR)
                    server_shut = True
                sockets = [server] + ([client] if client_reading else [])
                ready, _, _ = select.select(sockets, [], [], min(waits) if waits else None)
                release(time.monotonic())
                if held and not client_gone and time.monotonic() >= last_hold + args.interval:
                    try:
                        client.sendall(hold_replies())
                    except OSError:
                        client_gone = True
                    last_hold = time.monotonic()
                if client_reading and client in ready:
                    try:
                        data = client.recv(1 << 20)
                    except OSError:
                        data = b""
                        client_gone = True
                    if not data:
                        client_reading = False
                        continue
                    if muted and setup_done:
                        if not dropping:
                            note({"dropping": number})
                            dropping = True
                    elif holding and setup_done:
                        if not delayed:
                            note({"holding": number})
                        delayed.append((time.monotonic() + hold, data))
                        held_stream += data
                        before = held_frames
                        while len(held_stream) >= 4:
                            length = struct.unpack(">I", held_stream[:4])[0] & 0xFFFFFF
                            if len(held_stream) < 4 + length:
                                break
                            del held_stream[:4 + length]
                            held_frames += 1
                        if held_frames > before:
                            note({"heldFrames": held_frames, "connection": number})
                    else:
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
                    if out and not client_gone:
                        try:
                            client.sendall(out)
                        except OSError:
                            client_gone = True
        except OSError:
            pass
        finally:
            client.close()
            server.close()

    threads = []
    number = 0
    try:
        while True:
            if (not args.keep_listening and threads and not threads[0].is_alive()
                    and not any(t.is_alive() for t in threads)):
                break
            if not select.select([listener], [], [], 0.1)[0]:
                continue
            client, _ = listener.accept()
            number += 1
            quiet = args.silent_after is not None and number > args.silent_after
            if quiet and args.silent_at == "accept":
                thread = threading.Thread(target=silent, args=(client, number), daemon=True)
            else:
                thread = threading.Thread(target=relay, args=(client, number, quiet), daemon=True)
            thread.start()
            threads.append(thread)
    finally:
        listener.close()
        log.close()


if __name__ == "__main__":
    sys.exit(main())
