#!/usr/bin/env python3
"""Hostile AVI files joined by the tool, each with the cost of its load.

  avi-corpus.py TOOL WORK FILE...

Each FILE is one segment file listed twice (as the fuzz target joins an
input that starts with "RIFF"). For each: `quillmark info` on the list, its
time and peak memory (the process's own, from wait4); then `quillmark cat`,
and the joined file's structure (avi-structure.py: every chunk of the
segments' movi lists named by the join's index, every entry on a chunk of
its stream, no stale index chunk). A file the source does not join is
counted, not checked. Prints a line per file and a summary line:

  FILES files, LARGEST bytes at most|slowest NAME S s for B bytes, most memory NAME M MB for B bytes

Exit status 1 when a joined file's structure is faulty, a load fails other
than by refusing the file, or a load's peak memory passes BASE + 4 MB + 4
times the bytes of the files it reads (BASE: the tool's own, measured on the
smallest file; the 4 MB for what the allocator keeps or the kernel counts
differently from one run to the next)."""
import os
import resource
import subprocess
import sys
import time

STRUCTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'avi-structure.py')
# Exit status of info and cat when no segment could be used: a refusal, not a fault.
REFUSED = 1


def run(argv):
    """Exit status, seconds and peak resident MB of one run."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, time.monotonic() - start, usage.ru_maxrss / 1024


def main(tool, work, files):
    os.makedirs(work, exist_ok=True)
    rows, faults, base = [], [], None
    for path in sorted(files, key=os.path.getsize):
        name = os.path.basename(path)
        listed = os.path.join(work, name + '.dzl')
        with open(listed, 'w', newline='') as f:
            f.write('DZDV\r\n%s;\r\n%s;\r\n' % (os.path.abspath(path), os.path.abspath(path)))
        bytes_read = 2 * os.path.getsize(path)
        rc, seconds, mb = run([tool, 'info', listed])
        if base is None:
            base = mb
        line = '%s: %d bytes, info %.3f s %.1f MB' % (name, bytes_read // 2, seconds, mb)
        if rc not in (0, REFUSED):
            faults.append('%s: info exits %d' % (name, rc))
        if mb > base + 4 + 4 * bytes_read / 1048576:
            faults.append('%s: info took %.1f MB for %d bytes of files' % (name, mb, bytes_read))
        joined = os.path.join(work, name + '.joined.avi')
        crc, _, _ = run([tool, 'cat', '-y', listed, '-o', joined])
        if crc == 0:
            check = subprocess.run([sys.executable, STRUCTURE, joined], capture_output=True, text=True)
            line += '; joined: ' + check.stdout.strip().splitlines()[-1] if check.stdout.strip() else ''
            if check.returncode != 0:
                faults.append('%s: %s' % (name, check.stdout.strip()))
        elif crc != REFUSED:
            faults.append('%s: cat exits %d' % (name, crc))
        else:
            line += '; not joined'
        if os.path.exists(joined):
            os.remove(joined)
        rows.append((name, bytes_read // 2, seconds, mb))
        print(line)
    for fault in faults:
        print('FAULT ' + fault)
    slow = max(rows, key=lambda r: r[2])
    big = max(rows, key=lambda r: r[3])
    print('%d files, %d bytes at most|slowest %s %.2f s for %d bytes, most memory %s %.1f MB for %d bytes' %
          (len(rows), max(r[1] for r in rows), slow[0], slow[2], slow[1], big[0], big[3], big[1]))
    return 1 if faults else 0


if __name__ == '__main__':
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
