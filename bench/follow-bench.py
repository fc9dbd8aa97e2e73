#!/usr/bin/env python3
"""Play while recording: the latency from a byte written by a recorder to the
same byte read out of `quillmark cat --follow` (a recording of rotating
segments and a list), beside `ffmpeg -follow 1` reading one growing file
(its file protocol, raw data in and out), measured in the same run; then each
follower's CPU time while the recorder is idle. Prints median and 99th
percentile, their ratio to ffmpeg's, and CPU as a share of one core.

usage: follow-bench.py QUILLMARK [--pieces N] [--interval SECONDS]"""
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
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run(command, write_piece, pieces, interval, idle_seconds):
    """Starts the follower, writes the pieces, and returns the latencies and
    the CPU share while idle."""
    follower = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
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
    for k in range(pieces):
        written_at.append(time.monotonic())
        write_piece(k)
        time.sleep(interval)
    deadline = time.monotonic() + 10
    while arrived[0] < pieces * PIECE and time.monotonic() < deadline:
        time.sleep(0.01)
    before = cpu_seconds(follower.pid)
    time.sleep(idle_seconds)
    idle_share = (cpu_seconds(follower.pid) - before) / idle_seconds
    follower.kill()
    follower.wait()
    return latencies, idle_share


def main():
    p = argparse.ArgumentParser()
    p.add_argument("quillmark")
    p.add_argument("--pieces", type=int, default=400)
    p.add_argument("--interval", type=float, default=0.01)
    p.add_argument("--idle", type=float, default=5.0)
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix="qm-follow-bench-")
    payload = PACKET * 22
    segment_pieces = 64  # 256 KiB segments

    listing = os.path.join(work, "rec.mzl")
    with open(os.path.join(work, "rec000.ts"), "wb") as f:
        f.write(payload)
    with open(listing, "wb") as f:
        f.write(b"DZMP\r\nrec000.ts;\r\n")

    def quillmark_piece(k):
        index = (k + 1) // segment_pieces
        name = os.path.join(work, "rec%03d.ts" % index)
        new = not os.path.exists(name)
        with open(name, "ab") as f:
            f.write(payload)
        if new:
            with open(listing, "ab") as f:
                f.write(("rec%03d.ts;\r\n" % index).encode())

    growing = os.path.join(work, "growing.ts")
    with open(growing, "wb") as f:
        f.write(payload)

    def ffmpeg_piece(k):
        with open(growing, "ab") as f:
            f.write(payload)

    # The first piece is there before the follower starts; piece k ends at byte (k + 2) * PIECE.
    ours, ours_idle = run([a.quillmark, "cat", "--follow", "--idle", "3600", listing, "-o", "-"],
                          lambda k: quillmark_piece(k), a.pieces, a.interval, a.idle)
    theirs, theirs_idle = run(["ffmpeg", "-nostdin", "-v", "error", "-follow", "1", "-f", "data", "-i",
                               "file:" + growing, "-map", "0", "-c", "copy", "-f", "data", "-"],
                              ffmpeg_piece, a.pieces, a.interval, a.idle)
    if not ours or not theirs:
        print("follow-bench: a follower delivered nothing", file=sys.stderr)
        return 1
    for label, q in (("median", 50), ("99th percentile", 99)):
        mine, other = percentile(ours, q), percentile(theirs, q)
        print("latency %s: cat --follow %.1f ms, ffmpeg -follow 1 %.1f ms, ratio %.3f" %
              (label, mine * 1000, other * 1000, mine / other if other > 0 else float("inf")))
    print("CPU while the recorder is idle: cat --follow %.3f%% of one core, ffmpeg -follow 1 %.3f%%" %
          (ours_idle * 100, theirs_idle * 100))
    return 0


if __name__ == "__main__":
    sys.exit(main())
