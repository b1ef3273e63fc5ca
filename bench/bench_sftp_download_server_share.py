#!/usr/bin/env python3
"""What bounds a 1 GiB SFTP download from a loopback sshd: how busy the server's processes are while
ours and OpenSSH's sftp download the same file.

Usage: bench_sftp_download_server_share.py SORVEL_BENCH_SSH [RUNS]
  SORVEL_BENCH_SSH  the driver (build-bench/bench/sorvel-bench-ssh)
  RUNS              timed runs a side, after a warm-up of each (5 by default)

Starts sshd through tests/peers/loopback_sshd.sh in a scratch folder, writes a 1 GiB file of random
bytes, and alternates ours (`sorvel-bench-ssh download`) and `sftp get -p`, both with the cipher and
the key exchange the benchmarks pin. Every 50 ms it reads the CPU time of the connection's session
processes (sshd and sftp-server, below the listening sshd) and of the client (with its children).
Each copy is compared with the source after its run and removed before the next. Per cipher and side
it prints the medians of: wall time, client CPU, sshd CPU, sftp-server CPU, the bulk phase (from the
first to the last 50 ms in which sshd ran more than half the time) and sshd's share of it. A share
near 100 % on both sides means sshd's one thread, not the client, sets the pace of the transfer.
"""
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CIPHERS = ["aes128-gcm@openssh.com", "aes256-gcm@openssh.com"]
KEX = "curve25519-sha256"
TICK = os.sysconf("SC_CLK_TCK")


def proc_stat(pid):
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    fields = text[text.rindex(")") + 2:].split()
    return text[text.index("(") + 1:text.rindex(")")], int(fields[1]), (int(fields[11]) + int(fields[12])) / TICK


def below(roots):
    """(pid, name, cpu seconds) of every process below the given ones, and of the roots themselves."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            name, parent, cpu = proc_stat(int(entry))
        except (OSError, ValueError):
            continue
        children.setdefault(parent, []).append((int(entry), name, cpu))
    found = []
    pending = list(roots)
    while pending:
        pid = pending.pop()
        for child in children.get(pid, []):
            found.append(child)
            pending.append(child[0])
    return found


def sample_run(argv, listener):
    """Runs argv, sampling CPU per 50 ms; the run's figures."""
    start = time.monotonic()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = {}
    rows = []
    last = start
    while child.poll() is None:
        time.sleep(0.05)
        now = time.monotonic()
        shares = {"sshd": 0.0, "sftp-server": 0.0, "client": 0.0}
        processes = below([listener])
        try:
            name, _, cpu = proc_stat(child.pid)
            processes.append((child.pid, name, cpu))
        except (OSError, ValueError):
            pass
        processes += below([child.pid])
        for pid, name, cpu in processes:
            spent = cpu - seen.get(pid, 0.0)
            seen[pid] = cpu
            shares[name if name in ("sshd", "sftp-server") and pid != child.pid else "client"] += spent
        rows.append((now - start, now - last, shares))
        last = now
    wall = time.monotonic() - start
    if child.returncode != 0:
        raise RuntimeError("%s exited with %d" % (argv[0], child.returncode))
    totals = {kind: sum(r[2][kind] for r in rows) for kind in ("sshd", "sftp-server", "client")}
    bulk = [r for r in rows if r[2]["sshd"] > 0.5 * r[1]]
    first = bulk[0][0] - bulk[0][1] if bulk else 0.0
    end = bulk[-1][0] if bulk else 0.0
    inside = sum(r[2]["sshd"] for r in rows if first < r[0] <= end)
    return {"wall": wall, "client": totals["client"], "sshd": totals["sshd"], "sftp-server": totals["sftp-server"],
            "bulk": end - first, "share": inside / (end - first) if end > first else 0.0}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    driver = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    scratch = tempfile.mkdtemp(prefix="sorvel-bench-server-share-")
    server = None
    try:
        server = subprocess.Popen(["bash", os.path.join(HERE, "..", "tests", "peers", "loopback_sshd.sh"), scratch],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        port_file = os.path.join(scratch, "port")
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file):
            if time.monotonic() > deadline or server.poll() is not None:
                raise RuntimeError("sshd did not start (waited 30 s for %s)" % port_file)
            time.sleep(0.05)
        port = open(port_file).read().strip()
        known = os.path.join(scratch, "known_hosts")
        with open(os.path.join(scratch, "host_ed25519.pub")) as f:
            host_key = f.read().strip()
        with open(known, "w") as f:
            f.write("[127.0.0.1]:%s %s\n" % (port, host_key))
        key = os.path.join(scratch, "client_ed25519")
        source = os.path.join(scratch, "big")
        with open(source, "wb") as f:
            for _ in range(1024):
                f.write(os.urandom(1 << 20))
        into = os.path.join(scratch, "into")
        batch = os.path.join(scratch, "batch")
        with open(batch, "w") as f:
            f.write("get -p %s %s/\n" % (source, into))
        # The script becomes the listening sshd; each connection's session processes run below it.
        listener = server.pid
        while proc_stat(listener)[0] != "sshd":
            if time.monotonic() > deadline:
                raise RuntimeError("the server script did not become sshd within 30 s")
            time.sleep(0.05)
        while True:
            try:
                socket.create_connection(("127.0.0.1", int(port)), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("sshd did not listen on port %s within 30 s" % port)
                time.sleep(0.05)
        user = subprocess.run(["id", "-un"], capture_output=True, text=True, check=True).stdout.strip()
        for cipher in CIPHERS:
            sides = {
                "ours": [driver, "download", port, user, key, known, cipher, source, into],
                "sftp get -p": ["sftp", "-F", "/dev/null", "-P", port, "-i", key, "-c", cipher, "-o",
                                "KexAlgorithms=" + KEX, "-o", "IdentitiesOnly=yes", "-o",
                                "GlobalKnownHostsFile=/dev/null", "-o", "UserKnownHostsFile=" + known, "-o",
                                "StrictHostKeyChecking=yes", "-o", "HostKeyAlgorithms=ssh-ed25519", "-b", batch,
                                "-q", "%s@127.0.0.1" % user],
            }
            figures = {side: [] for side in sides}
            for round_number in range(runs + 1):
                for side, argv in sides.items():
                    shutil.rmtree(into, ignore_errors=True)
                    os.mkdir(into)
                    figure = sample_run(argv, listener)
                    if subprocess.run(["cmp", "-s", source, os.path.join(into, "big")]).returncode != 0:
                        raise RuntimeError("%s, %s: the copy differs from the source" % (side, cipher))
                    if round_number > 0:
                        figures[side].append(figure)
            load = os.getloadavg()[0]
            for side, runs_of_side in figures.items():
                median = {k: statistics.median(r[k] for r in runs_of_side) for k in runs_of_side[0]}
                print("1 GiB from loopback sshd, %s (kex %s), %s: wall %.3f s, client CPU %.2f s, sshd CPU %.2f s, "
                      "sftp-server CPU %.2f s, bulk phase %.3f s with sshd busy %.0f %% of it (medians of %d; "
                      "load %.0f)" % (cipher, KEX, side, median["wall"], median["client"], median["sshd"],
                                      median["sftp-server"], median["bulk"], 100 * median["share"],
                                      len(runs_of_side), load), flush=True)
    finally:
        if server is not None and server.poll() is None:
            os.killpg(server.pid, signal.SIGTERM)
            server.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
