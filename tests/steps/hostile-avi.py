#!/usr/bin/env python3
"""Small AVI files as capture programs and hostile writers leave them.

  hostile-avi.py whole SEED FRAMES OUT      idx1 only, entries in file order
  hostile-avi.py cut-idx1 SEED OUT          7 frames, the file ends inside entry 10 of its 14 idx1 entries
  hostile-avi.py unsized-movi-avix SEED OUT RIFF AVI and its movi list of size 0 (5 frames), then a whole
                                            RIFF AVIX part of 5 more; no index
  hostile-avi.py ix00 COUNT OUT             no index: COUNT empty ix00 chunks, then one frame

Video is 16x16 RGB (BI_RGB, one 00db chunk a frame) at 25 frames/s, audio
8 kHz 16-bit mono PCM (one 01wb chunk of 320 bytes a frame; none in ix00
files). Every chunk's bytes are a pattern of the seed and its number, so that
a parser's frames tell each from every other."""
import struct
import sys

WIDTH, HEIGHT, RATE = 16, 16, 25
FRAME_BYTES = WIDTH * HEIGHT * 3
AUDIO_BYTES = 8000 * 2 // RATE


def chunk(cid, body):
    return cid + struct.pack('<I', len(body)) + body + (b'\0' if len(body) & 1 else b'')


def lst(kind, body, size=None):
    return b'LIST' + struct.pack('<I', len(body) + 4 if size is None else size) + kind + body


def pattern(seed, n, size):
    x = (seed * 2654435761 + n * 40503 + 1) & 0xffffffff
    out = bytearray(size)
    for i in range(size):
        x = (x * 1103515245 + 12345) & 0xffffffff
        out[i] = x >> 24
    return bytes(out)


def header(frames, audio, has_index):
    streams = 2 if audio else 1
    avih = struct.pack('<14I', 1000000 // RATE, 0, 0, 0x10 if has_index else 0, frames, 0, streams,
                       FRAME_BYTES, WIDTH, HEIGHT, 0, 0, 0, 0)
    strh = struct.pack('<4s4sIHHIIIIIIIIhhhh', b'vids', b'\0\0\0\0', 0, 0, 0, 0, 1, RATE, 0, frames,
                       FRAME_BYTES, 0xffffffff, 0, 0, 0, WIDTH, HEIGHT)
    strf = struct.pack('<IiiHHIIiiII', 40, WIDTH, HEIGHT, 1, 24, 0, FRAME_BYTES, 0, 0, 0, 0)
    body = chunk(b'avih', avih) + lst(b'strl', chunk(b'strh', strh) + chunk(b'strf', strf))
    if audio:
        strh = struct.pack('<4s4sIHHIIIIIIIIhhhh', b'auds', b'\0\0\0\0', 0, 0, 0, 0, 1, 8000, 0,
                           frames * AUDIO_BYTES // 2, AUDIO_BYTES, 0xffffffff, 2, 0, 0, 0, 0)
        strf = struct.pack('<HHIIHHH', 1, 1, 8000, 16000, 2, 16, 0)
        body += lst(b'strl', chunk(b'strh', strh) + chunk(b'strf', strf))
    return lst(b'hdrl', body)


def frame_chunks(seed, first, count, audio):
    out = []
    for n in range(first, first + count):
        out.append((b'00db', pattern(seed, 2 * n, FRAME_BYTES)))
        if audio:
            out.append((b'01wb', pattern(seed, 2 * n + 1, AUDIO_BYTES)))
    return out


def movi_body(chunks):
    """The movi list's body after its fourcc, and the idx1 entries naming it
    (offsets from the movi fourcc, in file order)."""
    body, entries, at = b'', b'', 4
    for cid, data in chunks:
        entries += cid + struct.pack('<III', 0x10, at, len(data))
        c = chunk(cid, data)
        body += c
        at += len(c)
    return body, entries


def whole(seed, frames):
    movi, entries = movi_body(frame_chunks(seed, 0, frames, True))
    body = b'AVI ' + header(frames, True, True) + lst(b'movi', movi) + chunk(b'idx1', entries)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def cut_idx1(seed):
    file = whole(seed, 7)
    idx1 = file.rindex(b'idx1')
    return file[:idx1 + 8 + 9 * 16 + 7]


def unsized_movi_avix(seed):
    first, _ = movi_body(frame_chunks(seed, 0, 5, True))
    riff = b'RIFF' + struct.pack('<I', 0) + b'AVI ' + header(10, True, False) + lst(b'movi', first, 0)
    second, _ = movi_body(frame_chunks(seed, 5, 5, True))
    avix = b'AVIX' + lst(b'movi', second)
    return riff + b'RIFF' + struct.pack('<I', len(avix)) + avix


def ix00(count):
    movi = b'ix00\0\0\0\0' * count + chunk(b'00db', pattern(1, 0, FRAME_BYTES))
    body = b'AVI ' + header(1, False, False) + lst(b'movi', movi)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def main(argv):
    kind, args = argv[1], argv[2:]
    makers = {
        'whole': lambda: whole(int(args[0]), int(args[1])),
        'cut-idx1': lambda: cut_idx1(int(args[0])),
        'unsized-movi-avix': lambda: unsized_movi_avix(int(args[0])),
        'ix00': lambda: ix00(int(args[0])),
    }
    with open(args[-1], 'wb') as out:
        out.write(makers[kind]())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
