#!/usr/bin/env python3
"""Counts the opens in one folder while a command runs, with no tracer:
   open-count.py FOLDER COUNTS -- COMMAND [ARG...]
The kernel's change notification (inotify) reports every open of a file in
FOLDER, and of FOLDER itself (a listing of it), by any process, as it
happens. Once COMMAND has exited, COUNTS gets one line "NAME OPENS" per name
opened (the folder itself as "."), sorted by name; the exit status is
COMMAND's (3 when the kernel's queue overflowed and counts were lost). A
command that leaves a process of its own behind (a mount that detaches) has
its later opens counted as far as they came before the exit.
The kernel merges an event with the one queued just before it when they are
the same: reads and closes are watched too, so that opens of one file are
told apart by what happens between them. Only two opens of one file with
no read, write or close of it between count once: a count is never more
than the opens."""
import ctypes
import os
import struct
import subprocess
import sys

IN_ACCESS = 0x00000001
IN_MODIFY = 0x00000002
IN_CLOSE_WRITE = 0x00000008
IN_CLOSE_NOWRITE = 0x00000010
IN_OPEN = 0x00000020
IN_Q_OVERFLOW = 0x00004000
WATCHED = IN_ACCESS | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_OPEN
IN_NONBLOCK = 0o4000
HEADER = struct.Struct("iIII")


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        sys.stderr.write(__doc__)
        return 2
    folder, counts_path, command = sys.argv[1], sys.argv[2], sys.argv[4:]
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(IN_NONBLOCK)
    if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), WATCHED) < 0:
        sys.stderr.write("open-count: cannot watch %s: %s\n" % (folder, os.strerror(ctypes.get_errno())))
        return 2
    rc = subprocess.call(command)
    counts = {}
    overflowed = False
    while True:
        try:
            data = os.read(fd, 1 << 16)
        except BlockingIOError:
            break
        at = 0
        while at < len(data):
            _, mask, _, length = HEADER.unpack_from(data, at)
            name = data[at + HEADER.size:at + HEADER.size + length].rstrip(b"\0").decode(errors="replace") or "."
            overflowed = overflowed or bool(mask & IN_Q_OVERFLOW)
            if mask & IN_OPEN:
                counts[name] = counts.get(name, 0) + 1
            at += HEADER.size + length
    with open(counts_path, "w") as out:
        for name in sorted(counts):
            out.write("%s %d\n" % (name, counts[name]))
    if overflowed:
        sys.stderr.write("open-count: the kernel's event queue overflowed; the counts are incomplete\n")
        return 3
    return rc


if __name__ == "__main__":
    sys.exit(main())
