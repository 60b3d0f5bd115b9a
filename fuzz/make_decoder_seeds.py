#!/usr/bin/env python3
"""Writes the seeds of the per-decoder fuzz targets: every unencrypted member of the given
archives, in the form the targets read (see decoder_harness.h), sorted by decoder.

    make_decoder_seeds.py OUT_FOLDER ARCHIVE_OR_FOLDER...

OUT_FOLDER receives one folder per decoder (stored, inflate, explode, unshrink, unreduce) and
per method of the tool's (bzip2, lzma, xz, zstd, deflate64), and "tables" the deflated and
imploded members again for the target that compares the trees' tables with the one-bit walk
(variant bit 2 marks an imploded member there). Seeds of the tool's methods are also written
here: bzip2, LZMA and xz by Python, zstd by the zstd command and Deflate64 by 7-Zip, each
where it is installed.
Archives are walked from their first local header, record after record; members with a data
descriptor, encrypted members and members of 1 MiB or more are left out.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

LOCAL_HEADER = b"PK\x03\x04"
SIZE_LIMIT = 1 << 20

# method -> (decoder, variant bits from the general-purpose flags)
DECODERS = {
    0: ("stored", lambda method, flags: 0),
    1: ("unshrink", lambda method, flags: 0),
    2: ("unreduce", lambda method, flags: method - 2),
    3: ("unreduce", lambda method, flags: method - 2),
    4: ("unreduce", lambda method, flags: method - 2),
    5: ("unreduce", lambda method, flags: method - 2),
    6: ("explode", lambda method, flags: (flags >> 1) & 3),
    8: ("inflate", lambda method, flags: 0),
    # The tool's decoders of the methods beyond the library's (fuzz_method.cpp); variant bit 0
    # of LZMA's is the end-marker flag.
    9: ("deflate64", lambda method, flags: 0),
    12: ("bzip2", lambda method, flags: 0),
    14: ("lzma", lambda method, flags: 1 if flags & 0x02 else 0),
    95: ("xz", lambda method, flags: 0),
    93: ("zstd", lambda method, flags: 0),
}

# The decoders the tables target runs, and the variant bit that picks each there.
TABLE_VARIANTS = {"inflate": 0, "explode": 4}


def members(data):
    """(method, flags, uncompressed size, compressed bytes) of each local record in order."""
    at = 0
    while data[at:at + 4] == LOCAL_HEADER and at + 30 <= len(data):
        (flags, method, _time, _date, _crc, compressed, uncompressed, name_length,
         extra_length) = struct.unpack("<HHHHIIIHH", data[at + 6:at + 30])
        start = at + 30 + name_length + extra_length
        if flags & 0x08:
            return  # sizes follow the data: the walk cannot go on
        yield method, flags, uncompressed, data[start:start + compressed]
        at = start + compressed


def seed(method, flags, uncompressed, compressed):
    decoder, variant = DECODERS[method]
    size = struct.pack("<I", uncompressed)[:3]
    return decoder, bytes([variant(method, flags)]) + size + compressed


def archives(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                if name.lower().endswith(".zip"):
                    yield os.path.join(path, name)
        elif os.path.isfile(path):
            yield path


SEED_TEXT = b"".join(b"seed line %d\n" % i for i in range(400))


def zstd_seed(text):
    """A zstd frame of text by the zstd command, or None where it is not installed."""
    if shutil.which("zstd") is None:
        return None
    return subprocess.run(["zstd", "-q", "-c", "-19"], input=text, stdout=subprocess.PIPE,
                          check=True).stdout


def deflate64_seeds(out):
    """Deflate64 members by 7-Zip, of the text and of a repeated block of noise (distances past
    32 KiB), in the form of the deflate64 target; none where 7-Zip is not installed."""
    sevenzip = shutil.which("7zz") or shutil.which("7z")
    if sevenzip is None:
        return 0
    block = bytes(random.Random(5).getrandbits(8) for _ in range(40000))
    written = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, content in (("text", SEED_TEXT), ("repeats", block * 3 + b"x" * 70000)):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
            archive = os.path.join(folder, name + ".zip")
            subprocess.run([sevenzip, "a", "-tzip", "-mm=Deflate64", "-bso0", "-bsp0", archive,
                            name], cwd=folder, check=True, stdout=subprocess.DEVNULL)
            with open(archive, "rb") as f:
                for method, flags, uncompressed, compressed in members(f.read()):
                    if method != 9:
                        continue
                    decoder, body = seed(method, flags, uncompressed, compressed)
                    with open(os.path.join(out, decoder, "7zip-" + name), "wb") as f:
                        f.write(body)
                    written += 1
    return written


def library_seeds(out):
    """Members of the tool's methods of a short text: bzip2, LZMA (the ZIP layout, with the end
    marker) and xz by Python, zstd by the zstd command; Deflate64 by 7-Zip."""
    import bz2
    import lzma
    text = SEED_TEXT
    filters = [{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16}]
    properties = lzma._encode_filter_properties(filters[0])
    zip_lzma = (b"\x10\x02" + struct.pack("<H", len(properties)) + properties +
                lzma.compress(text, format=lzma.FORMAT_RAW, filters=filters))
    seeds = {"bzip2": (0, bz2.compress(text)), "lzma": (1, zip_lzma),
             "xz": (0, lzma.compress(text, format=lzma.FORMAT_XZ))}
    zstd = zstd_seed(text)
    if zstd is not None:
        seeds["zstd"] = (0, zstd)
    for name, (variant, compressed) in seeds.items():
        writer = "zstd" if name == "zstd" else "python"
        with open(os.path.join(out, name, writer + "-" + name), "wb") as f:
            f.write(bytes([variant]) + struct.pack("<I", len(text))[:3] + compressed)
    return len(seeds) + deflate64_seeds(out)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    for decoder in {d for d, _ in DECODERS.values()} | {"tables"}:
        os.makedirs(os.path.join(out, decoder), exist_ok=True)
    written = 0
    for path in archives(sys.argv[2:]):
        with open(path, "rb") as f:
            data = f.read()
        for index, (method, flags, uncompressed, compressed) in enumerate(members(data)):
            if method not in DECODERS or flags & 0x01 or uncompressed >= SIZE_LIMIT:
                continue
            decoder, body = seed(method, flags, uncompressed, compressed)
            name = "%s-%d" % (os.path.basename(path), index)
            with open(os.path.join(out, decoder, name), "wb") as f:
                f.write(body)
            written += 1
            if decoder in TABLE_VARIANTS:
                with open(os.path.join(out, "tables", name), "wb") as f:
                    f.write(bytes([body[0] | TABLE_VARIANTS[decoder]]) + body[1:])
    written += library_seeds(out)
    print("make_decoder_seeds: %d seeds" % written)


if __name__ == "__main__":
    main()
