#!/usr/bin/python3
"""A second SSH implementation for the SorvelSSH tests: Debian's paramiko (with python3-cryptography).

Usage: ssh_paramiko_peer.py REQUEST.json RESPONSE.json

The request holds a list of cases; the response holds one result per case, in order:
- {"op": "open", cipher, mac, key, iv, macKey, seq, wire, count}: paramiko's Packetizer reads `count`
  packets from the wire bytes; result {"payloads": [hex, ...]}.
- {"op": "seal", cipher, mac, key, iv, macKey, seq, payloads}: paramiko's Packetizer sends the payloads;
  result {"wire": hex}.
- {"op": "kdf", hash, K, H, sessionID, lengths}: paramiko's Transport._compute_key for each letter of
  `lengths`; result {"keys": {letter: hex}}.
- {"op": "gcm-open" | "gcm-seal", key, iv, ...}: paramiko 2.12 has no AES-GCM, so these cases frame
  packets as OpenSSH's aes*-gcm@openssh.com does and use python3-cryptography's AESGCM.
All byte values are hex. A case that fails gives {"error": text}.
"""
import hashlib
import json
import os
import socket
import struct
import sys
import threading

from cryptography.hazmat.backends import default_backend
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
import paramiko
from paramiko.packet import Packetizer

MACS = {
    "hmac-sha2-256": (hashlib.sha256, 32, False),
    "hmac-sha2-512": (hashlib.sha512, 64, False),
    "hmac-sha2-256-etm@openssh.com": (hashlib.sha256, 32, True),
    "hmac-sha2-512-etm@openssh.com": (hashlib.sha512, 64, True),
}
CIPHERS = {"aes128-ctr": 16, "aes192-ctr": 24, "aes256-ctr": 32}
HASHES = {"sha256": hashlib.sha256, "sha384": hashlib.sha384, "sha512": hashlib.sha512}


def unhex(text):
    return bytes.fromhex(text)


def ctr_engine(case, encrypt):
    key = unhex(case["key"])[: CIPHERS[case["cipher"]]]
    iv = unhex(case["iv"])[:16]
    cipher = Cipher(algorithms.AES(key), modes.CTR(iv), backend=default_backend())
    return cipher.encryptor() if encrypt else cipher.decryptor()


def mac_parts(case):
    engine, size, etm = MACS[case["mac"]]
    return engine, size, unhex(case["macKey"])[:size], etm


def paramiko_open(case):
    ours, theirs = socket.socketpair()
    theirs.settimeout(10)
    packetizer = Packetizer(theirs)
    engine, size, mac_key, etm = mac_parts(case)
    packetizer.set_inbound_cipher(ctr_engine(case, False), 16, engine, size, mac_key, etm=etm)
    packetizer._Packetizer__sequence_number_in = case["seq"]
    wire = unhex(case["wire"])
    writer = threading.Thread(target=ours.sendall, args=(wire,))
    writer.start()
    payloads = []
    for _ in range(case["count"]):
        command, message = packetizer.read_message()
        payloads.append((bytes([command]) + message.asbytes()).hex())
    writer.join()
    ours.close()
    theirs.close()
    return {"payloads": payloads}


def paramiko_seal(case):
    ours, theirs = socket.socketpair()
    theirs.settimeout(10)
    packetizer = Packetizer(theirs)
    engine, size, mac_key, etm = mac_parts(case)
    packetizer.set_outbound_cipher(ctr_engine(case, True), 16, engine, size, mac_key, True, etm=etm)
    packetizer._Packetizer__sequence_number_out = case["seq"]
    received = []

    def read_all():
        while True:
            chunk = ours.recv(65536)
            if not chunk:
                return
            received.append(chunk)

    reader = threading.Thread(target=read_all)
    reader.start()
    for payload in case["payloads"]:
        packetizer.send_message(unhex(payload))
    theirs.shutdown(socket.SHUT_WR)
    reader.join()
    ours.close()
    theirs.close()
    return {"wire": b"".join(received).hex()}


def paramiko_kdf(case):
    transport = paramiko.Transport.__new__(paramiko.Transport)
    transport.K = int.from_bytes(unhex(case["K"]), "big")
    transport.H = unhex(case["H"])
    transport.session_id = unhex(case["sessionID"])

    class Engine:
        hash_algo = HASHES[case["hash"]]

    transport.kex_engine = Engine()
    transport._logged_hash_selection = True
    return {"keys": {letter: transport._compute_key(letter, n).hex() for letter, n in case["lengths"].items()}}


def gcm_nonce(iv, counter):
    fixed, invocation = iv[:4], int.from_bytes(iv[4:12], "big")
    return fixed + ((invocation + counter) % (1 << 64)).to_bytes(8, "big")


def gcm_open(case):
    aead = AESGCM(unhex(case["key"]))
    iv = unhex(case["iv"])[:12]
    wire = unhex(case["wire"])
    payloads = []
    at = 0
    while at < len(wire):
        length = struct.unpack(">I", wire[at : at + 4])[0]
        sealed = wire[at + 4 : at + 4 + length + 16]
        clear = aead.decrypt(gcm_nonce(iv, len(payloads)), sealed, wire[at : at + 4])
        padding = clear[0]
        payloads.append(clear[1 : length - padding].hex())
        at += 4 + length + 16
    return {"payloads": payloads}


def gcm_seal(case):
    aead = AESGCM(unhex(case["key"]))
    iv = unhex(case["iv"])[:12]
    out = b""
    for counter, payload in enumerate(case["payloads"]):
        payload = unhex(payload)
        padding = 16 - (len(payload) + 1) % 16
        if padding < 4:
            padding += 16
        header = struct.pack(">I", len(payload) + 1 + padding)
        clear = bytes([padding]) + payload + os.urandom(padding)
        out += header + aead.encrypt(gcm_nonce(iv, counter), clear, header)
    return {"wire": out.hex()}


OPS = {"open": paramiko_open, "seal": paramiko_seal, "kdf": paramiko_kdf, "gcm-open": gcm_open, "gcm-seal": gcm_seal}


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    results = []
    for case in request["cases"]:
        try:
            results.append(OPS[case["op"]](case))
        except Exception as error:  # reported per case, so that one failure does not hide the others
            results.append({"error": "%s: %s" % (type(error).__name__, error)})
    with open(sys.argv[2], "w") as f:
        json.dump({"paramiko": paramiko.__version__, "results": results}, f)


if __name__ == "__main__":
    main()
