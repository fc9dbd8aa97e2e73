#!/usr/bin/env python3
"""The index structure of an OpenDML AVI file, checked by a reading of its own.

  avi-structure.py FILE|-

Reads the file once from start to end (a pipe will do), walking the RIFF
parts and their movi lists (into rec lists), and checks that every standard
index chunk (ix##) found in a movi list is named by a stream's super index,
that every entry of every named standard index points at a chunk of that
stream (a chunk header there with the stream's number and the entry's size),
and that every chunk of a stream the header declares is named by an entry.
Prints a summary line; exit status 1 with the faults, or when the file names
no standard index at all."""
import struct
import sys


def u32(b, at):
    return struct.unpack_from('<I', b, at)[0]


class Stream:
    def __init__(self, f):
        self.f, self.at = f, 0

    def read(self, n):
        b = self.f.read(n)
        self.at += len(b)
        return b

    def skip(self, n):
        while n > 0:
            b = self.read(min(n, 1 << 20))
            if not b:
                return
            n -= len(b)


def super_indexes(hdrl):
    """Per stream, the offsets of the standard index chunks its indx names;
    and how many streams the header declares."""
    supers, q, stream = {}, 12, -1  # after the hdrl list header
    while q + 12 <= len(hdrl):
        qid, qsize = hdrl[q:q + 4], u32(hdrl, q + 4)
        if qid == b'LIST' and hdrl[q + 8:q + 12] == b'strl':
            stream += 1
            r, end = q + 12, q + 8 + qsize
            while r + 8 <= end:
                rid, rsize = hdrl[r:r + 4], u32(hdrl, r + 4)
                if rid == b'indx' and r + 32 <= len(hdrl) and hdrl[r + 11] == 0:
                    count = u32(hdrl, r + 12)
                    supers[stream] = [struct.unpack_from('<Q', hdrl, r + 32 + 16 * k)[0]
                                      for k in range(count) if r + 40 + 16 * k <= len(hdrl)]
                r += 8 + rsize + (rsize & 1)
        q += 8 + qsize + (qsize & 1)
    return supers, stream + 1


def main(path):
    s = Stream(sys.stdin.buffer if path == '-' else open(path, 'rb'))
    supers, headers, ix_chunks = {}, {}, {}  # headers: offset -> (id, size) of movi chunks
    streams = 0
    while True:
        part = s.read(12)
        if len(part) < 12 or part[:4] != b'RIFF':
            break
        part_end = s.at - 4 + u32(part, 4)
        while s.at + 8 <= part_end:
            at = s.at
            head = s.read(8)
            if len(head) < 8:
                break
            cid, size = head[:4], u32(head, 4)
            if cid == b'LIST':
                kind = s.read(4)
                if kind == b'hdrl':
                    supers, streams = super_indexes(b'LIST' + head[4:] + kind + s.read(size - 4))
                    s.skip(size & 1)
                # Inside a movi or rec list the walk goes on with its chunks.
                elif kind not in (b'movi', b'rec '):
                    s.skip(size - 4 + (size & 1))
                continue
            if cid[:2] == b'ix':
                ix_chunks[at] = head + s.read(size)
                s.skip(size & 1)
            else:
                headers[at] = (cid, size)
                s.skip(size + (size & 1))
        if s.at < part_end:
            break

    named = {o: st for st, offsets in supers.items() for o in offsets}
    faults = []
    for at, body in ix_chunks.items():
        if at not in named:
            faults.append('ix chunk %r at %d is named by no super index' % (body[:4].decode('latin-1'), at))
    entries, named_chunks = 0, set()
    for ix, stream in sorted(named.items()):
        body = ix_chunks.get(ix)
        if body is None or len(body) < 32:
            faults.append('stream %d: its super index names %d, where no ix chunk is' % (stream, ix))
            continue
        count, base = u32(body, 12), struct.unpack_from('<Q', body, 20)[0]
        for k in range(min(count, (len(body) - 32) // 8)):
            off = base + u32(body, 32 + 8 * k)
            size = u32(body, 36 + 8 * k) & 0x7fffffff
            entries += 1
            cid, csize = headers.get(off - 8, (b'', -1))
            if cid[:2] != b'%02d' % stream or csize != size:
                faults.append('stream %d: entry %d of the index at %d names %d, not a chunk of its stream'
                              % (stream, k, ix, off))
            named_chunks.add(off - 8)
    unnamed = [(at, cid) for at, (cid, _) in sorted(headers.items())
               if cid[:2].isdigit() and int(cid[:2]) < streams and at not in named_chunks]
    for at, cid in unnamed:
        faults.append('the chunk %r at %d is named by no index entry' % (cid.decode('latin-1'), at))
    for f in faults[:20]:
        print(f)
    print('%d standard indexes named, %d ix chunks in the movi lists, %d index entries, %d chunks of %d streams'
          ' unnamed: %d faults' % (len(named), len(ix_chunks), entries, len(unnamed), streams, len(faults)))
    return 1 if faults or not named else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
