#!/usr/bin/env python3
"""Writes the seed corpora of the SSH fuzz targets (tests/fuzz/corpus/ssh_*). Deterministic; run it again
after changing an input layout of one of the ssh_*_fuzz.cpp targets."""
import base64
import hashlib
import hmac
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


# RFC 8032, section 7.1, test 1: an Ed25519 public key and its signature of the empty message.
ED25519_PUBLIC = bytes.fromhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")
ED25519_SIGNATURE = bytes.fromhex(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f059"
    "5bbe24655141438e7a100b")
# The generator of P-256 in uncompressed form: a valid point (the public key of the private key 1).
P256_G = bytes.fromhex(
    "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c2964fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce3357"
    "6b315ececbb6406837bf51f5")


def mpint(b):
    b = b.lstrip(b"\0")
    if b and b[0] & 0x80:
        b = b"\0" + b
    return ssh_string(b)


ED25519_BLOB = ssh_string(b"ssh-ed25519") + ssh_string(ED25519_PUBLIC)
P256_BLOB = ssh_string(b"ecdsa-sha2-nistp256") + ssh_string(b"nistp256") + ssh_string(P256_G)
RSA_BLOB = ssh_string(b"ssh-rsa") + mpint(b"\x01\x00\x01") + mpint(b"\xc5" + bytes(range(1, 128)))


def known_hosts_corpus():
    line_key = "ssh-ed25519 " + base64.b64encode(ED25519_BLOB).decode()
    rsa_key = "ssh-rsa " + base64.b64encode(RSA_BLOB).decode()
    salt = bytes(range(20))
    hashed = "|1|%s|%s" % (base64.b64encode(salt).decode(),
                           base64.b64encode(hmac.new(salt, b"host.example.com", hashlib.sha1).digest()).decode())
    hashed_port = "|1|%s|%s" % (base64.b64encode(salt).decode(), base64.b64encode(
        hmac.new(salt, b"[host.example.com]:2222", hashlib.sha1).digest()).decode())
    text = "\n".join([
        "# comment",
        "host.example.com " + line_key + " a comment",
        "other.example.com,HOST.example.com\t" + line_key,
        "*.example.com,!bad.example.com " + rsa_key,
        "[host.example.com]:2222 " + line_key,
        hashed + " " + line_key,
        hashed_port + " " + rsa_key,
        "@revoked * " + rsa_key,
        "@cert-authority *.example.com " + line_key,
        "@bogus host.example.com " + line_key,
        "host.example.com ssh-rsa " + base64.b64encode(ED25519_BLOB).decode(),
        "host.example.com ssh-ed25519 AAAA!",
        "",
    ])
    write("ssh_known_hosts", "port22", b"\0" + text.encode())
    write("ssh_known_hosts", "port2222", b"\1" + text.encode())
    write("ssh_known_hosts", "unicode-breaks", b"\0" + ("host.example.com " + line_key + "\u2028\u00a0x "
                                                        + line_key + "\u0085\r\n\v\f").encode())


def der_corpus():
    integer = lambda b: bytes([2, len(b)]) + b
    write("ssh_der", "rsa-public", bytes([0x30, 0x81, 0x89]) + bytes([2, 0x81, 0x81, 0]) + b"\xc5" +
          bytes(range(1, 128)) + integer(b"\x01\x00\x01"))
    write("ssh_der", "nested", bytes.fromhex("3013300706052b8104002206082a8648ce3d030107") + bytes.fromhex("020100"))
    write("ssh_der", "long-lengths", bytes.fromhex("30810302010704840000000100"))
    write("ssh_der", "broken", bytes.fromhex("3085010203040502050130"))
    write("ssh_der", "zeros", bytes.fromhex("02050000000000020100"))


def signature_corpus():
    def case(name, signature, key, data):
        write("ssh_signature", name, struct.pack(">H", len(signature)) + signature + struct.pack(">H", len(key)) +
              key + data)

    case("ed25519-valid", ssh_string(b"ssh-ed25519") + ssh_string(ED25519_SIGNATURE), ED25519_BLOB, b"")
    case("ed25519-short", ssh_string(b"ssh-ed25519") + ssh_string(ED25519_SIGNATURE[:63]), ED25519_BLOB, b"")
    case("ecdsa", ssh_string(b"ecdsa-sha2-nistp256") + ssh_string(mpint(bytes(range(1, 33))) + mpint(b"\x05")),
         P256_BLOB, b"data")
    case("ecdsa-bad-point", ssh_string(b"ecdsa-sha2-nistp256") + ssh_string(mpint(b"\x01") + mpint(b"\x01")),
         ssh_string(b"ecdsa-sha2-nistp256") + ssh_string(b"nistp256") + ssh_string(b"\x04" + bytes(64)), b"")
    case("rsa-sha256", ssh_string(b"rsa-sha2-256") + ssh_string(bytes(range(100))), RSA_BLOB, b"data")
    case("rsa-sha512", ssh_string(b"rsa-sha2-512") + ssh_string(bytes(129)), RSA_BLOB, b"data")
    case("mismatch", ssh_string(b"ssh-ed25519") + ssh_string(ED25519_SIGNATURE), RSA_BLOB, b"")
    case("truncated", ssh_string(b"ssh-ed25519")[:6], ED25519_BLOB[:9], b"")


def connection_corpus():
    """Payload records (a 16-bit length, the payload) that the scripted server sends on a live connection
    whose client holds channel 0 open (server side 100)."""

    u32 = lambda v: struct.pack(">I", v)
    data = lambda text: bytes([94]) + u32(0) + ssh_string(text)
    eof = bytes([96]) + u32(0)
    close = bytes([97]) + u32(0)
    exit_status = lambda code, reply=0: bytes([98]) + u32(0) + ssh_string(b"exit-status") + bytes([reply]) + u32(code)
    cases = {
        "data-eof-status-close": records(data(b"hello"), eof, exit_status(0), close),
        "stderr-and-other-type": records(bytes([95]) + u32(0) + u32(1) + ssh_string(b"err"),
                                         bytes([95]) + u32(0) + u32(2) + ssh_string(b"x" * 100), close),
        "exit-signal": records(bytes([98]) + u32(0) + ssh_string(b"exit-signal") + b"\0" + ssh_string(b"TERM")
                               + b"\0" + ssh_string(b"") + ssh_string(b""), close),
        "request-with-reply": records(exit_status(3, 1), bytes([98]) + u32(0) + ssh_string(b"other") + b"\1"),
        "window-adjust-overflow": records(bytes([93]) + u32(0) + u32(0xFFFFFFFF), bytes([93]) + u32(0) + u32(5)),
        "replies-without-request": records(bytes([99]) + u32(0), bytes([100]) + u32(0), bytes([101]) + u32(0)),
        "unknown-channel": records(bytes([94]) + u32(9) + ssh_string(b"x"), bytes([97]) + u32(7)),
        "server-open": records(bytes([90]) + ssh_string(b"x11") + u32(4) + u32(1000) + u32(100)),
        "second-confirmation": records(bytes([91]) + u32(0) + u32(1) + u32(2) + u32(3)),
        "open-failure-confirmed": records(bytes([92]) + u32(0) + u32(2) + ssh_string(b"no")),
        "truncated-data": records(bytes([94]) + u32(0) + u32(100) + b"abc"),
        "truncated-request": records(bytes([98]) + u32(0) + ssh_string(b"exit-status")),
        "transport": records(bytes([2]) + ssh_string(b"pad"), bytes([4]), bytes([3]) + u32(5),
                             bytes([80]) + ssh_string(b"x@example.com") + b"\1", bytes([200]),
                             bytes([7]) + u32(2) + ssh_string(b"server-sig-algs") + ssh_string(b"a,,b")
                             + ssh_string(b"z") + ssh_string(b"")),
        "late-auth": records(bytes([52]), bytes([6]) + ssh_string(b"ssh-userauth")),
        "rekey": records(kexinit(OPENSSH_SERVER)),
        "kex-out-of-order": records(bytes([21]), bytes([31]) + ssh_string(b"")),
        "disconnect": records(bytes([1]) + u32(11) + ssh_string(b"bye") + ssh_string(b"")),
        "empty": records(b""),
        "many-data": records(*[data(bytes([i]) * 1000) for i in range(40)]),
    }
    for name, content in cases.items():
        write("ssh_connection", name, content)


def u32(v):
    return struct.pack(">I", v)


def records(*payloads):
    """Payload records: a 16-bit length, the payload."""
    return b"".join(struct.pack(">H", len(p)) + p for p in payloads)


def userauth_corpus():
    """Replies the scripted server sends after the key exchange, whatever the client asks."""
    accept = bytes([6]) + ssh_string(b"ssh-userauth")

    def failure(methods, partial=0):
        return bytes([51]) + name_list(methods) + bytes([partial])

    def banner(text):
        return bytes([53]) + ssh_string(text) + ssh_string(b"en")

    def pk_ok(alg):
        return bytes([60]) + ssh_string(alg) + ssh_string(b"blob")

    def info(prompts, name=b"n", instruction=b"i"):
        body = bytes([60]) + ssh_string(name) + ssh_string(instruction) + ssh_string(b"") + u32(len(prompts))
        for text, echo in prompts:
            body += ssh_string(text) + bytes([echo])
        return body

    success = bytes([52])
    cases = {
        "none-accepted": records(accept, success),
        "banners": records(banner(b"hello"), accept, banner(b"caf\xff"), bytes([53]) + u32(9) + b"ab", success),
        "key-accepted": records(accept, failure(["publickey"]), pk_ok(b"ssh-ed25519"), success),
        "rsa-both": records(accept, failure(["publickey"]), failure(["publickey"]), failure(["publickey"]),
                            pk_ok(b"rsa-sha2-256"), failure(["publickey", "password"], 1), success),
        "password-change": records(accept, failure(["password"]), bytes([60]) + ssh_string(b"new") + ssh_string(b""),
                                   failure(["password"]), failure(["password"]), failure(["password"])),
        "keyboard-rounds": records(accept, failure(["keyboard-interactive"]), info([(b"Password: ", 0)]),
                                   info([]), info([(b"a", 1), (b"b", 0)]), success),
        "keyboard-too-many": records(accept, failure(["keyboard-interactive"]), info([(b"q", 0)] * 65)),
        "passes": records(accept, failure(["publickey"]), pk_ok(b"ssh-ed25519"), failure(["password"], 1),
                          failure(["publickey"], 1), pk_ok(b"rsa-sha2-512"), failure(["password"], 1), success),
        "service-other": records(bytes([7]) + u32(0), banner(b"x")),
        "truncated": records(accept, bytes([51]) + u32(100), bytes([60]) + u32(3)),
        "disconnect": records(accept, bytes([1]) + u32(2) + ssh_string(b"bye") + ssh_string(b"")),
    }
    for name, content in cases.items():
        write("ssh_userauth", name, content)


def agent_reply_corpus():
    """Framed agent replies; the first byte also says where the reply is cut for the prefix check."""
    def frame(message):
        return u32(len(message)) + message

    blob = ssh_string(b"ssh-ed25519") + ssh_string(bytes(32))
    cases = {
        "identities": frame(bytes([12]) + u32(2) + ssh_string(blob) + ssh_string(b"one") + ssh_string(blob)
                            + ssh_string(b"two")),
        "identities-trailing": frame(bytes([12]) + u32(0)) + b"more",
        "too-many": frame(bytes([12]) + u32(4096)),
        "signature": frame(bytes([14]) + ssh_string(ssh_string(b"ssh-ed25519") + ssh_string(bytes(64)))),
        "failure": frame(bytes([5])),
        "oversized": u32(262145),
        "cut": u32(40) + bytes([12]),
        "empty": b"",
    }
    for name, content in cases.items():
        write("ssh_agent_reply", name, content)


def config_corpus():
    cases = {
        "hosts": b"# c\nHost web *.lan !db\n  HostName %h.lan\n  User bob\n  Port 2222\nHost *\n  Port x\n",
        "tokens": b"IdentityFile \"~/my keys/id_%r_%h_%n_%d_%u_%%_%q_%\"\nIdentityAgent ${A}/${NOPE}/${open\n",
        "equals": b"Host=web\nHostName = h\n\tUser\t=\tu\nidentityfile==k\nHost =\nUser none\n",
        "match": b"Match host x\nPort 1\nInclude more\nHost y\nIdentityAgent SSH_AUTH_SOCK\n",
        "breaks": b"User u\r\nPort 65535\r\x0bHostName h\xc2\x85Port 0\xe2\x80\xa8\xc2\xa0User v\xe3\x80\x80\n",
        "quotes": b'Host "a b" c"d e"f ""\nUser "unterminated\n',
        "no-keyword": b" =HostName %h.lan\n=Port 2\nPort 3\n",
    }
    for name, content in cases.items():
        write("ssh_config", name, content)


if __name__ == "__main__":
    kexinit_corpus()
    packet_corpus()
    known_hosts_corpus()
    der_corpus()
    signature_corpus()
    connection_corpus()
    userauth_corpus()
    agent_reply_corpus()
    config_corpus()
