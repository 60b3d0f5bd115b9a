#!/usr/bin/env python3
"""zipex beside unzip, 7-Zip and bsdtar on archives it did not make.

The archives:
  - the test archives that other ZIP readers' test suites ship in Debian's packages (Go's
    archive/zip in golang-1.19-src, Python's zipfile and zipimport tests in
    libpython3.11-testsuite, the Rust zip crate's in librust-zip-dev), read where the packages
    install them, and the legacy archives beside the project;
  - archives made now by the real writers (Info-ZIP zip, Python's zipfile, 7-Zip, bsdtar) from
    a small tree of files;
  - archives of Python's zipfile with the extra fields, comments, names, sizes and DOS times
    that decide what a listing shows, and a few made against readers (overlapping members).

For each archive:
  - unzip, 7zz, bsdtar and zipex each extract it into a folder of their own; where one of the
    three extracted it, zipex gives the same names, kinds, bytes, executable bits and link
    targets, and exits 0; so every archive made here is checked against 7-Zip's extraction;
  - zipex -l and -v print exactly what unzip -l and -v print, wherever unzip lists it;
and an archive named without its suffix is found as unzip finds it.
Every difference that stays is a row of EXCEPTIONS with its reason; a row that no longer
matches a difference fails too, so that the table cannot outlive what it explains. A package
or tool that is missing skips its part, saying so.

  readers_test.py --zipex PATH [--unzip PATH] [--sevenzip PATH] [--bsdtar PATH] [--zip PATH]
"""
import argparse
import base64
import io
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import zlib
import zipfile

GO_TESTDATA = "/usr/share/go-1.19/src/archive/zip/testdata"
GO_PACKAGE = "golang-1.19-src"
PYTHON_TESTS = "/usr/lib/python3.11/test"
PYTHON_PACKAGE = "libpython3.11-testsuite"
# Archives of Python's tests, beside its modules and caches.
PYTHON_ARCHIVES = [
    "zipdir.zip",
    "zip_cp437_header.zip",
    "ziptestdata/exe_with_zip",
    "ziptestdata/exe_with_z64",
    "test_importlib/zipdata01/ziptestdata.zip",
    "test_importlib/zipdata02/ziptestdata.zip",
    "test_importlib/namespace_pkgs/top_level_portion1.zip",
    "test_importlib/namespace_pkgs/missing_directory.zip",
    "test_importlib/namespace_pkgs/nested_portion1.zip",
    "test_importlib/data/example-21.12-py3-none-any.whl",
    "test_importlib/data/example-21.12-py3.6.egg",
    "test_importlib/data/example2-1.0.0-py3-none-any.whl",
]
RUST_ZIP_TESTDATA = "/usr/share/cargo/registry/zip-0.6.3/tests/data"
RUST_ZIP_PACKAGE = "librust-zip-dev"
# The password of the encrypted archives among them.
PACKAGE_PASSWORDS = {"rust-zip/aes_archive.zip": "helloworld"}
CORPUS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                       "..", "..", "..", "shared", "corpus"))

# A local time zone with summer time, so that a time shown in UTC, or a DOS time taken for
# UTC, shows in the listings.
LISTING_TZ = "EST5EDT,M3.2.0,M11.1.0"

# The differences that stay, keyed by the archive's name (its label below) and what differs:
#   ("extract", TOOL)  zipex's extraction differs from TOOL's, which extracted the archive;
#   ("list", None)     zipex -l differs from unzip -l, or only one of them lists the archive.
# Kinds: "zipex refuses on purpose", "zipex is right", "pending: FEATURE" (a feature being
# built beside this test; the row goes once it is merged).
EXCEPTIONS = {
    ("go/dupdir.zip", "extract", "bsdtar"): (
        "zipex refuses on purpose",
        "a/b is both a file and, after it, a folder holding a/b/c: bsdtar deletes the file it "
        "has just written to make the folder; zipex, as unzip, keeps the file and fails the "
        "folder and what is in it, since a member never deletes a file to make way for a folder"),
    ("python/zip_cp437_header.zip", "extract", "unzip"): (
        "zipex is right",
        "a name from a FAT host without the UTF-8 flag: Debian's unzip converts its bytes from "
        "cp437 to ISO-8859-1 (0x91 0x86 become 0xe6 0xe5), a name that is neither the archive's "
        "nor UTF-8; zipex writes the name's bytes unchanged, as 7-Zip and bsdtar do"),
    ("python/zip_cp437_header.zip", "list", None): (
        "zipex is right",
        "the same name: unzip -l prints its ISO-8859-1 conversion raw, zipex the archive's bytes "
        "with 0x91 and 0x86, C1 control codes when taken for ISO-8859-1, escaped as \\x91 and "
        "\\x86 as every name is on a terminal"),
    ("zip-backslash", "extract", "bsdtar"): (
        "zipex is right",
        "a name from Unix holding a backslash: bsdtar takes it for a folder separator whatever "
        "the host; zipex, as unzip and 7-Zip, writes one file back\\slash.txt, since only a name "
        "from MS-DOS, OS/2 or Windows without a slash uses backslashes so"),
    ("names-c0-controls", "extract", "unzip"): (
        "zipex is right",
        "control characters never reach the file system: zipex writes '_' in their place; "
        "unzip drops some of them and keeps others"),
    ("names-c0-controls", "extract", "7zz"): (
        "zipex is right", "as for unzip: 7-Zip writes the control characters raw"),
    ("names-c0-controls", "extract", "bsdtar"): (
        "zipex is right", "as for unzip: bsdtar writes the control characters raw"),
    ("names-c0-controls", "list", None): (
        "zipex is right",
        "zipex -l shows the names as written to disk, with '_' for each control character; "
        "unzip -l shows the stored ones with ^ escapes"),
    ("names-del", "extract", "unzip"): (
        "zipex is right", "as names-c0-controls, for DEL"),
    ("names-del", "extract", "7zz"): ("zipex is right", "as names-c0-controls, for DEL"),
    ("names-del", "extract", "bsdtar"): ("zipex is right", "as names-c0-controls, for DEL"),
    ("names-del", "list", None): (
        "zipex is right",
        "unzip -l prints DEL raw, where zipex shows the name as written to disk, with '_'"),
    ("names-c1-control", "list", None): (
        "zipex is right",
        "U+0085, a C1 control code that terminals may act on: unzip -l prints it raw, zipex "
        "escapes it as \\x85"),
    ("comment-controls", "list", None): (
        "zipex is right",
        "unzip -l shows ESC in a comment as ^[ but lets BEL, BS, DEL and the C1 codes (0x9b is "
        "CSI) reach the terminal raw; zipex escapes them as in names"),
    ("suffix-file-is-taken", "list", None): (
        "zipex is right",
        "a is a file but no ZIP archive: unzip -l a prints a's Archive line, then lists a.zip "
        "under it and exits 0, a listing of another archive than the one named; zipex reports "
        "that a is not a ZIP archive it can read"),
    ("path-controls", "list", None): (
        "zipex is right",
        "the archive's path in the header line: unzip -l prints its control characters raw, "
        "zipex escapes them as in names"),
    ("crafted-attribute-folder", "extract", "unzip"): (
        "zipex is right",
        "a name without a trailing slash that its DOS attribute (0x10) marks as a folder: unzip "
        "writes an empty file, zipex makes the folder, as 7-Zip and bsdtar do"),
    ("crafted-overlap", "extract", "7zz"): (
        "zipex refuses on purpose",
        "two.txt's central record points at one.txt's data: 7-Zip writes both, zipex writes "
        "one.txt and reports two.txt as bad data (its data overlap another member's), the "
        "defence against overlapping zip bombs; unzip refuses the archive, bsdtar reads the "
        "local headers and writes one.txt only"),
    ("crafted-overlap", "extract", "bsdtar"): (
        "zipex refuses on purpose",
        "bsdtar reads the local headers, finds one member and exits 0; zipex writes the same "
        "one.txt but exits 6 for two.txt, as for 7-Zip"),
    ("python/ziptestdata/exe_with_z64", "extract", "bsdtar"): (
        "zipex is right",
        "a shell script before an archive of zip - - with a ZIP64 end record: bsdtar finds no "
        "member and exits 0 having extracted nothing; zipex, unzip and 7-Zip extract the "
        "member '-'"),
    ("rust-zip/zip64_demo.zip", "extract", "bsdtar"): (
        "zipex is right",
        "an archive of zip - - with a ZIP64 end record: bsdtar finds no member and exits 0 "
        "having extracted nothing; zipex and unzip extract the member '-'"),
}


class Failures:
    def __init__(self):
        self.lines = []
        self.comparisons = 0  # extractions and listings set side by side

    def add(self, label, text):
        self.lines.append(f"{label}: {text}")


def run(command, cwd=None, env=None):
    """Runs a command without a terminal; returns (status, stdout bytes, stderr bytes)."""
    done = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return done.returncode, done.stdout, done.stderr


def tree_of(root):
    """Every path below root (bytes, relative, '/' separated): ('dir',), ('file', bytes,
    executable) or ('link', target)."""
    tree = {}
    root_b = os.fsencode(root)
    for folder, dirs, files in os.walk(root_b):
        for name in dirs + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root_b)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                tree[relative] = ("link", os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                tree[relative] = ("dir",)
            else:
                with open(path, "rb") as f:
                    tree[relative] = ("file", f.read(), bool(info.st_mode & stat.S_IXUSR))
    return tree


def describe(entry):
    if entry is None:
        return "absent"
    if entry[0] == "file":
        return f"{'an executable' if entry[2] else 'a'} file of {len(entry[1])} bytes"
    if entry[0] == "link":
        return f"a link to {entry[1]!r}"
    return "a folder"


def tree_differences(ours, theirs):
    """The paths where the two trees differ, each with what both hold there."""
    lines = []
    for path in sorted(set(ours) | set(theirs)):
        a, b = ours.get(path), theirs.get(path)
        if a != b:
            lines.append(f"{path!r}: zipex {describe(a)}, theirs {describe(b)}"
                         + (" with other bytes" if a and b and a[0] == b[0] == "file"
                            and a[1] != b[1] else ""))
    return lines


# How each tool extracts into a folder, and the exit statuses that say it extracted the
# archive (unzip's 1 is a warning after which every member was processed). An archive without
# encryption ignores the password.
def extract_commands(tools, archive, out, password):
    password = password or "zipex-none"
    commands = {
        "unzip": ([tools.unzip, "-o", "-qq", "-P", password, archive, "-d", out], {0, 1}),
        "7zz": ([tools.sevenzip, "x", "-y", "-bd", f"-p{password}", f"-o{out}", archive], {0}),
        "bsdtar": ([tools.bsdtar, "--passphrase", password, "-x", "-f", archive, "-C", out],
                   {0}),
    }
    return {tool: entry for tool, entry in commands.items() if entry[0][0] is not None}


def compare_extraction(tools, label, archive, password, scratch, failures, used):
    ours_dir = os.path.join(scratch, "zipex")
    os.makedirs(ours_dir)
    status, _, err = run([tools.zipex, "-o", "-q", "-P", password or "zipex-none", "-d",
                          ours_dir, archive])
    ours = tree_of(ours_dir)
    report = [f"zipex {status}"]
    for tool in extract_commands(tools, archive, "", password):
        out = os.path.join(scratch, tool)
        os.makedirs(out)
        command, good = extract_commands(tools, archive, out, password)[tool]
        their_status, _, _ = run(command)
        report.append(f"{tool} {their_status}")
        if their_status not in good:
            continue
        differences = tree_differences(ours, tree_of(out))
        if status != 0:
            differences.insert(0, f"zipex exits {status}: {err.decode(errors='replace').strip()}")
        check(label, ("extract", tool), differences, failures, used)
    print(f"  {label}: " + ", ".join(report))


def compare_listing(tools, label, archive, failures, used):
    """zipex -l against unzip -l, and -v against -v: an exception of "list" covers both."""
    if tools.unzip is None:
        return
    env = dict(os.environ, TZ=LISTING_TZ, LC_ALL="C.UTF-8")
    differences = []
    for option in ("-l", "-v"):
        their_status, theirs, _ = run([tools.unzip, option, archive], env=env)
        status, ours, err = run([tools.zipex, option, archive], env=env)
        if their_status not in (0, 1):
            continue
        if status != 0:
            differences.append(f"zipex {option} exits {status}: "
                               f"{err.decode(errors='replace').strip()}")
        elif ours != theirs:
            differences.append(f"zipex {option} and unzip {option} differ:\n" +
                               listing_diff(ours, theirs))
    check(label, ("list", None), differences, failures, used)


def listing_diff(ours, theirs):
    a, b = ours.splitlines(), theirs.splitlines()
    lines = []
    for i in range(max(len(a), len(b))):
        x = a[i] if i < len(a) else b"<none>"
        y = b[i] if i < len(b) else b"<none>"
        if x != y:
            lines.append(f"    zipex: {x!r}\n    unzip: {y!r}")
    return "\n".join(lines)


def check(label, what, differences, failures, used):
    failures.comparisons += 1
    key = (label, *what)
    if key in EXCEPTIONS:
        used.add(key)
        if not differences:
            failures.add(label, f"the exception for {what} no longer applies "
                                f"({EXCEPTIONS[key][0]}): remove its row")
        return
    for line in differences:
        failures.add(label, f"{what[0]} vs {what[1] or 'unzip -l'}: {line}")


# The real writers' archives, made from one small tree of files.
SOURCE_FILES = {
    "notes.txt": b"# Notes\n\nsome words, some more words\n" * 20,
    "empty.txt": b"",
    "docs/readme.txt": b"r" * 3000 + b"\nthe end\n",
    "docs/sub/data.bin": bytes((i * 7919 + (i >> 3)) & 0xFF for i in range(40000)),
    "caf\u00e9/\u4e03\u4e2a\u623f\u95f4.txt": "unicode names\n".encode(),
}
EMPTY_FOLDER = "docs/empty"
# The password of the writers' encrypted archives (given to every tool for every archive).
PASSWORD = "s3cret words"


def make_source_tree(root):
    for name, data in SOURCE_FILES.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, EMPTY_FOLDER))
    os.symlink("notes.txt", os.path.join(root, "link-to-notes"))
    script = os.path.join(root, "run.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\necho run\n")
    os.chmod(script, 0o755)
    # Fixed times, a minute's last second, so that DOS rounding and time zones show.
    for folder, dirs, files in os.walk(root, topdown=False):
        for name in files + dirs:
            os.utime(os.path.join(folder, name), (1600000019, 1600000019), follow_symlinks=False)


def writer_fixtures(tools, source, out):
    """(label, path) of every archive the writers made; a writer that is missing makes none."""
    made = []

    def zip_tool(label, *options, inputs=(".",), stdin=None):
        if tools.zip is None:
            return
        path = os.path.join(out, label + ".zip")
        command = [tools.zip, "-q", "-r", *options, path, *inputs]
        subprocess.run(command, cwd=source, check=True, input=stdin,
                       stdout=subprocess.DEVNULL)
        made.append((label, path))

    zip_tool("zip-store", "-0")
    zip_tool("zip-best", "-9")
    zip_tool("zip-fastest", "-1")
    zip_tool("zip-no-folders", "-D")
    zip_tool("zip-bzip2", "-Z", "bzip2")
    zip_tool("zip-symlinks", "-y")
    zip_tool("zip-comment", "-z", stdin=b"an archive comment\nof two lines\n")
    zip_tool("zip-fd", "-fd", "-0")
    zip_tool("zip-encrypted", "-P", PASSWORD)
    if tools.zip is not None:
        # A name made on Unix, where a backslash is a character of the name.
        folder = os.path.join(out, "backslash")
        os.makedirs(folder)
        with open(os.path.join(folder, "back\\slash.txt"), "wb") as f:
            f.write(b"one file, no folder\n")
        path = os.path.join(out, "zip-backslash.zip")
        subprocess.run([tools.zip, "-q", path, "back\\slash.txt"], cwd=folder, check=True)
        made.append(("zip-backslash", path))
    if tools.zip is not None:
        # zip - - : standard input into one member "-", written to standard output, streamed with a data descriptor.
        path = os.path.join(out, "zip-streamed.zip")
        with open(path, "wb") as f:
            subprocess.run([tools.zip, "-q", "-", "-"], input=SOURCE_FILES["notes.txt"], stdout=f,
                           check=True)
        made.append(("zip-streamed", path))
        # zip -r - . into a pipe: every member with a data descriptor.
        path = os.path.join(out, "zip-streamed-tree.zip")
        with open(path, "wb") as f:
            pipe = subprocess.run([tools.zip, "-q", "-r", "-", "."], cwd=source,
                                  stdout=subprocess.PIPE, check=True)
            f.write(pipe.stdout)
        made.append(("zip-streamed-tree", path))

    for method, label in ((zipfile.ZIP_STORED, "stored"), (zipfile.ZIP_DEFLATED, "deflate"),
                          (zipfile.ZIP_BZIP2, "bzip2"), (zipfile.ZIP_LZMA, "lzma")):
        path = os.path.join(out, f"python-{label}.zip")
        with zipfile.ZipFile(path, "w", method) as archive:
            write_python_members(archive, source)
        made.append((f"python-{label}", path))
    # To a stream that cannot seek: data descriptors after every member.
    path = os.path.join(out, "python-descriptors.zip")
    with open(path, "wb") as f:
        with zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as archive:
            write_python_members(archive, source)
    made.append(("python-descriptors", path))
    path = os.path.join(out, "python-zip64.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in sorted(SOURCE_FILES.items()):
            with archive.open(name, "w", force_zip64=True) as member:
                member.write(data)
    made.append(("python-zip64", path))

    if tools.sevenzip is not None:
        for method in ("Deflate", "BZip2", "LZMA", "Copy", "Deflate64"):
            path = os.path.join(out, f"7z-{method.lower()}.zip")
            subprocess.run([tools.sevenzip, "a", "-tzip", f"-mm={method}", "-bd", path, "."],
                           cwd=source, check=True, stdout=subprocess.DEVNULL)
            made.append((f"7z-{method.lower()}", path))
        made.append(("7z-deflate64-levels", deflate64_levels(out)))
        path = os.path.join(out, "7z-aes256.zip")
        subprocess.run([tools.sevenzip, "a", "-tzip", "-mem=AES256", f"-p{PASSWORD}", "-bd",
                        path, "."], cwd=source, check=True, stdout=subprocess.DEVNULL)
        made.append(("7z-aes256", path))
    made += time_field_fixtures(out)
    made += listing_fixtures(out)
    made += crafted_fixtures(out)
    if tools.bsdtar is not None:
        path = os.path.join(out, "bsdtar.zip")
        subprocess.run([tools.bsdtar, "-c", "--format", "zip", "-f", path, "."], cwd=source,
                       check=True)
        made.append(("bsdtar", path))
    return made


# Central extra fields with times, in the combinations that decide which time unzip -l shows:
# an extended timestamp decides alone, even one that names no modification time or is cut
# short; without one, the last of the two Unix fields (8 bytes at least) counts; the NTFS
# times are not shown; a time with bit 31 set counts (unsigned) only beside a DOS time of
# 2038-01-18 or later. Each member's DOS time is 2000-01-01 but where a case gives its own.
TIME_A, TIME_B = 1000000000, 1200000000
TIME_BIT_31 = 2500000000  # 2049 unsigned, 1913 signed


def extended_timestamp(flags, *times):
    data = bytes([flags]) + b"".join(struct.pack("<I", t & 0xFFFFFFFF) for t in times)
    return struct.pack("<HH", 0x5455, len(data)) + data


def unix_field(field_id, accessed, modified, tail=b""):
    data = struct.pack("<II", accessed & 0xFFFFFFFF, modified & 0xFFFFFFFF) + tail
    return struct.pack("<HH", field_id, len(data)) + data


def ntfs_times(modified):
    ticks = (modified + 11644473600) * 10000000
    data = struct.pack("<IHHQQQ", 0, 1, 24, ticks, ticks, ticks)
    return struct.pack("<HH", 0x000A, len(data)) + data


OLD_UNIX, PKWARE_UNIX = 0x5855, 0x000D
TIME_FIELDS = {
    "old-unix": unix_field(OLD_UNIX, TIME_B, TIME_A),
    "old-unix-with-ids": unix_field(OLD_UNIX, TIME_B, TIME_A, struct.pack("<HH", 1000, 1000)),
    "old-unix-short": struct.pack("<HHi", OLD_UNIX, 4, TIME_A),
    "pkware-unix": unix_field(PKWARE_UNIX, TIME_B, TIME_A, struct.pack("<HH", 0, 0)),
    "pkware-unix-8": unix_field(PKWARE_UNIX, TIME_B, TIME_A),
    "old-unix-then-pkware": unix_field(OLD_UNIX, TIME_A, TIME_A) +
                            unix_field(PKWARE_UNIX, TIME_B, TIME_B),
    "pkware-then-old-unix": unix_field(PKWARE_UNIX, TIME_B, TIME_B) +
                            unix_field(OLD_UNIX, TIME_A, TIME_A),
    "short-old-unix-then-pkware": struct.pack("<HHi", OLD_UNIX, 4, TIME_B) +
                                  unix_field(PKWARE_UNIX, TIME_A, TIME_A),
    "extended-then-old-unix": extended_timestamp(1, TIME_A) + unix_field(OLD_UNIX, TIME_B, TIME_B),
    "old-unix-then-extended": unix_field(OLD_UNIX, TIME_B, TIME_B) + extended_timestamp(1, TIME_A),
    "extended-without-time": unix_field(OLD_UNIX, TIME_A, TIME_A) + extended_timestamp(0),
    "extended-access-only": extended_timestamp(2, TIME_B) + unix_field(OLD_UNIX, TIME_A, TIME_A),
    "extended-cut-short": struct.pack("<HHB", 0x5455, 1, 1) + unix_field(OLD_UNIX, TIME_A, TIME_A),
    "ntfs": ntfs_times(TIME_A),
    "ntfs-then-old-unix": ntfs_times(TIME_B) + unix_field(OLD_UNIX, TIME_A, TIME_A),
    "old-unix-then-broken-block": unix_field(OLD_UNIX, TIME_A, TIME_A) + b"\x55\x54\x09\x00\x01",
    "extended-negative": extended_timestamp(1, -1000000),
    "extended-bit-31-before-2038": (extended_timestamp(1, TIME_BIT_31), (2037, 12, 31, 0, 0, 0)),
    "extended-bit-31-2038-01-17": (extended_timestamp(1, TIME_BIT_31), (2038, 1, 17, 23, 59, 58)),
    "extended-bit-31-2038-01-18": (extended_timestamp(1, TIME_BIT_31), (2038, 1, 18, 0, 0, 0)),
    "old-unix-bit-31-2040": (unix_field(OLD_UNIX, TIME_A, TIME_BIT_31), (2040, 1, 1, 0, 0, 0)),
    "pkware-unix-bit-31": unix_field(PKWARE_UNIX, TIME_A, TIME_BIT_31),
    "old-unix-access-bit-31": unix_field(OLD_UNIX, TIME_BIT_31, TIME_A),
    "last-unix-field-bit-31": unix_field(OLD_UNIX, TIME_A, TIME_A) +
                              unix_field(OLD_UNIX, TIME_A, TIME_BIT_31),
}


def time_field_fixtures(out):
    made = []
    for label, extra in TIME_FIELDS.items():
        extra, dos_time = extra if isinstance(extra, tuple) else (extra, (2000, 1, 1, 0, 0, 0))
        path = os.path.join(out, f"times-{label}.zip")
        with zipfile.ZipFile(path, "w") as archive:
            for host in (0, 3):  # FAT and Unix: the host does not change the choice
                member = zipfile.ZipInfo(f"made-on-{host}.txt", dos_time)
                member.extra = extra
                member.create_system = host
                archive.writestr(member, b"x")
        made.append((f"times-{label}", path))
    return made


# Archive comments and names as unzip -l prints them: a comment ends at its first NUL and loses
# every carriage return; an archive without members has no table.
COMMENTS = {
    "crlf": b"line one\r\nline two\r\n",
    "cr-only": b"old\rmac\rlines",
    "no-newline": b"no newline at the end",
    "blank-lines": b"\n\nx\n\n",
    "nul": b"before the NUL\nline\x00hidden\nmore\n",
    "escape": b"esc\x1b[31m red\n",
    "controls": b"bel\x07 bs\x08 del\x7f c1\x85 csi\x9b\n",
    "utf-8": "caf\u00e9 \u4e03\n".encode(),
}
NAMES = {
    "c0-controls": ["a\x01b\x1bc", "tab\there", "new\nline"],
    "del": ["del\x7fname"],
    "c1-control": ["c1\u0085name"],
    "many": [f"file-{i:02}.txt" for i in range(12)],
    "long": ["d/" * 60 + "name"],
}


def listing_fixtures(out):
    made = []

    def write(label, names, comment=b""):
        path = os.path.join(out, label + ".zip")
        with zipfile.ZipFile(path, "w") as archive:
            for number, name in enumerate(names):
                archive.writestr(zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6)), b"x" * number)
            archive.comment = comment
        made.append((label, path))
        return path

    for label, comment in COMMENTS.items():
        write("comment-" + label, ["member.txt"], comment)
    for label, names in NAMES.items():
        write("names-" + label, names)
    # Sizes and compressed sizes that the data do not have, in both headers: ratios about
    # -100%, the columns' widths, totals past 32 bits. Only the listings read them.
    sizes = [(50, 49), (50, 51), (50, 99), (50, 100), (1000, 1995), (1000, 2004), (1000, 2005),
             (50, 50000), (3000000, 6000000), (3000000, 9000000), (999999999, 1),
             (1000000000, 1), (4000000000, 4000000000)]
    path = write("sizes-and-ratios", [f"member-{size}-{compressed}" for size, compressed in sizes])
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        for signature, sizes_at in ((b"PK\x03\x04", 18), (b"PK\x01\x02", 20)):
            at = data.find(signature)
            for size, compressed in sizes:
                struct.pack_into("<II", data, at + sizes_at, compressed, size)
                at = data.find(signature, at + 4)
        f.seek(0)
        f.write(data)
    # The archive's own path in the header line, with control characters in it.
    path = write("path-controls", ["member.txt"])
    made[-1] = ("path-controls", shutil.copy(path, os.path.join(out, "path\x01\x1b[1m.zip")))
    write("no-members", [])
    write("no-members-comment", [], b"only a comment\n")
    # DOS dates and times no clock shows: month 0 and 13, day 0, hour 25, minute 61.
    for label, (date, time) in {"month-0": (0, 0), "month-13": (20 << 9 | 13 << 5 | 1, 0),
                                "day-0": (20 << 9 | 2 << 5, 0),
                                "hour-25": (20 << 9 | 1 << 5 | 1, 25 << 11 | 61 << 5 | 31)}.items():
        path = write("dos-" + label, ["member.txt"])
        with open(path, "r+b") as f:
            data = bytearray(f.read())
            for signature, at in ((b"PK\x03\x04", 10), (b"PK\x01\x02", 12)):
                struct.pack_into("<HH", data, data.find(signature) + at, time, date)
            f.seek(0)
            f.write(data)
    return made


def crafted_fixtures(out):
    """Archives that writers make by mistake or on purpose against readers, made from Python's
    zipfile output: a folder that only its DOS attribute marks, a member whose data decode past
    its stated size, and two members whose data are the same bytes."""
    made = []
    path = os.path.join(out, "crafted-attribute-folder.zip")
    with zipfile.ZipFile(path, "w") as archive:
        for name, attributes, data in (("folder", 0x10, b""), ("file.txt", 0x20, b"text\n")):
            member = zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6))
            member.create_system = 0
            member.external_attr = attributes
            archive.writestr(member, data)
    made.append(("crafted-attribute-folder", path))

    # 100 bytes deflated, both headers saying 50 with the CRC-32 of the first 50.
    data = b"A" * 50 + b"B" * 50
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        member = zipfile.ZipInfo("long.txt", (2001, 2, 3, 4, 5, 6))
        member.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(member, data)
    image = bytearray(buffer.getvalue())
    for signature, crc_at, size_at in ((b"PK\x03\x04", 14, 22), (b"PK\x01\x02", 16, 24)):
        at = image.find(signature)
        struct.pack_into("<I", image, at + crc_at, zlib.crc32(data[:50]))
        struct.pack_into("<I", image, at + size_at, 50)
    path = os.path.join(out, "crafted-past-size.zip")
    with open(path, "wb") as f:
        f.write(image)
    made.append(("crafted-past-size", path))

    # A second central record, two.txt, pointing at one.txt's local header.
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr(zipfile.ZipInfo("one.txt", (2001, 2, 3, 4, 5, 6)), b"shared bytes\n")
    image = buffer.getvalue()
    central, end = image.find(b"PK\x01\x02"), image.find(b"PK\x05\x06")
    record = image[central:end]
    end_record = bytearray(image[end:])
    struct.pack_into("<HHI", end_record, 8, 2, 2, 2 * len(record))
    path = os.path.join(out, "crafted-overlap.zip")
    with open(path, "wb") as f:
        f.write(image[:central] + record + record.replace(b"one.txt", b"two.txt") + end_record)
    made.append(("crafted-overlap", path))
    return made


def deflate64_levels(out):
    """7-Zip's Deflate64 archive with the level bits (flag bits 1 and 2), which 7-Zip leaves
    0, set to 0, 1, 2 and 3 in turn from member to member, in both headers of each."""
    with open(os.path.join(out, "7z-deflate64.zip"), "rb") as f:
        data = bytearray(f.read())
    path = os.path.join(out, "7z-deflate64-levels.zip")
    for signature, flags_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at, level = data.find(signature), 0
        while at >= 0:
            flags = struct.unpack_from("<H", data, at + flags_at)[0]
            struct.pack_into("<H", data, at + flags_at, flags & ~6 | level << 1)
            at, level = data.find(signature, at + 4), (level + 1) % 4
    with open(path, "wb") as f:
        f.write(data)
    return path


class Unseekable(io.RawIOBase):
    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, data):
        return self.f.write(data)

    def flush(self):
        self.f.flush()


def write_python_members(archive, source):
    for folder, dirs, files in os.walk(source):
        dirs.sort()
        for name in sorted(dirs) + sorted(files):
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            archive.write(path, os.path.relpath(path, source))


# An archive named without its suffix, as unzip finds it: where the name given is no regular
# file, NAME.zip, then NAME.ZIP. Each case: the files laid out (name: the archive of that many
# members, a folder, a link to nowhere, or text), and the name given to both tools.
SUFFIX_CASES = {
    "absent": ({"a.zip": 1}, "a"),
    "upper-case": ({"a.ZIP": 2}, "a"),
    "lower-case-first": ({"a.zip": 1, "a.ZIP": 2}, "a"),
    "folder": ({"a": "folder", "a.zip": 1}, "a"),
    "dangling-link": ({"a": "link", "a.zip": 1}, "a"),
    "suffix-doubled": ({"a.zip.zip": 3}, "a.zip"),
    "file-is-taken": ({"a": "text", "a.zip": 1}, "a"),
    "nothing": ({"b.zip": 1}, "a"),
}


def compare_suffix_habit(tools, scratch, failures, used):
    if tools.unzip is None:
        return
    for label, (layout, given) in SUFFIX_CASES.items():
        folder = os.path.join(scratch, "suffix-" + label)
        os.makedirs(folder)
        for name, what in layout.items():
            path = os.path.join(folder, name)
            if what == "folder":
                os.makedirs(path)
            elif what == "link":
                os.symlink("nowhere", path)
            elif what == "text":
                with open(path, "w") as f:
                    f.write("not an archive\n")
            else:
                with zipfile.ZipFile(path, "w") as archive:
                    for number in range(what):
                        archive.writestr(f"{name}-{number}.txt", b"x")
        their_status, theirs, _ = run([tools.unzip, "-l", given], cwd=folder)
        status, ours, err = run([tools.zipex, "-l", given], cwd=folder)
        unzip_lists, zipex_lists = their_status in (0, 1), status == 0
        differences = []
        if unzip_lists != zipex_lists:
            differences.append(f"unzip -l {given} exits {their_status}, zipex -l {status}: "
                               f"{err.decode(errors='replace').strip()}")
        elif unzip_lists and ours != theirs:
            differences.append("zipex -l and unzip -l differ:\n" + listing_diff(ours, theirs))
        check("suffix-" + label, ("list", None), differences, failures, used)


def package_archives(failures):
    """(label, path) of the archives the other readers' test suites ship."""
    found = []
    if os.path.isdir(GO_TESTDATA):
        for name in sorted(os.listdir(GO_TESTDATA)):
            if name.endswith((".zip", ".notzip")):
                found.append(("go/" + name, os.path.join(GO_TESTDATA, name)))
    else:
        print(f"SKIP Go's archives: {GO_TESTDATA} is missing (package {GO_PACKAGE})")
    if os.path.isdir(PYTHON_TESTS) and os.path.exists(os.path.join(PYTHON_TESTS, PYTHON_ARCHIVES[0])):
        for name in PYTHON_ARCHIVES:
            path = os.path.join(PYTHON_TESTS, name)
            if os.path.exists(path):
                found.append(("python/" + name, path))
            else:
                failures.add("python/" + name, "listed but not installed")
    else:
        print(f"SKIP Python's archives: {PYTHON_TESTS} is missing (package {PYTHON_PACKAGE})")
    if os.path.isdir(RUST_ZIP_TESTDATA):
        for name in sorted(os.listdir(RUST_ZIP_TESTDATA)):
            if name.endswith(".zip"):
                found.append(("rust-zip/" + name, os.path.join(RUST_ZIP_TESTDATA, name)))
    else:
        print(f"SKIP the Rust zip crate's archives: {RUST_ZIP_TESTDATA} is missing "
              f"(package {RUST_ZIP_PACKAGE})")
    if os.path.isdir(CORPUS):
        for name in sorted(os.listdir(CORPUS)):
            if name.lower().endswith(".zip"):
                found.append(("corpus/" + name, os.path.join(CORPUS, name)))
    else:
        print(f"SKIP the legacy archives: {CORPUS} is missing")
    return found


def decoded_go_archives(out):
    """Go keeps one archive as base64 text."""
    source = os.path.join(GO_TESTDATA, "go-no-datadesc-sig.zip.base64")
    if not os.path.exists(source):
        return []
    path = os.path.join(out, "go-no-datadesc-sig.zip")
    with open(source, "rb") as f, open(path, "wb") as g:
        g.write(base64.b64decode(f.read()))
    return [("go/go-no-datadesc-sig.zip", path)]


SKIPPED = 77  # the test's SKIP_RETURN_CODE


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zipex", required=True)
    for tool in ("unzip", "sevenzip", "bsdtar", "zip"):
        parser.add_argument("--" + tool, default=None)
    tools = parser.parse_args()
    tools.zipex = os.path.abspath(tools.zipex)
    for tool in ("unzip", "sevenzip", "bsdtar", "zip"):
        if not getattr(tools, tool):
            setattr(tools, tool, None)
            print(f"SKIP comparisons with {tool}: not installed")

    failures = Failures()
    used = set()
    with tempfile.TemporaryDirectory(prefix="zipex-readers-") as scratch:
        source = os.path.join(scratch, "source")
        fixtures = os.path.join(scratch, "fixtures")
        os.makedirs(source)
        os.makedirs(fixtures)
        make_source_tree(source)
        archives = package_archives(failures) + decoded_go_archives(fixtures)
        made = writer_fixtures(tools, source, fixtures)
        for number, (label, path) in enumerate(archives + made):
            work = os.path.join(scratch, f"run{number}")
            password = PASSWORD if (label, path) in made else PACKAGE_PASSWORDS.get(label)
            compare_extraction(tools, label, path, password, work, failures, used)
            compare_listing(tools, label, path, failures, used)
        compare_suffix_habit(tools, scratch, failures, used)
        if tools.sevenzip is None and made:
            print("SKIP 7-Zip's extraction of the archives made here: 7zz is not installed")

    labels = {label for label, _ in archives + made}
    labels |= {"suffix-" + label for label in SUFFIX_CASES}
    present = {"unzip": tools.unzip, "7zz": tools.sevenzip, "bsdtar": tools.bsdtar}
    for key, (kind, _) in EXCEPTIONS.items():
        tool = key[2] if key[1] == "extract" else "unzip"
        if key[0] in labels and present[tool] and key not in used:
            failures.add(key[0], f"the exception for {key[1:]} ({kind}) was not reached")
    for line in failures.lines:
        print("FAIL " + line)
    if failures.lines:
        return 1
    if failures.comparisons == 0:
        print("SKIP: no other tool extracted or listed anything to compare with")
        return SKIPPED
    print(f"all archives: zipex extracts and lists them as the other tools do, but for the "
          f"exceptions ({failures.comparisons} comparisons)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
