#!/usr/bin/env python3
"""Writes the seed corpus of the sftp_codec fuzz target (tests/fuzz/corpus/sftp_codec) from what OpenSSH's
sftp-server really answers: a scripted session against a child server in a temporary folder. Each seed is
one chunk-size byte and then wire bytes: every reply frame alone, the requests that caused them, and the
whole reply stream at a few chunk sizes. Run it again after changing the target's input layout."""
import hashlib
import os
import shutil
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "sftp_codec")


def string(b):
    return struct.pack(">I", len(b)) + b


def frame(body):
    return struct.pack(">I", len(body)) + body


def request(kind, rid, body=b""):
    return frame(bytes([kind]) + struct.pack(">I", rid) + body)


def main():
    folder = tempfile.mkdtemp(prefix="sftp-corpus-")
    try:
        with open(os.path.join(folder, "file"), "wb") as f:
            f.write(bytes(range(256)) * 8)
        os.mkdir(os.path.join(folder, "dir"))
        os.symlink("file", os.path.join(folder, "link"))
        with open(os.path.join(folder.encode(), b"caf\xe9"), "wb"):
            pass
        root = folder.encode()
        requests = [
            frame(bytes([1]) + struct.pack(">I", 3)),
            request(200, 1, string(b"limits@openssh.com")),
            request(16, 2, string(b".")),
            request(11, 3, string(root)),
            request(12, 4, string(b"\0\0\0\0")),
            request(7, 5, string(root + b"/link")),
            request(17, 6, string(root + b"/missing")),
            request(19, 7, string(root + b"/link")),
            request(3, 8, string(root + b"/file") + struct.pack(">I", 1) + struct.pack(">I", 0)),
            request(5, 9, string(b"\0\0\0\1") + struct.pack(">QI", 0, 1024)),
            request(200, 10, string(b"statvfs@openssh.com") + string(root)),
            request(200, 11, string(b"home-directory") + string(b"root")),
            request(14, 12, string(root + b"/dir") + struct.pack(">I", 0)),
        ]
        # One request at a time, each answered before the next: the server drops what it has not sent
        # when its input ends.
        server = subprocess.Popen(["/usr/lib/openssh/sftp-server"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  cwd=folder)
        stream = b""
        for r in requests:
            server.stdin.write(r)
            server.stdin.flush()
            (length,) = struct.unpack(">I", server.stdout.read(4))
            stream += struct.pack(">I", length) + server.stdout.read(length)
        server.stdin.close()
        server.wait(timeout=30)
    finally:
        shutil.rmtree(folder)

    seeds = []
    at = 0
    while at + 4 <= len(stream):
        (length,) = struct.unpack(">I", stream[at : at + 4])
        seeds.append(bytes([0]) + stream[at : at + 4 + length])
        at += 4 + length
    seeds += [bytes([0]) + r for r in requests]
    for chunk in (0, 1, 7, 200):
        seeds.append(bytes([chunk]) + stream)
    # The limits and statistics payloads on their own.
    seeds.append(bytes([0]) + struct.pack(">QQQQ", 262144, 261120, 261120, 19995))
    seeds.append(bytes([0]) + struct.pack(">11Q", *range(11)))

    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    os.makedirs(OUT)
    for seed in seeds:
        with open(os.path.join(OUT, hashlib.sha1(seed).hexdigest()), "wb") as f:
            f.write(seed)
    print(len(seeds), "seeds from", len(stream), "bytes of replies")


if __name__ == "__main__":
    main()
