"""Mutants of a file for the hostile-file runs: mutate.py SEED OUTDIR COUNT RANDOMSEED

Writes OUTDIR/<seed name>-NNNN<ext>, each the seed with one or a few of:
bits flipped, bytes set to edge values, a 16- or 32-bit field (most often in
the first 512 bytes, where headers are) set to an edge value, a block cut
out, repeated or overwritten, the file cut short. PNG seeds get their chunk
checksums made right again after the change, so the reader gets past them
to the fields and the picture data."""
import os, random, struct, sys, zlib

seed, outdir, count, rseed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(rseed)
data = open(seed, 'rb').read()
base, ext = os.path.splitext(os.path.basename(seed))
EDGE8 = [0, 1, 0x7F, 0x80, 0xFE, 0xFF]
EDGE = [0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF]


def position(n, header=True):
    if header and rng.random() < 0.6:
        return rng.randrange(min(n, 512))
    return rng.randrange(n)


def mutate(b):
    b = bytearray(b)
    for _ in range(rng.choice([1, 1, 1, 2, 3, 5])):
        if len(b) < 8:
            break
        kind = rng.randrange(7)
        if kind == 0:  # flip bits
            for _ in range(rng.randint(1, 8)):
                b[position(len(b), False)] ^= 1 << rng.randrange(8)
        elif kind == 1:  # edge bytes
            for _ in range(rng.randint(1, 4)):
                b[position(len(b))] = rng.choice(EDGE8)
        elif kind == 2:  # an edge value in a 16- or 32-bit field
            width = rng.choice([2, 4])
            at = position(len(b) - width)
            v = rng.choice(EDGE) & ((1 << (8 * width)) - 1)
            b[at:at + width] = v.to_bytes(width, rng.choice(['little', 'big']))
        elif kind == 3:  # cut a block out
            at = position(len(b), False)
            del b[at:at + rng.randint(1, 4096)]
        elif kind == 4:  # repeat a block
            at = position(len(b), False)
            b[at:at] = b[at:at + rng.randint(1, 4096)]
        elif kind == 5:  # overwrite a block with random bytes
            at = position(len(b), False)
            n = rng.randint(1, 256)
            b[at:at + n] = bytes(rng.randrange(256) for _ in range(n))
        else:  # cut short
            del b[rng.randrange(len(b)):]
    return bytes(b)


def fix_png(b):
    """Recomputes every chunk's CRC (a mutated length ends the walk)."""
    if b[:8] != b'\x89PNG\r\n\x1a\n':
        return b
    out, at = bytearray(b[:8]), 8
    while at + 12 <= len(b):
        n = struct.unpack('>I', b[at:at + 4])[0]
        if at + 12 + n > len(b):
            break
        body = b[at + 4:at + 8 + n]
        out += b[at:at + 8 + n] + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
        at += 12 + n
    return bytes(out + b[at:])


def mutate_png(b):
    """Most often the picture data itself: inflated, changed, deflated again."""
    if rng.random() < 0.5:
        chunks, at = [], 8
        while at + 12 <= len(b):
            n = struct.unpack('>I', b[at:at + 4])[0]
            chunks.append([b[at + 4:at + 8], b[at + 8:at + 8 + n]])
            at += 12 + n
        idat = b''.join(c[1] for c in chunks if c[0] == b'IDAT')
        try:
            raw = zlib.decompress(idat)
        except zlib.error:
            raw = None
        if raw:
            raw = mutate(raw)
            rest = [c for c in chunks if c[0] != b'IDAT' and c[0] != b'IEND']
            if rng.random() < 0.5:  # and sometimes the header's fields too
                ihdr = bytearray(rest[0][1])
                at = rng.randrange(len(ihdr))
                ihdr[at] = rng.choice(EDGE8 + [2, 3, 4, 6, 8, 16])
                rest[0][1] = bytes(ihdr)
            out = bytearray(b[:8])
            for kind, body in rest + [[b'IDAT', zlib.compress(raw)], [b'IEND', b'']]:
                out += struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)
            return bytes(out)
    return fix_png(mutate(b))


for i in range(count):
    m = mutate_png(data) if ext == '.png' else mutate(data)
    open(os.path.join(outdir, '%s-%04d%s' % (base, i, ext)), 'wb').write(m)
