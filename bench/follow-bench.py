#!/usr/bin/env python3
"""Play while recording: the latency from a byte written by a recorder to the
same byte read out of `quillmark cat --follow` (a recording of rotating
segments and a list), beside `ffmpeg -follow 1` reading one growing file
(its file protocol, raw data in and out), measured in the same run; then each
follower's CPU time while the recorder is idle. Prints median and 99th
percentile, their ratio to ffmpeg's, and CPU as a share of one core.

With root and /dev/fuse, also `quillmark mount --follow` read by
`ffmpeg -follow 1` (the mount's CPU while idle). With --pin, the filter's
pin under Wine: qm_follow_pin copying what IAsyncReader serves to its
standard output, its one-byte read waiting at the live end while idle (the
CPU of its Wine process, and apart that of its prefix's wineserver, which
every wait of a Wine process goes through).

usage: follow-bench.py QUILLMARK [--pieces N] [--interval SECONDS]
                       [--pin QM_FOLLOW_PIN.EXE --wine-run SCRIPT --prefix-root DIR]"""
import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time

# Null transport stream packets, 22 to a piece: a stream the source takes.
PACKET = b"\x47\x1f\xff\x10" + b"\xff" * 184
PIECE = len(PACKET) * 22


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1))))]


def cpu_seconds(pid):
    """The process's CPU time so far: its threads' run time in nanoseconds
    where the kernel keeps it (a clock tick is too coarse for a follower
    that is meant to use next to nothing), else its user and system ticks."""
    try:
        total = 0
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except (OSError, ValueError, IndexError):
        pass
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def prefix_processes(prefix, name):
    """The processes of the Wine prefix whose program (its first argument,
    a Windows path for a Windows program) is name."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read()
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        program = command.split(b"\0")[0].replace(b"\\", b"/")
        if os.path.basename(program) == name.encode() and ("WINEPREFIX=" + prefix).encode() in environment:
            found.append(int(entry))
    return found


def segment_writer(folder, listing, payload, segment_pieces=64):
    """The recorder of rotating segments: piece k goes to the segment it
    falls in (rec000.ts holds the piece written before the follower starts),
    a new segment's line is added to the list once the file is there."""

    def piece(k):
        index = (k + 1) // segment_pieces
        name = os.path.join(folder, "rec%03d.ts" % index)
        new = not os.path.exists(name)
        with open(name, "ab") as f:
            f.write(payload)
        if new:
            with open(listing, "ab") as f:
                f.write(("rec%03d.ts;\r\n" % index).encode())

    return piece


def run(command, write_piece, pieces, interval, idle_seconds, waiters=None, ready=False, stop=None, env=None):
    """Starts the follower, writes the pieces, and returns the latencies and
    the CPU shares while idle of the processes that wait for the recorder
    (waiters(), a list of pids, or the follower's own). ready: the pieces
    are written once the follower has delivered the first one, for a
    follower slow to start. stop: ends the follower instead of a kill."""
    follower = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    written_at = []
    arrived = [0]
    latencies = []

    def reader():
        got = 0
        while True:
            chunk = follower.stdout.read1(1 << 16)
            if not chunk:
                return
            got += len(chunk)
            now = time.monotonic()
            while len(latencies) < len(written_at) and (len(latencies) + 2) * PIECE <= got:
                latencies.append(now - written_at[len(latencies)])
            arrived[0] = got

    thread = threading.Thread(target=reader, daemon=True)
    thread.start()
    time.sleep(0.5)
    deadline = time.monotonic() + 120
    while ready and arrived[0] < PIECE and time.monotonic() < deadline:
        time.sleep(0.01)
    for k in range(pieces):
        written_at.append(time.monotonic())
        write_piece(k)
        time.sleep(interval)
    deadline = time.monotonic() + 10
    while arrived[0] < pieces * PIECE and time.monotonic() < deadline:
        time.sleep(0.01)
    pids = waiters() if waiters else [follower.pid]
    before = [cpu_seconds(pid) for pid in pids]
    time.sleep(idle_seconds)
    shares = [(cpu_seconds(pid) - b) / idle_seconds for pid, b in zip(pids, before)]
    if stop:
        stop()
    else:
        follower.kill()
    follower.wait()
    return latencies, shares


def main():
    p = argparse.ArgumentParser()
    p.add_argument("quillmark")
    p.add_argument("--pieces", type=int, default=400)
    p.add_argument("--interval", type=float, default=0.01)
    p.add_argument("--idle", type=float, default=5.0)
    p.add_argument("--pin")
    p.add_argument("--wine-run")
    p.add_argument("--prefix-root")
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix="qm-follow-bench-")
    payload = PACKET * 22

    listing = os.path.join(work, "rec.mzl")
    with open(os.path.join(work, "rec000.ts"), "wb") as f:
        f.write(payload)
    with open(listing, "wb") as f:
        f.write(b"DZMP\r\nrec000.ts;\r\n")

    quillmark_piece = segment_writer(work, listing, payload)

    growing = os.path.join(work, "growing.ts")
    with open(growing, "wb") as f:
        f.write(payload)

    def ffmpeg_piece(k):
        with open(growing, "ab") as f:
            f.write(payload)

    # The first piece is there before the follower starts; piece k ends at byte (k + 2) * PIECE.
    ours, ours_idle = run([a.quillmark, "cat", "--follow", "--idle", "3600", listing, "-o", "-"],
                          quillmark_piece, a.pieces, a.interval, a.idle)
    theirs, theirs_idle = run(["ffmpeg", "-nostdin", "-v", "error", "-follow", "1", "-f", "data", "-i",
                               "file:" + growing, "-map", "0", "-c", "copy", "-f", "data", "-"],
                              ffmpeg_piece, a.pieces, a.interval, a.idle)
    results = [("cat --follow", ours, ours_idle[0])]
    if os.path.exists("/dev/fuse") and os.geteuid() == 0:
        results.append(("mount --follow read by ffmpeg -follow 1",) + follow_mount(a, work, payload))
    if a.pin:
        latencies, (pin_idle, server_idle) = follow_pin(a, work, payload)
        results.append(("the pin under Wine", latencies, pin_idle))
    if not theirs or any(not r[1] for r in results):
        print("follow-bench: a follower delivered nothing", file=sys.stderr)
        return 1
    for name, latencies, idle_share in results:
        for label, q in (("median", 50), ("99th percentile", 99)):
            mine, other = percentile(latencies, q), percentile(theirs, q)
            print("latency %s: %s %.1f ms, ffmpeg -follow 1 on one file %.1f ms, ratio %.3f" %
                  (label, name, mine * 1000, other * 1000, mine / other if other > 0 else float("inf")))
        if idle_share is not None:
            print("CPU while the recorder is idle: %s %.3f%% of one core, ffmpeg -follow 1 %.3f%%" %
                  (name, idle_share * 100, theirs_idle[0] * 100))
    if a.pin:
        print("CPU while the recorder is idle: the pin's wineserver %.3f%% of one core" % (server_idle * 100))
    return 0


def follow_mount(a, work, payload):
    """The mount's latencies, through ffmpeg's follow, and the mount's idle CPU."""
    folder = os.path.join(work, "mounted")
    point = os.path.join(work, "mnt")
    os.makedirs(folder)
    os.makedirs(point)
    listing = os.path.join(folder, "rec.mzl")
    with open(os.path.join(folder, "rec000.ts"), "wb") as f:
        f.write(payload)
    with open(listing, "wb") as f:
        f.write(b"DZMP\r\nrec000.ts;\r\n")
    mount = subprocess.Popen([a.quillmark, "mount", "--follow", "--idle", "3600", listing, point],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mounted = os.path.join(point, "rec.ts")
    for _ in range(200):
        if os.path.exists(mounted):
            break
        time.sleep(0.05)

    piece = segment_writer(folder, listing, payload)
    try:
        latencies, shares = run(["ffmpeg", "-nostdin", "-v", "error", "-follow", "1", "-f", "data", "-i",
                                 "file:" + mounted, "-map", "0", "-c", "copy", "-f", "data", "-"], piece, a.pieces,
                                a.interval, a.idle, lambda: [mount.pid])
        return latencies, shares[0]
    finally:
        subprocess.call(["fusermount3", "-u", point])
        mount.wait()


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def follow_pin(a, work, payload):
    """The pin's latencies: qm_follow_pin under Wine, in a prefix of its own."""
    folder = os.path.join(work, "pin")
    os.makedirs(folder)
    listing = os.path.join(folder, "rec.mzl")
    stop = os.path.join(folder, "stop")
    with open(os.path.join(folder, "rec000.ts"), "wb") as f:
        f.write(payload)
    with open(listing, "wb") as f:
        f.write(b"DZMP\r\nrec000.ts;\r\n")
    env = dict(os.environ, QM_BUILD_ROOT=a.prefix_root, WINEDEBUG="-all")
    module = os.path.join(os.path.dirname(a.pin), "quillmark.ax")
    subprocess.check_call([a.wine_run, "regsvr32", "/s", windows_path(module)], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    prefix = os.path.join(a.prefix_root, "wine")

    def end():
        open(stop, "wb").close()

    def waiters():
        # The reader's own process, then the wineserver of its prefix.
        pin = prefix_processes(prefix, os.path.basename(a.pin))
        server = prefix_processes(prefix, "wineserver") + prefix_processes(prefix, "wineserver64")
        if len(pin) != 1 or len(server) != 1:
            raise RuntimeError("follow-bench: the pin's Wine process and its wineserver not found: %s %s" %
                               (pin, server))
        return pin + server

    # Measured before the filter ends the idle recording by itself (10 s).
    idle = min(a.idle, 8.0)
    try:
        return run([a.wine_run, a.pin, windows_path(listing), "-", windows_path(stop)],
                   segment_writer(folder, listing, payload), a.pieces, a.interval, idle, waiters, ready=True,
                   stop=end, env=env)
    finally:
        subprocess.call([a.wine_run, "--stop"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    sys.exit(main())
