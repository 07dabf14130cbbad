#!/usr/bin/env python3
"""Writes the two atlas page pictures of the test skeleton.

hero2.png holds the region hand_alt turned 90 degrees counter-clockwise; its
original 25 x 5 picture has a red top-left, green top-right, blue bottom-right
and white bottom-left corner pixel, so tests can check where each corner of a
rotated region is sampled."""
import struct, zlib

def png(path, w, h, px):
    raw = b''.join(b'\0' + b''.join(bytes(px[y][x]) for x in range(w)) for y in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

GREY = (128, 128, 128, 255)
CLEAR = (0, 0, 0, 0)
RED, GREEN, BLUE, WHITE = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255)

# Page 1: body at (0,0) 20x30, hand at (30,2) 24x4.
p1 = [[CLEAR] * 64 for _ in range(32)]
for y in range(30):
    for x in range(20):
        p1[y][x] = GREY
for y in range(2, 6):
    for x in range(30, 54):
        p1[y][x] = GREY
png('hero1.png', 64, 32, p1)

# Page 2: hand_alt, original 25x5, stored turned counter-clockwise at (2,4) as 5x25.
ow, oh = 25, 5
orig = [[GREY] * ow for _ in range(oh)]
orig[0][0], orig[0][ow - 1], orig[oh - 1][ow - 1], orig[oh - 1][0] = RED, GREEN, BLUE, WHITE
p2 = [[CLEAR] * 32 for _ in range(64)]
for y in range(oh):
    for x in range(ow):
        # Counter-clockwise: the right edge becomes the top.
        p2[4 + (ow - 1 - x)][2 + y] = orig[y][x]
for y in range(40, 46):
    for x in range(10, 18):
        p2[y][x] = GREY
png('hero2.png', 32, 64, p2)
