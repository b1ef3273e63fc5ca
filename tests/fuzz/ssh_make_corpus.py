#!/usr/bin/env python3
"""Writes the seed corpora of the SSH fuzz targets (tests/fuzz/corpus/ssh_*). Deterministic; run it again
after changing an input layout of ssh_packet_fuzz.cpp or ssh_kexinit_fuzz.cpp."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def ssh_string(b):
    return struct.pack(">I", len(b)) + b


def name_list(names):
    return ssh_string(",".join(names).encode())


def kexinit(lists, follows=0, cookie=bytes(range(16)), reserved=b"\0\0\0\0"):
    body = bytes([20]) + cookie
    for names in lists:
        body += name_list(names)
    return body + bytes([follows]) + reserved


OPENSSH_SERVER = [
    ["sntrup761x25519-sha512@openssh.com", "curve25519-sha256", "curve25519-sha256@libssh.org",
     "ecdh-sha2-nistp256", "ecdh-sha2-nistp384", "ecdh-sha2-nistp521", "diffie-hellman-group-exchange-sha256",
     "diffie-hellman-group16-sha512", "ext-info-s", "kex-strict-s-v00@openssh.com"],
    ["rsa-sha2-512", "rsa-sha2-256", "ecdsa-sha2-nistp256", "ssh-ed25519"],
    ["chacha20-poly1305@openssh.com", "aes128-ctr", "aes192-ctr", "aes256-ctr", "aes128-gcm@openssh.com",
     "aes256-gcm@openssh.com"],
    ["chacha20-poly1305@openssh.com", "aes128-ctr", "aes192-ctr", "aes256-ctr", "aes128-gcm@openssh.com",
     "aes256-gcm@openssh.com"],
    ["umac-64-etm@openssh.com", "hmac-sha2-256-etm@openssh.com", "hmac-sha2-512-etm@openssh.com",
     "hmac-sha1-etm@openssh.com", "hmac-sha2-256", "hmac-sha2-512", "hmac-sha1"],
    ["umac-64-etm@openssh.com", "hmac-sha2-256-etm@openssh.com", "hmac-sha2-512-etm@openssh.com",
     "hmac-sha1-etm@openssh.com", "hmac-sha2-256", "hmac-sha2-512", "hmac-sha1"],
    ["none", "zlib@openssh.com"],
    ["none", "zlib@openssh.com"],
    [],
    [],
]


def kexinit_corpus():
    full = kexinit(OPENSSH_SERVER)
    write("ssh_kexinit", "openssh-server", full)
    write("ssh_kexinit", "openssh-server-guess", kexinit(OPENSSH_SERVER, follows=1))
    write("ssh_kexinit", "trailing-bytes", full + b"\0\0\0\0\0")
    write("ssh_kexinit", "cut-in-reserved", full[:-2])
    write("ssh_kexinit", "cut-in-list", full[: len(full) // 2])
    write("ssh_kexinit", "wrong-type", bytes([21]) + full[1:])
    write("ssh_kexinit", "only-type", bytes([20]))
    ctr_only = [l[:] for l in OPENSSH_SERVER]
    ctr_only[2] = ctr_only[3] = ["aes128-ctr"]
    ctr_only[4] = ctr_only[5] = ["hmac-sha1"]
    write("ssh_kexinit", "no-common-mac", kexinit(ctr_only))
    odd = [l[:] for l in OPENSSH_SERVER]
    odd[0] = ["", "curve25519-sha256,,", "\xff"]
    write("ssh_kexinit", "odd-names", kexinit(odd).replace(b"\xc3\xbf", b"\xff"))
    huge = bytes([20]) + bytes(16) + struct.pack(">I", 0xFFFFFFFF)
    write("ssh_kexinit", "huge-length", huge)
    write("ssh_kexinit", "empty-lists", kexinit([[]] * 10))


def plain_packet(payload, pad=None):
    n = len(payload)
    if pad is None:
        covered = n + 5
        pad = 8 - covered % 8
        if pad < 4:
            pad += 8
    return struct.pack(">IB", n + 1 + pad, pad) + payload + bytes(pad)


def packet_corpus():
    # Raw runs of the none mode (mode 0): valid and broken framing.
    write("ssh_packet", "raw-none-one", bytes([0, 0]) + plain_packet(b"\x05hello"))
    write("ssh_packet", "raw-none-bytewise", bytes([0, 1]) + plain_packet(b"\x02") + plain_packet(b""))
    write("ssh_packet", "raw-none-bad-padding", bytes([0, 3]) + struct.pack(">IB", 12, 3) + bytes(11))
    write("ssh_packet", "raw-none-padding-eq-length", bytes([0, 0]) + struct.pack(">IB", 12, 12) + bytes(11))
    write("ssh_packet", "raw-none-length-4", bytes([0, 0]) + struct.pack(">I", 4) + bytes(8))
    write("ssh_packet", "raw-none-length-max", bytes([0, 7]) + struct.pack(">I", 1052673))
    # Raw runs of the protected modes: plausible lengths, wrong tags and MACs.
    for mode in range(1, 8):
        write("ssh_packet", "raw-mode%d-aligned" % mode, bytes([mode, 5]) + struct.pack(">I", 28) + bytes(80))
        write("ssh_packet", "raw-mode%d-unaligned" % mode, bytes([mode, 0]) + struct.pack(">I", 20) + bytes(60))
        write("ssh_packet", "raw-mode%d-short" % mode, bytes([mode, 1]) + bytes(15))
    # Sealed runs (top bit): every mode, whole and byte-wise, with and without damage.
    payloads = bytes([1, 0x15]) + bytes([14]) + bytes(range(14)) + bytes([0]) + bytes([40]) + b"x" * 40
    for mode in range(8):
        write("ssh_packet", "sealed-mode%d" % mode, bytes([0x80 | mode, 0, 0, 0, 0]) + payloads)
        write("ssh_packet", "sealed-mode%d-bytewise" % mode, bytes([0x80 | mode, 1, 0, 0, 0]) + payloads)
        write("ssh_packet", "sealed-mode%d-tag" % mode, bytes([0x80 | mode, 7, 30, 0, 0x01]) + payloads)
        write("ssh_packet", "sealed-mode%d-length" % mode, bytes([0x80 | mode, 0, 2, 0, 0x10]) + payloads)
        write("ssh_packet", "sealed-mode%d-late" % mode, bytes([0x80 | mode, 16, 200, 0, 0x80]) + payloads)


if __name__ == "__main__":
    kexinit_corpus()
    packet_corpus()
