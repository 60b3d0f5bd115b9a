#!/usr/bin/env python3
"""Writes samples/demo.zip, the archive that shows what zipex extracts.

The archive is written byte by byte here (local headers, central directory, end record) so
that every field is known: no data descriptors (the extractor walks the archive from its first
byte and refuses them), DOS dates and times, DOS attribute bytes, and one member with
traditional PKWARE encryption. The text members are compressed with raw deflate (method 8), the
encrypted one included, and the binary member is stored (method 0); --stored stores every member
instead.

The output is reproducible: the same options give the same bytes. The 11 leading bytes of the
encryption header, which a writer normally draws at random, are derived from the member name.

Usage: make-samples.py [--out-dir DIR] [--deflate | --stored]
"""

import argparse
import hashlib
import os
import struct
import sys
import zlib

from zipcrypto import TraditionalCipher

PASSWORD = b"zipex-demo"

# Whether demo.zip deflates its text members when no option says otherwise. The engine inflates,
# so the demo shows both methods: deflated texts beside a stored binary member.
DEFLATE_BY_DEFAULT = True

LOCAL_HEADER_SIGNATURE = 0x04034B50
CENTRAL_HEADER_SIGNATURE = 0x02014B50
END_RECORD_SIGNATURE = 0x06054B50

METHOD_STORED = 0
METHOD_DEFLATED = 8

FLAG_ENCRYPTED = 0x0001

# Version made by: MS-DOS host (0), format version 2.0, so that readers take the low byte
# of the external attributes as the DOS attribute byte.
VERSION_MADE_BY = 20
VERSION_STORED = 10  # 1.0: plain stored files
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
    def __init__(self, name, data=b"", folder=False, text=False, encrypted=False,
                 when=(2024, 5, 1, 12, 0, 0)):
        self.name = name.encode("ascii")
        self.data = data
        self.folder = folder
        self.text = text
        self.encrypted = encrypted
        self.when = when


README_TEXT = b"""zipex demo archive
==================

This archive shows what zipex extracts: folders, text files, a small binary
file and one member protected by a password.

  README.txt                      this file
  docs/                           a folder
  docs/guide/                     a folder inside it
  docs/guide/getting-started.txt  a text in the inner folder
  secret.txt                      encrypted; the password is zipex-demo
  data/bytes.bin                  every byte value, forwards and backwards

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
    ]


def compress(member, deflate):
    """Returns (method, compressed bytes) for a member."""
    if deflate and member.text:
        compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
        return METHOD_DEFLATED, compressor.compress(member.data) + compressor.flush()
    return METHOD_STORED, member.data


class Record:
    """A member as written: the fields shared by its local and central headers."""

    def __init__(self, member, deflate):
        self.member = member
        self.method, payload = compress(member, deflate)
        self.crc = zlib.crc32(member.data)
        self.flags = 0
        if member.encrypted:
            self.flags |= FLAG_ENCRYPTED
            cipher = TraditionalCipher(PASSWORD)
            payload = cipher.encrypt(encryption_header(member.name, self.crc) + payload)
        self.payload = payload
        year, month, day, hour, minute, second = member.when
        self.date = dos_date(year, month, day)
        self.time = dos_time(hour, minute, second)
        simple = self.method == METHOD_STORED and not member.encrypted and not member.folder
        self.version_needed = VERSION_STORED if simple else VERSION_FEATURES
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


def archive_bytes(members, deflate):
    records = [Record(m, deflate) for m in members]
    out = bytearray()
    for record in records:
        record.offset = len(out)
        out += record.local_header() + record.member.name + record.payload
    directory_offset = len(out)
    for record in records:
        out += record.central_header() + record.member.name
    out += end_record(len(records), len(out) - directory_offset, directory_offset)
    return bytes(out)


def default_out_dir():
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                         "samples"))


def main(argv):
    parser = argparse.ArgumentParser(description="Writes the demo archive demo.zip.")
    parser.add_argument("--out-dir", default=default_out_dir(),
                        help="folder to write demo.zip into (default: samples/)")
    parser.add_argument("--deflate", action="store_true", default=DEFLATE_BY_DEFAULT,
                        help="deflate the text members (method 8), the default")
    parser.add_argument("--stored", dest="deflate", action="store_false",
                        help="store every member (method 0)")
    args = parser.parse_args(argv)
    os.makedirs(args.out_dir, exist_ok=True)
    path = os.path.join(args.out_dir, "demo.zip")
    with open(path, "wb") as f:
        f.write(archive_bytes(demo_members(), args.deflate))
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
