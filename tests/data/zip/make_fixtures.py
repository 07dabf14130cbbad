#!/usr/bin/env python3
"""Writes the small zip archives and streams the zip tests read.

Run from this folder: python3 make_fixtures.py (needs the Info-ZIP `zip` tool
for the password archive). The outputs are committed; rerun only to change them.
"""
import gzip
import os
import struct
import subprocess
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED_TIME = (2020, 1, 2, 3, 4, 6)


def entry(name, data=b"", compress=zipfile.ZIP_DEFLATED, attr=None):
    info = zipfile.ZipInfo(name, FIXED_TIME)
    info.compress_type = compress
    if attr is not None:
        info.external_attr = attr
    return info, data


def write(path, entries):
    with zipfile.ZipFile(os.path.join(HERE, path), "w") as z:
        for info, data in entries:
            z.writestr(info, data)


def patch_sizes(path, name, uncompressed=None, crc=None, flip_data_at=None):
    """Rewrites header fields of one entry in both its local and central header."""
    full = os.path.join(HERE, path)
    raw = bytearray(open(full, "rb").read())
    with zipfile.ZipFile(full) as z:
        info = z.getinfo(name)
        local = info.header_offset
    # local header: crc at 14, compressed size 18, uncompressed size 22
    name_len, extra_len = struct.unpack_from("<HH", raw, local + 26)
    data_at = local + 30 + name_len + extra_len
    central = raw.find(b"PK\x01\x02")
    while True:
        assert central >= 0, name
        n = struct.unpack_from("<H", raw, central + 28)[0]
        if raw[central + 46:central + 46 + n] == name.encode():
            break
        central = raw.find(b"PK\x01\x02", central + 4)
    if uncompressed is not None:
        struct.pack_into("<I", raw, local + 22, uncompressed)
        struct.pack_into("<I", raw, central + 24, uncompressed)
    if crc is not None:
        struct.pack_into("<I", raw, local + 14, crc)
        struct.pack_into("<I", raw, central + 16, crc)
    if flip_data_at is not None:
        raw[data_at + flip_data_at] ^= 0x55
    open(full, "wb").write(bytes(raw))


text = b"".join(b"line %04d of the fixture text, repeated to compress well\n" % i for i in range(200))

# Names that try to leave the destination folder, each after a good entry.
write("slip_parent.zip", [entry("good.txt", b"good"), entry("../slip_parent.txt", b"outside")])
write("slip_nested.zip", [entry("good.txt", b"good"), entry("a/../../slip_nested.txt", b"outside")])
write("slip_backslash.zip", [entry("good.txt", b"good"), entry("..\\slip_backslash.txt", b"outside")])
# Names that look odd but stay inside.
write("inside.zip", [
    entry("/abs/x", b"absolute name"),
    entry("a\\b.txt", b"backslash name"),
    entry("./dot/./c.txt", b"dot components"),
    entry("folder/", b""),
    entry("folder\\sub\\", b""),
    entry("..name/ok..txt", b"dots inside names"),
])
# A symbolic-link entry: its target text must land in a regular file.
write("symlink.zip", [entry("link", b"/etc/hostname", zipfile.ZIP_STORED, attr=(0o120777 << 16))])
# Entries whose data does not match their headers.
write("corrupt_data.zip", [entry("good.txt", b"good"), entry("bad.txt", text)])
patch_sizes("corrupt_data.zip", "bad.txt", flip_data_at=40)
write("bad_crc.zip", [entry("bad.txt", text)])
patch_sizes("bad_crc.zip", "bad.txt", crc=zlib.crc32(text) ^ 1)
write("huge_declared.zip", [entry("huge.bin", text)])
patch_sizes("huge_declared.zip", "huge.bin", uncompressed=0xFFFFFFF0)
write("short_declared.zip", [entry("short.bin", text)])
patch_sizes("short_declared.zip", "short.bin", uncompressed=len(text) + 100)
write("long_declared.zip", [entry("long.bin", text)])
patch_sizes("long_declared.zip", "long.bin", uncompressed=len(text) - 100)
# No entries at all.
with open(os.path.join(HERE, "empty.zip"), "wb") as f:
    f.write(b"PK\x05\x06" + bytes(18))

# Written by Info-ZIP with the classic password scheme.
with tempfile.TemporaryDirectory() as tmp:
    os.makedirs(os.path.join(tmp, "docs"))
    with open(os.path.join(tmp, "docs", "secret.txt"), "wb") as f:
        f.write(text)
    with open(os.path.join(tmp, "plain.txt"), "wb") as f:
        f.write(b"not much here\n")
    out = os.path.join(HERE, "infozip_password.zip")
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(["zip", "-q", "-X", "-r", "-P", "s3cr3t pass", out, "docs", "plain.txt"], cwd=tmp, check=True)

# Streams: gzip and zlib wrappers of the same text.
with open(os.path.join(HERE, "text.gz"), "wb") as f:
    f.write(gzip.compress(text, mtime=0))
with open(os.path.join(HERE, "text.zlib"), "wb") as f:
    f.write(zlib.compress(text))
with open(os.path.join(HERE, "text.txt"), "wb") as f:
    f.write(text)
