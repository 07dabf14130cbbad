#!/usr/bin/env python3
"""Writes the particle test files: a small picture, and particle plists that
use it by file name or embed it (gzip + base64)."""
import base64, gzip, struct, zlib

def png_bytes(w, h, rgba):
    raw = b''.join(b'\0' + bytes(rgba) * w for _ in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))

open('spark.png', 'wb').write(png_bytes(4, 4, (255, 255, 255, 255)))

def plist(values):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<plist version="1.0">', '<dict>']
    for k, v in values:
        out.append('\t<key>%s</key>' % k)
        if isinstance(v, str):
            out.append('\t<string>%s</string>' % v)
        elif isinstance(v, int):
            out.append('\t<integer>%d</integer>' % v)
        else:
            out.append('\t<real>%r</real>' % v)
    out += ['</dict>', '</plist>', '']
    open(NAME, 'w').write('\n'.join(out))

base = [
    ('angle', 90.0), ('angleVariance', 0.0), ('blendFuncDestination', 771), ('blendFuncSource', 770),
    ('duration', -1.0), ('emitterType', 0),
    ('finishColorAlpha', 0.0), ('finishColorBlue', 1.0), ('finishColorGreen', 1.0), ('finishColorRed', 1.0),
    ('finishColorVarianceAlpha', 0.0), ('finishColorVarianceBlue', 0.0), ('finishColorVarianceGreen', 0.0),
    ('finishColorVarianceRed', 0.0), ('finishParticleSize', -1.0), ('finishParticleSizeVariance', 0.0),
    ('gravityx', 0.0), ('gravityy', 0.0), ('maxParticles', 8), ('maxRadius', 0.0), ('maxRadiusVariance', 0.0),
    ('minRadius', 0.0), ('minRadiusVariance', 0.0), ('particleLifespan', 2.0), ('particleLifespanVariance', 0.0),
    ('radialAccelVariance', 0.0), ('radialAcceleration', 0.0), ('rotatePerSecond', 0.0),
    ('rotatePerSecondVariance', 0.0), ('rotationEnd', 0.0), ('rotationEndVariance', 0.0), ('rotationStart', 0.0),
    ('rotationStartVariance', 0.0), ('sourcePositionVariancex', 0.0), ('sourcePositionVariancey', 0.0),
    ('sourcePositionx', 0.0), ('sourcePositiony', 0.0), ('speed', 16.0), ('speedVariance', 0.0),
    ('startColorAlpha', 1.0), ('startColorBlue', 1.0), ('startColorGreen', 1.0), ('startColorRed', 1.0),
    ('startColorVarianceAlpha', 0.0), ('startColorVarianceBlue', 0.0), ('startColorVarianceGreen', 0.0),
    ('startColorVarianceRed', 0.0), ('startParticleSize', 8.0), ('startParticleSizeVariance', 0.0),
    ('tangentialAccelVariance', 0.0), ('tangentialAcceleration', 0.0), ('textureFileName', 'spark.png'),
]

def with_(changes):
    d = dict(base)
    d.update(changes)
    return sorted(d.items())

# Steady: 8 particles, 2 s each, 4 per second, straight up at 16 units/s, no randomness.
NAME = 'steady.plist'; plist(with_({}))
# Timed: emits for 1 s only.
NAME = 'timed.plist'; plist(with_({'duration': 1.0, 'maxParticles': 4, 'particleLifespan': 0.5}))
# Varied: every variance set, gravity pulling down, radial and tangential pulls, additive blend.
NAME = 'varied.plist'; plist(with_({
    'maxParticles': 50, 'particleLifespan': 1.0, 'particleLifespanVariance': 0.5, 'angleVariance': 60.0,
    'speedVariance': 8.0, 'gravityy': -30.0, 'radialAcceleration': 5.0, 'radialAccelVariance': 2.0,
    'tangentialAcceleration': 3.0, 'tangentialAccelVariance': 1.0, 'startColorVarianceRed': 0.5,
    'finishParticleSize': 2.0, 'finishParticleSizeVariance': 1.0, 'startParticleSizeVariance': 2.0,
    'rotationEnd': 180.0, 'rotationEndVariance': 30.0, 'sourcePositionVariancex': 10.0,
    'sourcePositionVariancey': 4.0, 'blendFuncSource': 1, 'blendFuncDestination': 1}))
# Radius mode with the picture embedded (gzip + base64) and no file by that name.
NAME = 'embedded.plist'; plist(with_({
    'emitterType': 1, 'maxRadius': 40.0, 'minRadius': 0.0, 'rotatePerSecond': 90.0, 'maxParticles': 4,
    'particleLifespan': 1.0, 'textureFileName': 'not_on_disk.png',
    'textureImageData': base64.b64encode(gzip.compress(png_bytes(2, 2, (255, 0, 0, 255)), mtime=0)).decode()}))
