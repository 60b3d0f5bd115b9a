#!/usr/bin/env python3
"""Writes the seed archives of the fuzzer into a folder.

Small archives that reach every part of the reader: stored and deflated members, folders,
traditional encryption with the fuzzer's password (and a wrong one), a member the reader skips,
a hostile name and an empty archive. The deflated members cover every block type of RFC 1951
(stored, fixed and dynamic codes, several blocks in one stream, a literal-only block), a member
whose output runs past the 32 KB window and a progress countdown, encrypted deflated members,
and streams that break the format in the ways inflate has to refuse. Every record is built here,
so the seeds do not depend on the tools of the machine.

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


def deflate(data, level=9, strategy=zlib.Z_DEFAULT_STRATEGY):
    """A raw deflate stream. zlib picks the block type: level 0 gives stored blocks, Z_FIXED
    the fixed codes, Z_HUFFMAN_ONLY literals only; otherwise dynamic codes for text that
    repeats enough, fixed codes for a short or very regular text."""
    compressor = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return compressor.compress(data) + compressor.flush()


def stored_block(data, final):
    """A stored block by hand: the header bits (BFINAL, BTYPE 00) padded to a byte, LEN, NLEN."""
    return bytes([1 if final else 0]) + struct.pack("<HH", len(data), len(data) ^ 0xFFFF) + data


def several_blocks(first, second, third):
    """One stream of three parts: a non-final stored block, then zlib's blocks for the other
    two with a full flush between them (which ends a block and adds an empty stored one)."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = compressor.compress(second) + compressor.flush(zlib.Z_FULL_FLUSH)
    body += compressor.compress(third) + compressor.flush()
    return stored_block(first, final=False) + body


def member(name, data=b"", method=0, password=None, attributes=0x20, stored_crc=None,
           packed=None):
    """One member as (name, method, flags, crc, payload, size, attributes). packed: the
    compressed bytes as they stand, in place of the deflate of data."""
    crc = zlib.crc32(data) if stored_crc is None else stored_crc
    if packed is not None:
        payload = packed
    else:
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
    words = (b"zip member header folder password deflate inflate window length distance "
             b"literal code tree block stored fixed dynamic").split()
    prose = b" ".join(words[(i * 7 + i // 3) % len(words)] for i in range(300)) + b"\n"
    cut = deflate(prose)
    yield "stored.zip", archive([member("a.txt", b"hello, zipex\n")])
    yield "deflated.zip", archive([member("docs/", attributes=0x10),
                                   member("docs/text.txt", text, method=8),
                                   member("docs/bytes.bin", binary, method=8)])
    yield "fixed-huffman.zip", archive([member("short.txt", b"abcabcabcabc", method=8)])
    yield "deflate-blocks.zip", archive([
        member("dynamic.txt", prose, method=8),
        member("fixed.txt", prose, method=8, packed=deflate(prose, strategy=zlib.Z_FIXED)),
        member("stored.txt", prose, method=8, packed=deflate(prose, level=0)),
        member("literals.txt", prose, method=8,
               packed=deflate(prose, strategy=zlib.Z_HUFFMAN_ONLY)),
        member("runs.bin", b"ab" * 50 + b"a" * 300, method=8,
               packed=deflate(b"ab" * 50 + b"a" * 300, strategy=zlib.Z_RLE)),
        member("blocks.txt", text[:100] + prose + text, method=8,
               packed=several_blocks(text[:100], prose, text))])
    # 40000 bytes from a few dozen: the window wraps and the countdown runs out.
    long_run = b"a" * 20000 + prose[:100] + b"a" * 20000
    yield "long-run.zip", archive([member("long.txt", long_run, method=8)])
    yield "encrypted.zip", archive([member("secret.txt", text, password=PASSWORD),
                                    member("secret.z", text, method=8, password=PASSWORD),
                                    member("dynamic.z", prose, method=8, password=PASSWORD),
                                    member("stored.z", prose, method=8, password=PASSWORD,
                                           packed=deflate(prose, level=0))])
    yield "bad-deflate.zip", archive([
        member("btype3.txt", b"x", method=8, packed=bytes([0x07, 0x00])),
        member("nlen.txt", b"abc", method=8,
               packed=bytes([0x01, 0x03, 0x00, 0x00, 0x00]) + b"abc"),
        member("cut.txt", prose, method=8, packed=cut[:len(cut) // 2]),
        member("overrun.txt", prose[:10], method=8, packed=cut)])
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
