#!/usr/bin/env python3
"""A relay between an SFTP client (on standard input and output) and a real sftp-server, for the tests.

Usage: sftp_relay.py [OPTIONS] -- SERVER [ARGS...]

--drop-extension NAME   removes the extension pair NAME from the server's VERSION packet (sftp-server -P
                        refuses a request but still announces it; this makes the server look as if it
                        had never offered it).
--hang-up-after-realpaths N
                        keeps the REALPATH requests from the server and, once N have come, ends, taking
                        the server with it: the client sees its channel end with N requests out.
--halve-reads           cuts every DATA reply to its first half (rounded up): a server that always
                        answers short.
--empty-data            empties every DATA reply: a server that answers a read with nothing.
--entry-names MODE      rewrites the first entry (not "." or "..") of every READDIR reply: "slash" names
                        it "a/b", "empty" names it "", "twice" gives the next entry its name too.
--delay-replies SECONDS holds every reply after the VERSION packet that long.
--refuse-renames-from TEXT
                        answers every RENAME whose old path holds TEXT itself, with SSH_FX_FAILURE, and
                        never passes it on: a server that refuses to move certain items.
--hold-renames-from TEXT FILE
                        keeps every RENAME (and "posix-rename@openssh.com") whose old path holds TEXT
                        from the server, unanswered, and creates FILE when the first comes: a test waits
                        for FILE and ends the session while the client waits for the rename.
--hold-writes FILE      reads FILE again at every WRITE: when it holds "OFFSET SIGNAL", every WRITE at
                        OFFSET or beyond is kept from the server, unanswered, and SIGNAL is created when
                        the first is kept; the writes before OFFSET pass. A test cuts an upload at the
                        same place however fast the machine sends (an empty or missing FILE holds none).
                        A "copy-data" request counts as a WRITE at the offset it writes to.
--refusals FILE         reads FILE again at every OPEN, REMOVE and RMDIR: each of its lines "open TEXT" or
                        "remove TEXT" answers a request of that kind (RMDIR counts as a removal) whose path
                        holds TEXT with SSH_FX_PERMISSION_DENIED, and never passes it on: files the server
                        cannot read, write or remove, chosen by the test while it runs.
--refuse-realpath       answers every REALPATH with SSH_FX_PERMISSION_DENIED and never passes it on: a
                        server on which the home folder cannot be read.
--hold FILE             reads FILE again at every request: each of its lines "WHAT TYPE TEXT SIGNAL
                        [RELEASE]" holds the first request of type number TYPE whose first path holds
                        TEXT, and creates SIGNAL once it does. WHAT "request" keeps the request itself
                        from the server until RELEASE exists; "reply" passes it on and keeps the server's
                        reply to it from the client until RELEASE exists (for ever without RELEASE): a
                        request that happened on the server and whose answer never came. A test acts
                        between a request and its effect, or between the effect and its answer.
--log-requests FILE     appends the type number of every request after INIT to FILE, one a line, as it
                        arrives.
Everything else passes unchanged in both directions.
"""
import os
import select
import signal
import struct
import subprocess
import sys
import time

OPEN, WRITE, REMOVE, RMDIR, READDIR, DATA, NAME, REALPATH, RENAME, STATUS, EXTENDED = (
    3, 6, 13, 15, 12, 103, 104, 16, 18, 101, 200)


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


def framed(body):
    return struct.pack(">I", len(body)) + bytes(body)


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
    return framed(out)


def string_at(body, at):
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
            _, at = string_at(body, at)
            _, at = string_at(body, at)
    return at


def renamed_entries(frame, mode):
    body = frame[4:]
    (count,) = struct.unpack(">I", body[5:9])
    entries, at = [], 9
    for _ in range(count):
        name, at = string_at(body, at)
        longname, at = string_at(body, at)
        end = attrs_end(body, at)
        entries.append([name, longname, body[at:end]])
        at = end
    real = [i for i, entry in enumerate(entries) if entry[0] not in (b".", b"..")]
    if real:
        first = real[0]
        if mode == "slash":
            entries[first][0] = b"a/b"
        elif mode == "empty":
            entries[first][0] = b""
        elif mode == "twice" and len(real) > 1:
            entries[real[1]][0] = entries[first][0]
    out = bytearray(body[:9])
    for name, longname, attrs in entries:
        out += struct.pack(">I", len(name)) + name + struct.pack(">I", len(longname)) + longname + attrs
    return framed(out)


def changed_data(frame, keep):
    body = frame[4:]
    data, _ = string_at(body, 5)
    kept = data[: keep(len(data))]
    return framed(body[:5] + struct.pack(">I", len(kept)) + kept)


def renamed_from(frame):
    """The old path of a RENAME or "posix-rename@openssh.com" request; None for any other request."""
    body = frame[4:]
    if body[0] == RENAME:
        return string_at(body, 5)[0]
    if body[0] == EXTENDED:
        name, at = string_at(body, 5)
        if name == b"posix-rename@openssh.com":
            return string_at(body, at)[0]
    return None


def refused(refusals, kind, path):
    """Whether the refusals file, as it reads now, refuses a request of that kind on that path."""
    word = b"open" if kind == OPEN else b"remove"
    try:
        with open(refusals, "rb") as lines:
            for line in lines:
                verb, _, text = line.rstrip(b"\n").partition(b" ")
                if verb == word and text and text in path:
                    return True
    except FileNotFoundError:
        pass
    return False


def write_offset(frame):
    """The offset a WRITE or a "copy-data" request writes at; None for any other request."""
    body = frame[4:]
    if body[0] == WRITE:
        _, at = string_at(body, 5)
        return struct.unpack(">Q", body[at : at + 8])[0]
    if body[0] == EXTENDED:
        name, at = string_at(body, 5)
        if name == b"copy-data":
            _, at = string_at(body, at)
            _, at = string_at(body, at + 16)
            return struct.unpack(">Q", body[at : at + 8])[0]
    return None


def write_held(control, frame):
    """Whether the hold-writes file, as it reads now, keeps this WRITE (or copy-data) request from the
    server."""
    offset = write_offset(frame)
    if offset is None:
        return False
    try:
        with open(control, "rb") as text:
            words = text.read().split()
    except FileNotFoundError:
        return False
    if len(words) != 2:
        return False
    if offset < int(words[0]):
        return False
    open(words[1], "ab").close()
    return True


def hold_for(holds, used, frame):
    """The line of the hold file, as it reads now, that holds this request (its first match only), as
    (what, release), once the line's signal file is made; None when none does."""
    try:
        with open(holds, "rb") as lines:
            text = lines.read().splitlines()
    except FileNotFoundError:
        return None
    body = frame[4:]
    if len(body) < 9:
        return None
    for line in text:
        words = line.split()
        if len(words) not in (4, 5) or line in used or words[0] not in (b"request", b"reply"):
            continue
        if body[0] != int(words[1]):
            continue
        path, _ = string_at(body, 5)
        if words[2] not in path:
            continue
        used.add(line)
        open(words[3], "ab").close()
        release = words[4].decode() if len(words) == 5 else None
        return words[0].decode(), release
    return None


def released(release):
    return release is not None and os.path.exists(release)


def refusal(request, code):
    """The STATUS reply with `code` to a request, as the relay gives it in the server's place."""
    message = b"refused by the test relay"
    return framed(bytes([STATUS]) + request[5:9] + struct.pack(">II", code, len(message)) + message
                  + struct.pack(">I", 0))


class Outlet:
    """What waits to be written to one descriptor: both directions are written only when select says
    they can take more, so that a server writing a large reply while the client writes a large request
    never leaves the relay stuck in one write."""

    def __init__(self, fd):
        self.fd = fd
        self.pending = bytearray()
        os.set_blocking(fd, False)

    def put(self, data):
        self.pending += data

    def flush(self):
        try:
            written = os.write(self.fd, self.pending)
        except BlockingIOError:
            return
        del self.pending[:written]


def main():
    args = sys.argv[1:]
    dropped = set()
    hang_up_after = None
    halve = empty = False
    entry_names = None
    delay = 0.0
    request_log = None
    refused_from = None
    refuse_realpath = False
    held_from = held_signal = None
    refusals = None
    write_hold = None
    holds = None
    while args and args[0] != "--":
        option = args[0]
        if option == "--drop-extension":
            dropped.add(args[1])
            args = args[2:]
        elif option == "--hang-up-after-realpaths":
            hang_up_after = int(args[1])
            args = args[2:]
        elif option == "--halve-reads":
            halve = True
            args = args[1:]
        elif option == "--empty-data":
            empty = True
            args = args[1:]
        elif option == "--entry-names":
            entry_names = args[1]
            args = args[2:]
        elif option == "--delay-replies":
            delay = float(args[1])
            args = args[2:]
        elif option == "--refuse-renames-from":
            refused_from = args[1].encode()
            args = args[2:]
        elif option == "--hold-renames-from":
            held_from, held_signal = args[1].encode(), args[2]
            args = args[3:]
        elif option == "--refusals":
            refusals = args[1]
            args = args[2:]
        elif option == "--hold-writes":
            write_hold = args[1]
            args = args[2:]
        elif option == "--hold":
            holds = args[1]
            args = args[2:]
        elif option == "--refuse-realpath":
            refuse_realpath = True
            args = args[1:]
        elif option == "--log-requests":
            request_log = open(args[1], "a", buffering=1)
            args = args[2:]
        else:
            sys.exit("unknown option " + option)
    server = subprocess.Popen(args[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    to_server = server.stdin.fileno()
    from_server = server.stdout.fileno()
    client_in = sys.stdin.fileno()
    to_client, to_server_outlet = Outlet(sys.stdout.fileno()), Outlet(to_server)
    from_client_buffer, from_server_buffer = bytearray(), bytearray()
    version_seen = False
    init_seen = False
    realpaths = 0
    readdirs = set()
    held = []  # (due time, bytes) of replies held back
    holds_used = set()
    held_requests = []  # (release, frame) of requests kept from the server
    held_reply_ids = {}  # request id -> release, for the replies kept from the client
    held_replies = []  # (release, frame) of replies kept from the client
    try:
        while True:
            timeout = None
            if held:
                timeout = max(0.0, held[0][0] - time.monotonic())
            # A hold that ends when its release file appears is looked at a few times a second.
            for release, _ in held_requests + held_replies:
                if release is not None:
                    timeout = 0.05 if timeout is None else min(timeout, 0.05)
            for entry in [e for e in held_requests if released(e[0])]:
                held_requests.remove(entry)
                to_server_outlet.put(entry[1])
            for entry in [e for e in held_replies if released(e[0])]:
                held_replies.remove(entry)
                to_client.put(entry[1])
            outlets = [outlet for outlet in (to_client, to_server_outlet) if outlet.pending]
            ready, writable, _ = select.select([client_in, from_server], [o.fd for o in outlets], [], timeout)
            for outlet in outlets:
                if outlet.fd in writable:
                    outlet.flush()
            while held and held[0][0] <= time.monotonic():
                to_client.put(held.pop(0)[1])
            if client_in in ready:
                data = os.read(client_in, 65536)
                if not data:
                    break
                from_client_buffer += data
                for frame in frames(from_client_buffer):
                    kind = frame[4]
                    if not init_seen:
                        init_seen = True
                    else:
                        if request_log:
                            request_log.write("%d\n" % kind)
                        if kind == READDIR:
                            readdirs.add(frame[5:9])
                        if kind == REALPATH and hang_up_after is not None:
                            realpaths += 1
                            if realpaths >= hang_up_after:
                                return
                            continue
                        if kind == RENAME and refused_from is not None:
                            old, _ = string_at(frame[4:], 5)
                            if refused_from in old:
                                to_client.put(refusal(frame, 4))
                                continue
                        if held_from is not None:
                            old = renamed_from(frame)
                            if old is not None and held_from in old:
                                open(held_signal, "a").close()
                                continue
                        if write_hold and kind in (WRITE, EXTENDED) and write_held(write_hold, frame):
                            continue
                        if holds:
                            chosen = hold_for(holds, holds_used, frame)
                            if chosen and chosen[0] == "request":
                                held_requests.append((chosen[1], frame))
                                continue
                            if chosen:
                                held_reply_ids[frame[5:9]] = chosen[1]
                        if refusals and kind in (OPEN, REMOVE, RMDIR):
                            path, _ = string_at(frame[4:], 5)
                            if refused(refusals, kind, path):
                                to_client.put(refusal(frame, 3))
                                continue
                        if kind == REALPATH and refuse_realpath:
                            to_client.put(refusal(frame, 3))
                            continue
                    to_server_outlet.put(frame)
            if from_server in ready:
                data = os.read(from_server, 65536)
                if not data:
                    break
                from_server_buffer += data
                for frame in frames(from_server_buffer):
                    kind = frame[4]
                    if not version_seen:
                        version_seen = True
                        to_client.put(without_extensions(frame, dropped))
                        continue
                    if frame[5:9] in held_reply_ids:
                        held_replies.append((held_reply_ids.pop(frame[5:9]), frame))
                        continue
                    answers_readdir = frame[5:9] in readdirs
                    readdirs.discard(frame[5:9])
                    if kind == DATA and halve:
                        frame = changed_data(frame, lambda n: (n + 1) // 2)
                    elif kind == DATA and empty:
                        frame = changed_data(frame, lambda n: 0)
                    elif kind == NAME and answers_readdir and entry_names:
                        frame = renamed_entries(frame, entry_names)
                    if delay > 0:
                        held.append((time.monotonic() + delay, frame))
                    else:
                        to_client.put(frame)
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()


if __name__ == "__main__":
    main()
