#!/usr/bin/env python3
"""A hostile SFTP server for the tests: a real sftp-server behind it answers what the chosen misbehaviour
leaves alone, so that logins, opens, stats and writes work as usual.

Usage: hostile_sftp_server.py MODE -- SERVER [ARGS...]

MODE is one of
fat-listing      answers every READDIR itself with 100 entries whose longnames are 65,000 bytes each,
                 and never ends the listing.
long-data        appends 1,000 bytes of garbage to every DATA reply: more than the READ asked for.
silent-readdir   never answers a READDIR (the request is kept from the server).
silent-read-eof  never answers a READ at the end of a file: the server's STATUS reply to a READ is dropped.
"""
import os
import select
import signal
import struct
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sftp_relay import DATA, NAME, READDIR, STATUS, Outlet, framed, frames, string_at  # noqa: E402

READ = 5
MODES = ("fat-listing", "long-data", "silent-readdir", "silent-read-eof")


class FatListing:
    """The endless listing: each reply holds new names, so no count of names repeats."""

    def __init__(self):
        self.next = 0
        self.longname = b"-rw-r--r--    1 owner    group  " + b"x" * (65000 - 34)

    def reply(self, request):
        out = bytearray([NAME]) + request[5:9] + struct.pack(">I", 100)
        for _ in range(100):
            name = b"fat-%d" % self.next
            self.next += 1
            out += struct.pack(">I", len(name)) + name + struct.pack(">I", len(self.longname)) + self.longname
            out += struct.pack(">IQI", 0x5, 10, 0o100644)
        return framed(out)


def longer_data(frame):
    body = frame[4:]
    data, _ = string_at(body, 5)
    data += b"\xa5" * 1000
    return framed(body[:5] + struct.pack(">I", len(data)) + data)


def main():
    args = sys.argv[1:]
    if len(args) < 3 or args[0] not in MODES or args[1] != "--":
        sys.exit(__doc__)
    mode = args[0]
    server = subprocess.Popen(args[2:], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    to_client, to_server = Outlet(sys.stdout.fileno()), Outlet(server.stdin.fileno())
    client_in, from_server = sys.stdin.fileno(), server.stdout.fileno()
    from_client_buffer, from_server_buffer = bytearray(), bytearray()
    fat = FatListing()
    reads = set()
    init_seen = version_seen = False
    try:
        while True:
            outlets = [outlet for outlet in (to_client, to_server) if outlet.pending]
            # Nothing more is read from the client while a large reply waits, so memory stays bounded.
            inputs = [from_server] + ([] if len(to_client.pending) > 8 << 20 else [client_in])
            ready, writable, _ = select.select(inputs, [o.fd for o in outlets], [])
            for outlet in outlets:
                if outlet.fd in writable:
                    outlet.flush()
            if client_in in ready:
                data = os.read(client_in, 65536)
                if not data:
                    break
                from_client_buffer += data
                for frame in frames(from_client_buffer):
                    kind = frame[4]
                    if not init_seen:
                        init_seen = True
                    elif kind == READDIR and mode == "fat-listing":
                        to_client.put(fat.reply(frame))
                        continue
                    elif kind == READDIR and mode == "silent-readdir":
                        continue
                    elif kind == READ:
                        reads.add(frame[5:9])
                    to_server.put(frame)
            if from_server in ready:
                data = os.read(from_server, 262144)
                if not data:
                    break
                from_server_buffer += data
                for frame in frames(from_server_buffer):
                    kind = frame[4]
                    if not version_seen:
                        version_seen = True
                    else:
                        answers_read = frame[5:9] in reads
                        reads.discard(frame[5:9])
                        if answers_read and kind == DATA and mode == "long-data":
                            frame = longer_data(frame)
                        elif answers_read and kind == STATUS and mode == "silent-read-eof":
                            continue
                    to_client.put(frame)
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()


if __name__ == "__main__":
    main()
