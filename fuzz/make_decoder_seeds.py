#!/usr/bin/env python3
"""Writes the seeds of the per-decoder fuzz targets: every unencrypted member of the given
archives, in the form the targets read (see decoder_harness.h), sorted by decoder.

    make_decoder_seeds.py OUT_FOLDER ARCHIVE_OR_FOLDER...

OUT_FOLDER receives one folder per decoder (stored, inflate, explode, unshrink, unreduce), and
"tables" the deflated and imploded members again for the target that compares the trees'
tables with the one-bit walk (variant bit 2 marks an imploded member there).
Archives are walked from their first local header, record after record; members with a data
descriptor, encrypted members and members of 1 MiB or more are left out.
"""
import os
import struct
import sys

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
    # The tool's decoders through the compression libraries (fuzz_library_methods.cpp).
    12: ("library_methods", lambda method, flags: 0),
    14: ("library_methods", lambda method, flags: 1 | (4 if flags & 0x02 else 0)),
    95: ("library_methods", lambda method, flags: 2),
    93: ("library_methods", lambda method, flags: 3),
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


def library_seeds(folder):
    """Members of the library methods Python writes itself: bzip2, LZMA (the ZIP layout, with
    the end marker) and xz, of a short text."""
    import bz2
    import lzma
    text = b"".join(b"seed line %d\n" % i for i in range(400))
    filters = [{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16}]
    properties = lzma._encode_filter_properties(filters[0])
    zip_lzma = (b"\x10\x02" + struct.pack("<H", len(properties)) + properties +
                lzma.compress(text, format=lzma.FORMAT_RAW, filters=filters))
    seeds = {"bzip2": (0, bz2.compress(text)), "lzma": (1 | 4, zip_lzma),
             "xz": (2, lzma.compress(text, format=lzma.FORMAT_XZ))}
    for name, (variant, compressed) in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes([variant]) + struct.pack("<I", len(text))[:3] + compressed)
    return len(seeds)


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
    written += library_seeds(os.path.join(out, "library_methods"))
    print("make_decoder_seeds: %d seeds" % written)


if __name__ == "__main__":
    main()
