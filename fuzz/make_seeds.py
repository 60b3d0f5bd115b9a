#!/usr/bin/env python3
"""Writes the seed archives of the fuzzer into a folder.

Small archives that reach every part of the reader: stored and deflated members, folders,
traditional encryption with the fuzzer's password (and a wrong one), a member the reader skips,
a hostile name and an empty archive. Every record is built here, so the seeds do not depend on
the tools of the machine.

    make_seeds.py FOLDER
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from zipcrypto import TraditionalCipher  # noqa: E402

PASSWORD = b"password"  # the password the fuzz target passes to ZIP_Decompress
DOS_TIME = (12 << 11) | (34 << 5) | (56 // 2)
DOS_DATE = ((2021 - 1980) << 9) | (6 << 5) | 15


def deflate(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def member(name, data=b"", method=0, password=None, attributes=0x20, stored_crc=None):
    """One member as (name, method, flags, crc, payload, size, attributes)."""
    crc = zlib.crc32(data) if stored_crc is None else stored_crc
    payload = deflate(data) if method == 8 else data
    flags = 0
    if password is not None:
        keys = TraditionalCipher(password)
        header = bytes([0x5A, 0x17, 0x33, 0x80, 0x01, 0xFE, 0x42, 0x99, 0x10, 0x07, 0xC3])
        payload = keys.encrypt(header + bytes([crc >> 24]) + payload)
        flags |= 1
    return (name.encode("cp437"), method, flags, crc, payload, len(data), attributes)


def archive(members, comment=b""):
    local = bytearray()
    central = bytearray()
    for name, method, flags, crc, payload, size, attributes in members:
        offset = len(local)
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, DOS_TIME, DOS_DATE,
                             crc, len(payload), size, len(name), 0) + name + payload
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method,
                               DOS_TIME, DOS_DATE, crc, len(payload), size, len(name), 0, 0, 0,
                               0, attributes, offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central),
                      len(local), len(comment)) + comment
    return bytes(local + central + end)


def seeds():
    text = b"The quick brown fox jumps over the lazy dog.\n" * 40
    binary = bytes(range(256)) + bytes(range(255, -1, -1))
    yield "stored.zip", archive([member("a.txt", b"hello, zipex\n")])
    yield "deflated.zip", archive([member("docs/", attributes=0x10),
                                   member("docs/text.txt", text, method=8),
                                   member("docs/bytes.bin", binary, method=8)])
    yield "fixed-huffman.zip", archive([member("short.txt", b"abcabcabcabc", method=8)])
    yield "encrypted.zip", archive([member("secret.txt", text, password=PASSWORD),
                                    member("secret.z", text, method=8, password=PASSWORD)])
    yield "wrong-password.zip", archive([member("locked.txt", b"locked", password=b"other")])
    yield "skipped.zip", archive([member("method7.bin", b"", method=7, stored_crc=0),
                                  member("hidden.txt", b"hidden", attributes=0x22),
                                  member("label", b"", attributes=0x08),
                                  member("../evil.txt", b"escape")])
    yield "bad-crc.zip", archive([member("bad.txt", b"payload", stored_crc=0x12345678)])
    yield "empty.zip", archive([], comment=b"no members")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
