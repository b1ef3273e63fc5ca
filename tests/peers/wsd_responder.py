#!/usr/bin/python3
"""A scripted WS-Discovery device for the network browser's tests: it answers probes over UDP the way
a mode says, and serves metadata over HTTP.

UDP, one of:
  --multicast ADDR   joins 239.255.255.250:3702 on the interface with address ADDR (a namespace's veth)
  --udp-port-file F  listens on 127.0.0.1 on a free port and writes the port to F
HTTP (with --http-port-file F): listens on every address of the network namespace (run it in a private
one) on a free port and writes the port to F.
  /name/NAME         a metadata reply whose Computer element is "NAME/Workgroup:WORKGROUP", after a
                     short pause so that requests overlap
  /big               a 2 MiB metadata reply (the name comes first)
  /silent            never answers
  /moved             a redirect to /name/MOVED
  anything else      404; every request is logged, so an entity fetch would show
Modes (--mode, a comma-separated list taken in turn by the probes), what a probe gets back, sent to
its sender:
  windows            one ProbeMatch of a Windows computer with the --xaddr given
  silent             one ProbeMatch whose metadata address is this server's /silent
  laughs, entity     a reply with a document type (nested entities; an external entity on the HTTP
                     server)
  many-matches       one datagram of 100 ProbeMatch elements
  many-senders       a match from each of 1,100 loopback addresses, each with its own name, spread
                     over half a second as devices spread their answers
With --controls ADDR,…, the answer to the nth probe is followed by a valid match sent from the nth
address, named CONTROLn: once the browser lists it, it has read the answer before it.
The log (--log) gets "probe" (then "ttl N", the time-to-live it arrived with), "answered", "request PATH" (then "agent" and "type" with the request's
User-Agent and Content-Type), "closed PATH" and "concurrent N" lines, flushed at once.
"""
import argparse
import http.server
import os
import re
import socket
import socketserver
import struct
import sys
import threading
import time

SOAP = 'xmlns:soap="http://www.w3.org/2003/05/soap-envelope"'
WSA = 'xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing"'
WSD = 'xmlns:wsd="http://schemas.xmlsoap.org/ws/2005/04/discovery"'
WSDP = 'xmlns:wsdp="http://schemas.xmlsoap.org/ws/2006/02/devprof"'
PUB = 'xmlns:pub="http://schemas.microsoft.com/windows/pub/2005/07"'
WSX = 'xmlns:wsx="http://schemas.xmlsoap.org/ws/2004/09/mex"'

log_lock = threading.Lock()
log_file = None


def log(line):
    with log_lock:
        log_file.write(line + "\n")
        log_file.flush()


def match(xaddr, endpoint, index=0):
    return ('<wsd:ProbeMatch><wsa:EndpointReference><wsa:Address>%s</wsa:Address></wsa:EndpointReference>'
            '<wsd:Types>wsdp:Device pub:Computer</wsd:Types><wsd:XAddrs>%s</wsd:XAddrs>'
            '<wsd:MetadataVersion>%d</wsd:MetadataVersion></wsd:ProbeMatch>' % (endpoint, xaddr, index + 1))


def probe_matches(relates_to, matches, doctype=""):
    return ('<?xml version="1.0" encoding="utf-8"?>' + doctype +
            '<soap:Envelope %s %s %s %s %s><soap:Header>'
            '<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>'
            '<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>'
            '<wsa:MessageID>urn:uuid:6a3a6f2e-0000-4000-8000-000000000001</wsa:MessageID>'
            '<wsa:RelatesTo>%s</wsa:RelatesTo></soap:Header>'
            '<soap:Body><wsd:ProbeMatches>%s</wsd:ProbeMatches></soap:Body></soap:Envelope>'
            % (SOAP, WSA, WSD, WSDP, PUB, relates_to, "".join(matches))).encode()


def metadata(name):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope %s %s %s %s %s><soap:Header>'
            '<wsa:Action>http://schemas.xmlsoap.org/ws/2004/09/transfer/GetResponse</wsa:Action>'
            '</soap:Header><soap:Body><wsx:Metadata><wsx:MetadataSection><wsdp:Relationship><wsdp:Host>'
            '<wsdp:Types>pub:Computer</wsdp:Types><pub:Computer>%s/Workgroup:WORKGROUP</pub:Computer>'
            '</wsdp:Host></wsdp:Relationship></wsx:MetadataSection></wsx:Metadata></soap:Body>'
            '</soap:Envelope>' % (SOAP, WSA, WSDP, PUB, WSX, name)).encode()


class Metadata(http.server.BaseHTTPRequestHandler):
    active = 0
    peak = 0
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        self.answer()

    def do_GET(self):
        self.answer()

    def answer(self):
        log("request %s" % self.path)
        log("agent %s" % self.headers.get("User-Agent", ""))
        log("type %s" % self.headers.get("Content-Type", ""))
        with Metadata.lock:
            Metadata.active += 1
            Metadata.peak = max(Metadata.peak, Metadata.active)
            log("concurrent %d" % Metadata.peak)
        self.answered = False
        try:
            self.reply()
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            self.done()
            log("closed %s" % self.path)

    # A request counts as open until its answer starts: the client can send its next one only after
    # that, so the count never runs ahead of the client's own.
    def done(self):
        if not self.answered:
            self.answered = True
            with Metadata.lock:
                Metadata.active -= 1

    def send(self, status, body, extra=()):
        self.done()
        self.send_response(status)
        self.send_header("Content-Type", "application/soap+xml")
        self.send_header("Content-Length", str(len(body)))
        for key, value in extra:
            self.send_header(key, value)
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def reply(self):
        named = re.fullmatch(r"/name/([^/?]+)", self.path)
        if named:
            time.sleep(0.02)
            self.send(200, metadata(named.group(1)))
        elif self.path == "/big":
            head = metadata("BIG")
            self.send(200, head + b"<!--" + b"x" * (2 * 1024 * 1024) + b"-->")
        elif self.path == "/silent":
            # Holds the connection until the client gives up.
            self.connection.settimeout(30)
            while self.connection.recv(1):
                pass
        elif self.path == "/moved":
            self.send(302, b"", [("Location", "/name/MOVED")])
        else:
            self.send(404, b"")


class ThreadingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 64


def relates_to(probe):
    found = re.search(rb"<wsa:MessageID>([^<]*)</wsa:MessageID>", probe)
    return found.group(1).decode() if found else "urn:uuid:none"


def answer(sock, probe, sender, mode, control, http_port, args):
    rel = relates_to(probe)
    base = "http://%s:%d" % ("127.0.0.1", http_port)
    if mode == "windows":
        sock.sendto(probe_matches(rel, [match(args.xaddr, args.endpoint)]), sender)
    elif mode == "silent":
        sock.sendto(probe_matches(rel, [match(base + "/silent", args.endpoint)]), sender)
    elif mode == "laughs":
        entities = '<!ENTITY l0 "ha">' + "".join(
            '<!ENTITY l%d "%s">' % (i, ("&l%d;" % (i - 1)) * 10) for i in range(1, 10))
        doctype = '<!DOCTYPE soap:Envelope [%s]>' % entities
        sock.sendto(probe_matches(rel, [match(base + "/name/&l9;", "urn:uuid:&l9;")], doctype), sender)
    elif mode == "entity":
        doctype = '<!DOCTYPE soap:Envelope [<!ENTITY x SYSTEM "%s/entity">]>' % base
        sock.sendto(probe_matches(rel, [match(base + "/name/ENTITY&x;", "urn:uuid:&x;")], doctype), sender)
    elif mode == "many-matches":
        matches = [match(base + "/name/M%d" % i, "urn:uuid:m-%d" % i, i) for i in range(100)]
        sock.sendto(probe_matches(rel, matches), sender)
    elif mode == "many-senders":
        for i in range(1100):
            address = "127.0.%d.%d" % (10 + i // 250, 1 + i % 250)
            reply = probe_matches(rel, [match("http://%s:%d/name/HOST%d" % (address, http_port, i),
                                              "urn:uuid:s-%d" % i)])
            send_from(address, reply, sender)
            # Devices answer a probe after a random delay of up to half a second, so that their
            # answers do not arrive all at once.
            time.sleep(0.0004)
    if control:
        index, address = control
        port = http_port if http_port else 9
        reply = probe_matches(rel, [match("http://%s:%d/name/CONTROL%d" % (address, port, index),
                                          "urn:uuid:c-%d" % index)])
        send_from(address, reply, sender)
    log("answered")


def send_from(address, data, destination):
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        out.bind((address, 0))
        out.sendto(data, destination)
    finally:
        out.close()


def main():
    global log_file
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--mode", default="windows")
    parser.add_argument("--multicast")
    parser.add_argument("--udp-port-file")
    parser.add_argument("--http-port-file")
    parser.add_argument("--xaddr", default="")
    parser.add_argument("--endpoint", default="urn:uuid:00000000-0000-4000-8000-000000000000")
    parser.add_argument("--controls", default="")
    args = parser.parse_args()
    log_file = open(args.log, "a")

    http_port = 0
    if args.http_port_file:
        server = ThreadingServer(("0.0.0.0", 0), Metadata)
        http_port = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()
        with open(args.http_port_file + ".part", "w") as out:
            out.write("%d\n" % http_port)
        os.rename(args.http_port_file + ".part", args.http_port_file)

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if args.multicast:
        sock.bind(("239.255.255.250", 3702))
        group = struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(args.multicast))
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, group)
        log("listening")
    else:
        sock.bind(("127.0.0.1", 0))
        with open(args.udp_port_file + ".part", "w") as out:
            out.write("%d\n" % sock.getsockname()[1])
        os.rename(args.udp_port_file + ".part", args.udp_port_file)
    modes = args.mode.split(",")
    controls = [address for address in args.controls.split(",") if address]
    probes = 0
    # The time-to-live each datagram arrived with (IP_RECVTTL, which Python does not name).
    sock.setsockopt(socket.IPPROTO_IP, getattr(socket, "IP_RECVTTL", 12), 1)
    while True:
        probe, ancillary, _, sender = sock.recvmsg(65536, socket.CMSG_SPACE(4))
        if b"Probe</wsa:Action>" not in probe:
            continue
        log("probe")
        for level, kind, value in ancillary:
            if level == socket.IPPROTO_IP and kind == socket.IP_TTL:
                log("ttl %d" % int.from_bytes(value[:4], sys.byteorder))
        control = (probes + 1, controls[probes]) if probes < len(controls) else None
        answer(sock, probe, sender, modes[min(probes, len(modes) - 1)], control, http_port, args)
        probes += 1


if __name__ == "__main__":
    main()
