#!/usr/bin/env python3
"""Writes the presentation test pictures into tests/data/present:
critters.png + critters.plist (a sheet of four 32x40 critters in four colours,
one stored turned) and soft_dot.png (a 32x32 dot with a soft edge, particles).
Pure Python so it runs anywhere; the output is committed."""
import math, os, struct, zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'present')

def png(path, w, h, px):
    raw = b''.join(b'\0' + bytes(px[y * w * 4:(y + 1) * w * 4]) for y in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) + \
        chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

def critter(color):
    """32x40: round body, two ears, eyes, a darker belly; transparent around."""
    w, h = 32, 40
    px = [0] * (w * h * 4)
    for y in range(h):
        for x in range(w):
            cx, cy = x + 0.5, y + 0.5
            body = ((cx - 16) / 13) ** 2 + ((cy - 26) / 13) ** 2
            earl = ((cx - 10) / 3.5) ** 2 + ((cy - 9) / 8) ** 2
            earr = ((cx - 22) / 3.5) ** 2 + ((cy - 9) / 8) ** 2
            a = 0.0
            for d in (body, earl, earr):
                a = max(a, min(1.0, max(0.0, (1.0 - d) * 6)))
            r, g, b = color
            if ((cx - 16) / 7) ** 2 + ((cy - 30) / 6) ** 2 < 1:
                r, g, b = (r * 3 // 4, g * 3 // 4, b * 3 // 4)
            if ((cx - 11) ** 2 + (cy - 22) ** 2) < 4 or ((cx - 21) ** 2 + (cy - 22) ** 2) < 4:
                r, g, b = (20, 20, 30)
            i = (y * w + x) * 4
            px[i:i + 4] = [r, g, b, int(a * 255 + 0.5)]
    return w, h, px

def main():
    os.makedirs(OUT, exist_ok=True)
    colours = [(250, 250, 250), (255, 170, 60), (110, 200, 255), (150, 230, 120)]
    names = ['white', 'orange', 'blue', 'green']
    # Sheet 136x40: three upright critters at x 0, 32, 64; the fourth stored
    # turned (40x32) at x 96, so the turned-frame path is drawn too.
    W, H = 136, 40
    sheet = [0] * (W * H * 4)
    frames = []
    for k in range(3):
        w, h, px = critter(colours[k])
        for y in range(h):
            sheet[(y * W + 32 * k) * 4:(y * W + 32 * k + w) * 4] = px[y * w * 4:(y + 1) * w * 4]
        frames.append((names[k], 32 * k, 0, False))
    # The fourth, stored turned 90 degrees clockwise at (96, 0): 40 wide, 32 high.
    w, h, px = critter(colours[3])
    for y in range(h):
        for x in range(w):
            # turned clockwise: source (x, y) lands at (h - 1 - y, x)
            tx, ty = 96 + (h - 1 - y), x
            sheet[(ty * W + tx) * 4:(ty * W + tx) * 4 + 4] = px[(y * w + x) * 4:(y * w + x) * 4 + 4]
    frames.append((names[3], 96, 0, True))
    png(os.path.join(OUT, 'critters.png'), W, H, sheet)
    entries = []
    for name, x, y, turned in frames:
        entries.append(f'''        <key>critter_{name}.png</key>
        <dict>
            <key>frame</key>
            <string>{{{{{x},{y}}},{{32,40}}}}</string>
            <key>offset</key>
            <string>{{0,0}}</string>
            <key>rotated</key>
            <{'true' if turned else 'false'}/>
            <key>sourceColorRect</key>
            <string>{{{{0,0}},{{32,40}}}}</string>
            <key>sourceSize</key>
            <string>{{32,40}}</string>
        </dict>''')
    plist = f'''<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>frames</key>
    <dict>
{chr(10).join(entries)}
    </dict>
    <key>metadata</key>
    <dict>
        <key>format</key>
        <integer>2</integer>
        <key>realTextureFileName</key>
        <string>critters.png</string>
        <key>size</key>
        <string>{{{W},{H}}}</string>
        <key>textureFileName</key>
        <string>critters.png</string>
    </dict>
</dict>
</plist>
'''
    open(os.path.join(OUT, 'critters.plist'), 'w').write(plist)
    w = h = 32
    dot = []
    for y in range(h):
        for x in range(w):
            d = math.hypot(x + 0.5 - 16, y + 0.5 - 16) / 16
            a = max(0.0, 1.0 - d) ** 1.5
            dot += [255, 255, 255, int(a * 255 + 0.5)]
    png(os.path.join(OUT, 'soft_dot.png'), w, h, dot)

main()
