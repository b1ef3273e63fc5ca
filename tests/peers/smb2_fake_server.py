#!/usr/bin/env python3
"""A scripted SMB2 server on loopback for the client's set-up: it answers NEGOTIATE, SESSION_SETUP and
TREE_CONNECT the way its options say, including the ways a broken or hostile server would, and writes
one JSON line per request it received (command, message id, flags, credit charge, the batch it came
in) to --log.

Every later request is answered as the compound it arrived in: CREATE with a file id, WRITE with the
count of bytes it took (all of them, or --write-count), anything else with a short success body,
unless --status gives a message's status by its index in the compound. With --hold-with the server
answers no later request finally: it sends interim or stray replies at an interval until the client
goes. --wrong-reply makes one set-up reply answer another request than the one it was sent for.
With --batch-idle the replies are held while more requests keep arriving and then go out together in
one frame (reversed with --reverse), so the client sees several compounds answered at once.

Prints the port it listens on, serves one connection, then exits."""
import argparse
import json
import os
import select
import socket
import struct
import sys

NEGOTIATE, SESSION_SETUP, TREE_CONNECT, CREATE, WRITE = 0, 1, 3, 5, 9
PENDING, MORE_PROCESSING = 0x00000103, 0xC0000016


def header(command, status, message_id, credits, flags=0x1, session_id=0x1234, tree_id=0, signature=b"\0" * 16):
    return (b"\xfeSMB" + struct.pack("<HHIHHIIQIIQ", 64, 0, status, command, credits, flags, 0, message_id, 0,
                                     tree_id, session_id) + signature)


def accept_one():
    """The one connection of a peer on a free loopback port, which it prints first."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    connection, _ = listener.accept()
    listener.close()
    return connection


def challenge_message():
    target_info = b"\x02\x00\x04\x00D\x00M\x00\x00\x00\x00\x00"
    body = (b"NTLMSSP\0" + struct.pack("<I", 2) + struct.pack("<HHI", 0, 0, 56) + struct.pack("<I", 0x20088215)
            + bytes(range(1, 9)) + b"\0" * 8 + struct.pack("<HHI", len(target_info), len(target_info), 56)
            + b"\0" * 8)
    return body + target_info


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--security-mode", type=lambda v: int(v, 0), default=0x1)
    parser.add_argument("--max-write", type=int, default=1 << 20)
    parser.add_argument("--credits", type=int, default=64)
    parser.add_argument("--interim", action="store_true", help="an interim reply before the NEGOTIATE reply")
    parser.add_argument("--pending-no-async", action="store_true")
    parser.add_argument("--one-step", action="store_true", help="accept the first SESSION_SETUP")
    parser.add_argument("--short", choices=["frame63", "negotiate", "challenge", "secbuf", "tree"])
    parser.add_argument("--tree-signature", choices=["forged", "missing"])
    parser.add_argument("--silent", action="store_true", help="read requests and never answer")
    parser.add_argument("--close", action="store_true", help="close after the first request")
    parser.add_argument("--batch-idle", type=float, default=0.0,
                        help="hold compound replies until no request came for this many seconds")
    parser.add_argument("--reverse", action="store_true", help="answer a batch's compounds last first")
    parser.add_argument("--reply-credits", type=int, help="credits on each compound reply (default --credits)")
    parser.add_argument("--status", action="append", default=[],
                        help="INDEX=STATUS: the status of the message at INDEX in every compound")
    parser.add_argument("--compound-interim", action="store_true",
                        help="an interim reply before each compound message's final reply")
    parser.add_argument("--dialect", type=lambda v: int(v, 0), default=0x0210)
    parser.add_argument("--create-reply-size", type=int, default=153, help="bytes of each CREATE reply")
    parser.add_argument("--stray", type=int, default=0,
                        help="before each batch, a reply for a message nobody sent with this many credits")
    parser.add_argument("--drop-at", type=int, default=0,
                        help="close the connection when the Nth compound after the set-up arrives, unanswered")
    parser.add_argument("--write-count", type=int, default=-1,
                        help="each WRITE reply confirms at most this many bytes (default: all it carried)")
    parser.add_argument("--write-over", action="store_true", help="each WRITE reply confirms one byte more")
    parser.add_argument("--write-reply", choices=["full", "bare"], default="full",
                        help="bare: a WRITE reply of 4 body bytes, without its count")
    parser.add_argument("--hold-with", choices=["interim", "stray"],
                        help="never answer a request after the set-up finally; send this kind of reply instead")
    parser.add_argument("--hold-interval", type=float, default=0.2)
    parser.add_argument("--wrong-reply", choices=["negotiate:id", "session:id", "session:command", "tree:id",
                                                  "tree:command", "interim:id"],
                        help="WHICH:FIELD: that set-up reply carries another message id or command")
    args = parser.parse_args()

    connection = accept_one()
    log = open(args.log, "w")

    def read_exact(count):
        data = b""
        while len(data) < count:
            chunk = connection.recv(count - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def send(message):
        connection.sendall(struct.pack(">I", len(message)) + message)

    statuses = {int(k): int(v, 0) for k, v in (item.split("=") for item in args.status)}
    reply_credits = args.credits if args.reply_credits is None else args.reply_credits
    held = []
    batch = [0]
    next_file = [1]

    def chain(messages):
        out = b""
        for index, message in enumerate(messages):
            if index + 1 < len(messages):
                message += b"\0" * (-len(message) % 8)
                message = message[:20] + struct.pack("<I", len(message)) + message[24:]
            out += message
        return out

    def answer_compound(request):
        replies = []
        offset = 0
        index = 0
        while True:
            _, _, _, _, command, _, _, next_command, message_id = struct.unpack_from("<4sHHIHHIIQ", request, offset)
            entry = {"command": command, "messageId": message_id,
                     "flags": struct.unpack_from("<I", request, offset + 16)[0],
                     "creditCharge": struct.unpack_from("<H", request, offset + 6)[0], "batch": batch[0]}
            if command == CREATE:
                name_offset, name_length = struct.unpack_from("<HH", request, offset + 64 + 44)
                name = request[offset + name_offset:offset + name_offset + name_length]
                entry["name"] = name.decode("utf-16-le", errors="surrogatepass")
            log.write(json.dumps(entry) + "\n")
            if args.compound_interim:
                send(header(command, PENDING, message_id, reply_credits, flags=0x3))
            status = statuses.get(index, 0)
            if command == WRITE and status == 0:
                (length,) = struct.unpack_from("<I", request, offset + 64 + 4)
                count = length if args.write_count < 0 else min(length, args.write_count)
                if args.write_over:
                    count = length + 1
                entry["length"] = length
                body = struct.pack("<HHIIHH", 17, 0, count, 0, 0, 0) + b"\0"
                if args.write_reply == "bare":
                    body = struct.pack("<HH", 4, 0)
            elif command == CREATE and status == 0:
                file_id = struct.pack("<QQ", next_file[0], 0)
                next_file[0] += 1
                body = struct.pack("<HBBI", 89, 0, 0, 2) + b"\0" * 56 + struct.pack("<II", 0x10, 0) + file_id + \
                    struct.pack("<II", 0, 0) + b"\0"
            else:
                body = struct.pack("<HH", 4 if status == 0 else 9, 0) + (b"" if status == 0 else b"\0" * 5)
            reply = header(command, status, message_id, reply_credits) + body
            if command == CREATE and status == 0:
                reply = reply[:args.create_reply_size]
            replies.append(reply)
            index += 1
            if next_command == 0:
                break
            offset += next_command
        log.flush()
        return replies

    def flush():
        if not held:
            return
        compounds = list(reversed(held)) if args.reverse else list(held)
        held.clear()
        if args.stray:
            send(header(CREATE, 0, 0xFFFFFFFF00, args.stray) + struct.pack("<HH", 4, 0))
        send(chain([message for compound in compounds for message in compound]))
        batch[0] += 1

    def message_ids(request):
        ids = []
        offset = 0
        while True:
            (command,) = struct.unpack_from("<H", request, offset + 12)
            (next_command, message_id) = struct.unpack_from("<IQ", request, offset + 20)
            ids.append((message_id, command))
            if next_command == 0:
                return ids
            offset += next_command

    def hold(request):
        # Replies at an interval, none of them final, for as long as the client stays.
        waiting = message_ids(request)
        log.write(json.dumps({"held": waiting}) + "\n")
        log.flush()
        while True:
            for message_id, command in waiting:
                if args.hold_with == "interim":
                    send(header(command, PENDING, message_id, 1, flags=0x3))
                else:
                    send(header(CREATE, 0, 0xFFFFFFFF00, 1) + struct.pack("<HH", 4, 0))
            if select.select([connection], [], [], args.hold_interval)[0]:
                length = struct.unpack(">I", read_exact(4))[0] & 0xFFFFFF
                waiting += message_ids(read_exact(length))

    def wrong(which, command, message_id):
        # The command and message id a set-up reply carries, as --wrong-reply would have them.
        if args.wrong_reply == which + ":id":
            return command, message_id + 1
        if args.wrong_reply == which + ":command":
            return (TREE_CONNECT if command != TREE_CONNECT else SESSION_SETUP), message_id
        return command, message_id

    setup_done = False
    compounds_seen = [0]
    try:
        while True:
            if setup_done and held and not select.select([connection], [], [], args.batch_idle)[0]:
                flush()
            length = struct.unpack(">I", read_exact(4))[0] & 0xFFFFFF
            request = read_exact(length)
            if setup_done and args.hold_with:
                hold(request)
                break
            if setup_done:
                compounds_seen[0] += 1
                if args.drop_at and compounds_seen[0] >= args.drop_at:
                    # The replies sent so far still arrive, then the end of the stream: what was sent
                    # after is read and dropped, so no reset discards them.
                    flush()
                    connection.shutdown(socket.SHUT_WR)
                    while connection.recv(65536):
                        pass
                    break
                replies = answer_compound(request)
                held.append(replies)
                if args.batch_idle <= 0:
                    flush()
                continue
            _, _, charge, _, command, _, flags, _, message_id = struct.unpack_from("<4sHHIHHIIQ", request)
            log.write(json.dumps({"command": command, "messageId": message_id, "flags": flags,
                                  "creditCharge": charge, "signed": request[48:64] != b"\0" * 16}) + "\n")
            log.flush()
            if args.close:
                break
            if args.silent:
                continue
            credits = args.credits
            if command == NEGOTIATE:
                if args.short == "frame63":
                    connection.sendall(b"\x00\x00\x00\x3f" + b"\0" * 63)
                    continue
                if args.interim or args.wrong_reply == "interim:id":
                    interim_id = message_id + 5 if args.wrong_reply == "interim:id" else message_id
                    send(header(NEGOTIATE, PENDING, interim_id, credits, flags=0x3))
                if args.pending_no_async:
                    send(header(NEGOTIATE, PENDING, message_id, credits))
                    continue
                body = struct.pack("<HHHH", 65, args.security_mode, args.dialect, 0) + b"\x11" * 16 + struct.pack(
                    "<IIII", 0, 1 << 20, 1 << 20, args.max_write) + b"\0" * 16 + struct.pack("<HHI", 128, 0, 0)
                if args.short == "negotiate":
                    body = body[:39]
                reply_command, reply_id = wrong("negotiate", NEGOTIATE, message_id)
                send(header(reply_command, 0, reply_id, credits, session_id=0) + body)
            elif command == SESSION_SETUP and message_id == 1 and not args.one_step:
                token = challenge_message()
                offset = 72
                length_field = len(token)
                if args.short == "secbuf":
                    length_field = len(token) + 100
                body = struct.pack("<HHHH", 9, 0, offset, length_field) + token
                if args.short == "challenge":
                    body = body[:6]
                reply_command, reply_id = wrong("session", SESSION_SETUP, message_id)
                send(header(reply_command, MORE_PROCESSING, reply_id, credits) + body)
            elif command == SESSION_SETUP:
                reply_command, reply_id = wrong("session", SESSION_SETUP, message_id)
                send(header(reply_command, 0, reply_id, credits) + struct.pack("<HHHH", 9, 0, 72, 0))
            elif command == TREE_CONNECT:
                signature = b"\0" * 16
                flags = 0x1
                if args.tree_signature == "forged":
                    signature = b"\x5a" * 16
                    flags |= 0x8
                body = struct.pack("<HBBIII", 16, 1, 0, 0, 0, 0x1F01FF)
                if args.short == "tree":
                    body = body[:8]
                reply_command, reply_id = wrong("tree", TREE_CONNECT, message_id)
                send(header(reply_command, 0, reply_id, credits, flags=flags, tree_id=7, signature=signature) + body)
                setup_done = True
    except (EOFError, OSError):
        pass
    finally:
        log.close()
        connection.close()


if __name__ == "__main__":
    sys.exit(main())
