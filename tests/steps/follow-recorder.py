#!/usr/bin/env python3
"""A recorder for the follow tests: writes SOURCE in pieces into rotating
segments NAME000.ts, NAME001.ts, ... of SEGMENT bytes in FOLDER, and appends
each new segment's line to FOLDER/NAME.mzl (in two writes, so that a reader
meets the line half written). With --lockstep OUT it writes a piece only once
OUT holds every byte written so far, and with --lockstep-reader PID FILE only
once the process whose id PIDFILE holds (once it exists) has read FILE (its file position, from /proc) up to every
byte so far: a follower that does not follow stops it (it gives up after
--patience seconds and exits 1). Prints the number of bytes written."""
import argparse
import os
import sys
import time


def reader_position(pid, path):
    """The furthest file position of process pid's descriptors open on path; -1 when none is."""
    best = -1
    folder = "/proc/%s/fd" % pid
    try:
        descriptors = os.listdir(folder)
    except OSError:
        return -1
    for fd in descriptors:
        try:
            if os.readlink(os.path.join(folder, fd)) != path:
                continue
            with open("/proc/%s/fdinfo/%s" % (pid, fd)) as f:
                for line in f:
                    if line.startswith("pos:"):
                        best = max(best, int(line.split()[1]))
        except OSError:
            continue
    return best


def main():
    p = argparse.ArgumentParser()
    p.add_argument("source")
    p.add_argument("folder")
    p.add_argument("--name", default="rec")
    p.add_argument("--segment", type=int, default=65536)
    p.add_argument("--piece", type=int, default=8192)
    p.add_argument("--pause", type=float, default=0.0)
    p.add_argument("--lockstep")
    p.add_argument("--lockstep-reader", nargs=2, metavar=("PIDFILE", "FILE"))
    p.add_argument("--patience", type=float, default=60.0)
    p.add_argument("--first-only", action="store_true", help="write the list and the first piece, then stop")
    a = p.parse_args()
    data = open(a.source, "rb").read()
    listing = os.path.join(a.folder, a.name + ".mzl")
    written = 0
    segment = None
    index = -1

    def append_line(text):
        with open(listing, "ab") as f:
            half = len(text) // 2
            f.write(text[:half])
            f.flush()
            time.sleep(0.02)
            f.write(text[half:])

    with open(listing, "wb") as f:
        f.write(b"DZMP\r\n")
    while written < len(data):
        if a.lockstep_reader and written > 0:
            pid_file, path = a.lockstep_reader
            path = os.path.realpath(path)
            deadline = time.monotonic() + a.patience
            pid = None
            while pid is None or reader_position(pid, path) < written:
                if pid is None and os.path.exists(pid_file):
                    pid = open(pid_file).read().strip() or None
                if time.monotonic() > deadline:
                    print("reader stuck at %d of %d bytes" % (reader_position(pid, path) if pid else -1, written),
                          file=sys.stderr)
                    return 1
                time.sleep(0.005)
        if a.lockstep and written > 0:
            deadline = time.monotonic() + a.patience
            while not os.path.exists(a.lockstep) or os.path.getsize(a.lockstep) < written:
                if time.monotonic() > deadline:
                    print("follower stuck at %d of %d bytes" % (
                        os.path.getsize(a.lockstep) if os.path.exists(a.lockstep) else 0, written), file=sys.stderr)
                    return 1
                time.sleep(0.005)
        if segment is None or written // a.segment != index:
            if segment:
                segment.close()
            index = written // a.segment
            name = "%s%03d.ts" % (a.name, index)
            segment = open(os.path.join(a.folder, name), "wb")
            new_line = (name + ";\r\n").encode()
        else:
            new_line = None
        take = min(a.piece, len(data) - written, (index + 1) * a.segment - written)
        segment.write(data[written:written + take])
        segment.flush()
        written += take
        # The file first, then its line: a reader never waits on a name.
        if new_line:
            append_line(new_line)
        if a.first_only:
            break
        if a.pause:
            time.sleep(a.pause)
    segment.close()
    print(written)
    return 0


if __name__ == "__main__":
    sys.exit(main())
