#!/usr/bin/env python3
"""Writes samples/demo.zip, the archive that shows what zipex extracts.

The archive is written byte by byte here (local headers, central directory, end record) so
that every field is known: no data descriptors (the extractor walks the archive from its first
byte and refuses them), DOS dates and times, DOS attribute bytes, and one member with
traditional PKWARE encryption. It holds a member of every method zipex decodes: the texts are
deflated (method 8), the encrypted one included, the binary member is stored (method 0), and
the three texts in legacy/ are shrunk (method 1), reduced with factor 4 (method 5) and
imploded with the 8 KiB window and the literal tree (method 6).

The legacy members are compressed by zipex_legacy_encode, the test encoders of the project as
a command (built with the tests: cmake --build build/native --target zipex_legacy_encode);
--encoder gives its path. --deflate deflates the legacy texts too, and --stored stores every
member: neither needs the encoder, and both give archives that Info-ZIP unzip reads whole.

The output is reproducible: the same options give the same bytes. The 11 leading bytes of the
encryption header, which a writer normally draws at random, are derived from the member name.

Usage: make-samples.py [--out-dir DIR] [--encoder PATH] [--deflate | --stored]
"""

import argparse
import hashlib
import os
import struct
import subprocess
import sys
import zlib

from zipcrypto import TraditionalCipher

PASSWORD = b"zipex-demo"

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
DEFAULT_ENCODER = os.path.join(ROOT, "build", "native", "bin", "zipex_legacy_encode")

# How the members are compressed: each with its own method (the demo), every text deflated,
# or every member stored.
EVERY_METHOD = "every"
DEFLATE_TEXTS = "deflate"
STORE_ALL = "stored"

LOCAL_HEADER_SIGNATURE = 0x04034B50
CENTRAL_HEADER_SIGNATURE = 0x02014B50
END_RECORD_SIGNATURE = 0x06054B50

METHOD_STORED = 0
METHOD_SHRUNK = 1
METHOD_REDUCED_FACTOR_1 = 2  # factors 1 to 4 are methods 2 to 5
METHOD_IMPLODED = 6
METHOD_DEFLATED = 8

REDUCE_FACTOR = 4
# Implode's general-purpose flags: bit 1 an 8 KiB window (else 4 KiB), bit 2 a literal tree
# (else 8 plain bits a literal). The demo's member sets both: every tree and the widest reach.
FLAG_IMPLODE_8K_WINDOW = 0x0002
FLAG_IMPLODE_LITERAL_TREE = 0x0004

FLAG_ENCRYPTED = 0x0001

# Version made by: MS-DOS host (0), format version 2.0, so that readers take the low byte
# of the external attributes as the DOS attribute byte.
VERSION_MADE_BY = 20
VERSION_BASIC = 10  # 1.0: stored, shrunk, reduced and imploded files
VERSION_FEATURES = 20  # 2.0: folders, deflate, traditional encryption

DOS_ARCHIVE = 0x20
DOS_FOLDER = 0x10

ENCRYPTION_HEADER_SIZE = 12


def encryption_header(name, crc):
    """12 header bytes: 11 filler bytes, then the CRC's high byte, which readers check."""
    filler = hashlib.sha256(b"zipex-demo header " + name).digest()[:11]
    return filler + bytes([crc >> 24])


def dos_date(year, month, day):
    return ((year - 1980) << 9) | (month << 5) | day


def dos_time(hour, minute, second):
    # DOS time counts seconds in units of two.
    return (hour << 11) | (minute << 5) | (second // 2)


class Member:
    """legacy: the older method the member shows ("shrink", "reduce" or "implode"); such a
    member is a text too, deflated unless it gets that method."""

    def __init__(self, name, data=b"", folder=False, text=False, encrypted=False,
                 legacy=None, when=(2024, 5, 1, 12, 0, 0)):
        self.name = name.encode("ascii")
        self.data = data
        self.folder = folder
        self.text = text or legacy is not None
        self.encrypted = encrypted
        self.legacy = legacy
        self.when = when


README_TEXT = b"""zipex demo archive
==================

This archive shows what zipex extracts: folders, text files, a small binary
file, one member protected by a password, and a member of every compression
method zipex decodes.

  README.txt                      this file (deflated)
  docs/                           a folder
  docs/guide/                     a folder inside it
  docs/guide/getting-started.txt  a text in the inner folder (deflated)
  secret.txt                      encrypted; the password is zipex-demo
  data/bytes.bin                  every byte value, forwards and backwards (stored)
  legacy/                         the older methods
  legacy/shrunk.txt               shrunk (method 1)
  legacy/reduced.txt              reduced with compression factor 4 (method 5)
  legacy/imploded.txt             imploded: 8 KiB window, literal tree (method 6)

Try:
  zipex -d out demo.zip            keeps the folders
  zipex -j -d flat demo.zip        writes every file into flat/
  zipex -P zipex-demo demo.zip     gives the password on the command line
"""

GUIDE_TEXT = b"""Getting started
---------------

zipex extracts every member of an archive into a folder. Folder names are
kept unless -j is given. Each member is checked against its CRC-32; a member
with bad data is reported and its output removed. On a terminal zipex asks
for the password of encrypted members unless -P gives it.
"""

SECRET_TEXT = b"""You found the secret: traditional PKWARE encryption, checked against the
high byte of this member's CRC-32 and decrypted as it is read.
"""


SHRUNK_TEXT = b"""Shrinking (method 1)
--------------------

Shrinking is dynamic LZW. Every code names a string seen before: the first
256 codes are the single bytes, and each code read defines one more string,
the previous string followed by the first byte of this one. Codes start
9 bits wide; the control code 256 followed by 1 makes every later code one
bit wider, up to 13 bits, and 256 followed by 2 clears the dictionary partly:
every string that is the prefix of no other string is freed, and new strings
take the lowest free codes again.

A string of strings of strings: the more a text repeats itself, the longer
the strings that one code stands for, and the fewer codes the text takes.
"""

REDUCED_TEXT = b"""Reducing (methods 2 to 5)
-------------------------

Reducing works in two steps. Repeated text becomes a DLE byte (144) followed
by a length and a distance; a plain DLE in the text becomes DLE 0. The bytes
of that stream are then coded with follower sets: for each byte value, up to
32 of the bytes that most often follow it, each picked by a short index, and
any other byte announced by one bit and sent as it is.

The compression factor, 1 to 4, is the method less one: it says how many
bits of the byte after the DLE belong to the distance, and the rest of that
byte holds the length. A greater factor reaches farther back and spends more
bytes on long lengths:

  factor   method   distance bits   reaches back   longest match
     1        2           1           512 bytes      385 bytes
     2        3           2          1024 bytes      321 bytes
     3        4           3          2048 bytes      289 bytes
     4        5           4          4096 bytes      273 bytes

This member is reduced with factor 4. Info-ZIP unzip cannot unreduce, and
neither can 7-Zip or bsdtar; zipex can.
"""

IMPLODED_TEXT = b"""Imploding (method 6)
--------------------

Imploding is a sliding dictionary with Shannon-Fano trees. Every literal or
match begins with one bit: 1 for a literal, 0 for a match. The match's
distance is sent as its low bits as they stand and its high bits through a
tree; its length goes through another tree, with an extra byte for the
longest matches. A third tree codes the literals when general-purpose flag
bit 2 is set; otherwise they are 8 plain bits.

Flag bit 1 chooses the window: 8 KiB with 7 low distance bits, or 4 KiB with
6. This member uses the 8 KiB window and the literal tree. The trees are
sent first, each as runs of code lengths.
"""


def demo_members():
    every_byte = bytes(range(256))
    return [
        Member("README.txt", README_TEXT, text=True, when=(2024, 5, 1, 12, 0, 0)),
        Member("docs/", folder=True, when=(2024, 5, 1, 12, 1, 0)),
        Member("docs/guide/", folder=True, when=(2024, 5, 1, 12, 2, 0)),
        Member("docs/guide/getting-started.txt", GUIDE_TEXT, text=True,
               when=(2024, 5, 2, 9, 30, 10)),
        Member("secret.txt", SECRET_TEXT, text=True, encrypted=True,
               when=(2024, 5, 3, 18, 45, 20)),
        Member("data/bytes.bin", every_byte + every_byte[::-1], when=(2024, 5, 4, 7, 15, 30)),
        Member("legacy/", folder=True, when=(2024, 5, 5, 8, 0, 0)),
        Member("legacy/shrunk.txt", SHRUNK_TEXT, legacy="shrink", when=(2024, 5, 5, 8, 1, 2)),
        Member("legacy/reduced.txt", REDUCED_TEXT, legacy="reduce",
               when=(2024, 5, 5, 8, 2, 4)),
        Member("legacy/imploded.txt", IMPLODED_TEXT, legacy="implode",
               when=(2024, 5, 5, 8, 3, 6)),
    ]


class LegacyEncoder:
    """zipex_legacy_encode, run once per member: the content on its standard input, the
    compressed data on its standard output."""

    # The encoder's arguments, the method and the general-purpose flags of each legacy method.
    METHODS = {
        "shrink": (["shrink"], METHOD_SHRUNK, 0),
        "reduce": (["reduce", str(REDUCE_FACTOR)], METHOD_REDUCED_FACTOR_1 + REDUCE_FACTOR - 1,
                   0),
        "implode": (["implode", "--8k", "--literal-tree"], METHOD_IMPLODED,
                    FLAG_IMPLODE_8K_WINDOW | FLAG_IMPLODE_LITERAL_TREE),
    }

    def __init__(self, path):
        self.path = path

    def check(self):
        if not os.access(self.path, os.X_OK):
            sys.exit("make-samples.py: the legacy encoder %s is missing; build it with\n"
                     "  cmake -S . -B build/native -DZIPEX_TESTS=ON && "
                     "cmake --build build/native --target zipex_legacy_encode\n"
                     "or give its path with --encoder (--deflate and --stored need none)"
                     % self.path)

    def compress(self, legacy, data):
        """(method, flags, compressed bytes)"""
        arguments, method, flags = self.METHODS[legacy]
        result = subprocess.run([self.path] + arguments, input=data, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        if result.returncode != 0:
            sys.exit("make-samples.py: %s %s failed: %s" % (
                self.path, " ".join(arguments), result.stderr.decode(errors="replace").strip()))
        return method, flags, result.stdout


def compress(member, mode, encoder):
    """Returns (method, flags, compressed bytes) for a member."""
    if mode == EVERY_METHOD and member.legacy is not None:
        return encoder.compress(member.legacy, member.data)
    if mode != STORE_ALL and member.text:
        compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
        return METHOD_DEFLATED, 0, compressor.compress(member.data) + compressor.flush()
    return METHOD_STORED, 0, member.data


class Record:
    """A member as written: the fields shared by its local and central headers."""

    def __init__(self, member, mode, encoder):
        self.member = member
        self.method, self.flags, payload = compress(member, mode, encoder)
        self.crc = zlib.crc32(member.data)
        if member.encrypted:
            self.flags |= FLAG_ENCRYPTED
            cipher = TraditionalCipher(PASSWORD)
            payload = cipher.encrypt(encryption_header(member.name, self.crc) + payload)
        self.payload = payload
        year, month, day, hour, minute, second = member.when
        self.date = dos_date(year, month, day)
        self.time = dos_time(hour, minute, second)
        basic = self.method != METHOD_DEFLATED and not member.encrypted and not member.folder
        self.version_needed = VERSION_BASIC if basic else VERSION_FEATURES
        self.attributes = DOS_FOLDER if member.folder else DOS_ARCHIVE
        self.offset = 0

    def common_fields(self):
        return (self.version_needed, self.flags, self.method, self.time, self.date, self.crc,
                len(self.payload), len(self.member.data), len(self.member.name))

    def local_header(self):
        return struct.pack("<IHHHHHIIIHH", LOCAL_HEADER_SIGNATURE, *self.common_fields(), 0)

    def central_header(self):
        # extra-field length, comment length, disk number, internal attributes
        return struct.pack("<IH" + "HHHHHIIIH" + "HHHH" + "II", CENTRAL_HEADER_SIGNATURE,
                           VERSION_MADE_BY, *self.common_fields(), 0, 0, 0, 0,
                           self.attributes, self.offset)


def end_record(count, directory_size, directory_offset):
    return struct.pack("<IHHHHIIH", END_RECORD_SIGNATURE, 0, 0, count, count, directory_size,
                       directory_offset, 0)


def archive_bytes(members, mode, encoder):
    records = [Record(m, mode, encoder) for m in members]
    out = bytearray()
    for record in records:
        record.offset = len(out)
        out += record.local_header() + record.member.name + record.payload
    directory_offset = len(out)
    for record in records:
        out += record.central_header() + record.member.name
    out += end_record(len(records), len(out) - directory_offset, directory_offset)
    return bytes(out)


def main(argv):
    parser = argparse.ArgumentParser(description="Writes the demo archive demo.zip.")
    parser.add_argument("--out-dir", default=os.path.join(ROOT, "samples"),
                        help="folder to write demo.zip into (default: samples/)")
    parser.add_argument("--encoder", default=DEFAULT_ENCODER,
                        help="zipex_legacy_encode, which compresses the legacy members "
                             "(default: build/native/bin/zipex_legacy_encode)")
    parser.set_defaults(mode=EVERY_METHOD)
    modes = parser.add_mutually_exclusive_group()
    modes.add_argument("--deflate", dest="mode", action="store_const", const=DEFLATE_TEXTS,
                       help="deflate every text member (method 8), the legacy ones too")
    modes.add_argument("--stored", dest="mode", action="store_const", const=STORE_ALL,
                       help="store every member (method 0)")
    args = parser.parse_args(argv)
    encoder = LegacyEncoder(args.encoder)
    if args.mode == EVERY_METHOD:
        encoder.check()
    os.makedirs(args.out_dir, exist_ok=True)
    path = os.path.join(args.out_dir, "demo.zip")
    with open(path, "wb") as f:
        f.write(archive_bytes(demo_members(), args.mode, encoder))
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
