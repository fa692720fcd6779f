#!/usr/bin/env python3
"""Copies its input, text in the ANSI code page of a Chinese Windows (936), to its output as
UTF-8, as it arrives: a Windows program's log shown on a UTF-8 terminal."""
import codecs
import os
import sys


def main():
    decoder = codecs.getincrementaldecoder("gbk")("replace")
    out = sys.stdout.buffer
    while True:
        data = os.read(0, 65536)
        out.write(decoder.decode(data, final=not data).encode("utf-8"))
        out.flush()
        if not data:
            return 0


if __name__ == "__main__":
    sys.exit(main())
