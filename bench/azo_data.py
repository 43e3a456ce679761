#!/usr/bin/env python3
"""Makes the benchmark's inputs and their AZO streams (see bench/azo_run).

text.bin: C headers from /usr/include in name order, cut at 50 MB.
x86.bin: the .text section of the largest libLLVM on the machine, cut at 50 MB.
Each is encoded in 4 MiB pieces by tests/azo/azo_encoder.py in parallel; a
piece's stream body (between the 2-byte stream header and the end block) is
exactly its blocks, so the bodies joined under one header are one stream.
"""
import glob
import os
import subprocess
import sys
import tempfile
import zlib
from concurrent.futures import ThreadPoolExecutor

SIZE = 50_000_000
PIECE = 4 << 20
JOBS = 6


def make_text(path):
    out = bytearray()
    for name in sorted(glob.glob('/usr/include/**/*.h', recursive=True)):
        if os.path.isfile(name):
            with open(name, 'rb') as f:
                out += f.read()
        if len(out) >= SIZE:
            break
    with open(path, 'wb') as f:
        f.write(out[:SIZE])


def make_x86(path, work):
    libs = sorted(glob.glob('/usr/lib/x86_64-linux-gnu/libLLVM-*.so.1'), key=os.path.getsize)
    text = os.path.join(work, 'text.section')
    subprocess.run(['objcopy', '-O', 'binary', '--only-section=.text', libs[-1], text], check=True)
    with open(text, 'rb') as f:
        body = f.read(SIZE)
    with open(path, 'wb') as f:
        f.write(body)


def encode(root, src, dst, x86):
    encoder = os.path.join(root, 'tests', 'azo', 'azo_encoder.py')
    with open(src, 'rb') as f:
        data = f.read()
    pieces = [data[i:i + PIECE] for i in range(0, len(data), PIECE)]
    with tempfile.TemporaryDirectory() as work:
        def one(i):
            src_i = os.path.join(work, f'{i}.in')
            dst_i = os.path.join(work, f'{i}.azo')
            with open(src_i, 'wb') as f:
                f.write(pieces[i])
            args = [sys.executable, encoder, '--block-size', str(PIECE)]
            if x86:
                args.append('--x86')
            subprocess.run(args + [src_i, dst_i], check=True)
            with open(dst_i, 'rb') as f:
                stream = f.read()
            assert stream[:1] == b'1' and stream[-12:] == bytes(12)
            return stream[2:-12]
        with ThreadPoolExecutor(JOBS) as pool:
            bodies = list(pool.map(one, range(len(pieces))))
    with open(dst, 'wb') as f:
        f.write(bytes([0x31, 1 if x86 else 0]))
        for body in bodies:
            f.write(body)
        f.write(bytes(12))


def main():
    root, data = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        for name, make, x86 in (('text', make_text, False), ('x86', None, True)):
            raw = os.path.join(data, name + '.bin')
            if not os.path.exists(raw):
                make_text(raw) if make else make_x86(raw, work)
            with open(raw, 'rb') as f:
                crc = zlib.crc32(f.read())
            with open(os.path.join(data, name + '.crc'), 'w') as f:
                f.write('%08x\n' % crc)
            stream = os.path.join(data, name + '.azo')
            if not os.path.exists(stream):
                print(f'encoding {raw} (slow, once)', file=sys.stderr)
                encode(root, raw, stream + '.part', x86)
                os.rename(stream + '.part', stream)


if __name__ == '__main__':
    main()
