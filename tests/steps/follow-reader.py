#!/usr/bin/env python3
"""A reader that follows a growing file, as a player does: copies FILE to OUT
as it grows, reading whatever is there and looking again a moment later at
its end, until STOP exists and OUT holds all of FILE's length then."""
import os
import sys
import time


def main():
    path, out_path, stop = sys.argv[1:4]
    done = 0
    with open(path, "rb") as f, open(out_path, "wb") as out:
        while True:
            data = f.read(1 << 20)
            if data:
                out.write(data)
                done += len(data)
                continue
            if os.path.exists(stop) and done >= os.path.getsize(path):
                break
            time.sleep(0.01)
    return 0


if __name__ == "__main__":
    sys.exit(main())
