#!/usr/bin/env python3
"""Extraction benchmark: zipex against Info-ZIP unzip, 7-Zip, bsdtar and Python's zipfile.

Builds a corpus of about 500 MB from files every Debian machine has plus generated data,
deflates it once with Info-ZIP zip -6, then extracts it with every tool in turn and reports
the median CPU time, wall time and peak memory of each. Python 3 standard library only.

--legacy (or --method shrink, implode or reduce) measures the older methods instead: about
50 MB of the same corpus is shrunk, imploded and reduced by zipex_legacy_encode, the project's
test encoders as a command, and zipex extracts each archive, next to Info-ZIP unzip where
unzip can (no tool at hand unreduces).

--scans measures the two ways the zipex tool walks the deflated archive: through its central
directory (the default) and record after record from the first byte (--sequential), and its
listing (-l) next to unzip -l, in one alternating run.

--decode measures decoding alone on the deflated archive: zipex -tq against unzip -tqq, 7-Zip's
test, Python's zipfile testzip() and bsdtar -xOf to /dev/null, in one alternating run.

--small-members measures an archive of the corpus's files under 2 KB, made once with zip -6:
zipex and unzip extracting it and testing it, in one alternating run.

--small-files measures many small files: an archive of 20,000 files of a few KB in 200 folders,
made with zip at benchmark time, extracted by zipex and unzip in turn, with the system calls of
one extraction each counted by strace beside the times.

--workers measures the tool's extraction by several workers: zipex with its default number of
workers, with --threads 4 and with --threads 1 on the deflated archive, beside unzip, bsdtar and
cp -r of the corpus (the file system's floor), then an archive of one 1 GB member (the default
against --threads 1) and the small-files archive (the default against unzip), all in one
alternating run; the targets are of wall time, of the default's CPU time against --threads 1's,
and of the peak memory of its largest process.

Run with --help for the options; bench/README.md explains the method.
"""

import argparse
import concurrent.futures
import ctypes
import datetime
import json
import os
import platform
import random
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import time
import zlib
from dataclasses import dataclass, field
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parent.parent
DEFAULT_ZIPEX = REPO_ROOT / "build" / "native" / "bin" / "zipex"
DEFAULT_DATA_DIR = REPO_ROOT / "build" / "bench-data"
DEFAULT_RESULTS = REPO_ROOT / "bench" / "RESULTS.md"

# Bump when the corpus recipe changes, so that an old corpus on disk is not reused.
CORPUS_RECIPE = 1

# Share of the corpus size taken by each kind of content. Headers and generated text compress
# well, libraries moderately; random data does not compress, so zip stores it and the tools'
# copy paths are measured too.
CORPUS_SHARES = {"include": 0.12, "lib": 0.48, "text": 0.25, "random": 0.15}

HEADER_ROOT = Path("/usr/include")
LIBRARY_ROOT = Path("/usr/lib/x86_64-linux-gnu")
# One very large library (libLLVM is over 100 MB) would make the corpus mostly one file.
LIBRARY_MAX_BYTES = 16 * 1024 * 1024

# Sizes for generated files, picked at random per file: many small files and a few large.
TEXT_FILE_SIZES = [4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20, 4 << 20]
RANDOM_FILE_SIZES = [64 << 10, 256 << 10, 1 << 20, 4 << 20, 16 << 20]

# The extractors compared, and the program each needs from PATH. zipex is given by path and
# zipfile runs in this script's own interpreter, so neither is looked up.
TOOL_PROGRAMS = {"zipex": None, "unzip": "unzip", "7zz": "7zz", "bsdtar": "bsdtar",
                 "zipfile": None}
TOOL_NAMES = list(TOOL_PROGRAMS)

# The Debian package of each program the benchmark runs. (python3, from the package python3,
# runs this script itself.)
PACKAGES = {
    "zip": "zip",
    "unzip": "unzip",
    "7zz": "7zip",
    "bsdtar": "libarchive-tools",
    "strace": "strace",
}
BUILD_PACKAGES = {"cmake": "cmake", "g++": "g++"}

# The bound on zipex's peak memory in the legacy and scans runs.
TARGET_MEMORY_MIB = 8.0

# The deflate run's targets: zipex's CPU time at most this share of each peer's, and its peak
# memory extracting the corpus at most this.
TARGET_DEFLATE_CPU = {"unzip": 0.6, "bsdtar": 1.0}
TARGET_CORPUS_MEMORY_MIB = 4.0

# The legacy methods: the encoder's arguments, the ZIP method number and the general-purpose
# flags of each. Implode uses the 8 KiB window and the literal tree (flag bits 1 and 2), the
# variant that codes the most; reduce the largest factor, 4 (method 5), the longest reach.
LEGACY_FORMATS = {
    "shrink": (["shrink"], 1, 0x0000),
    "implode": (["implode", "--8k", "--literal-tree"], 6, 0x0006),
    "reduce": (["reduce", "4"], 5, 0x0000),
}
LEGACY_METHODS = list(LEGACY_FORMATS)
LEGACY_DESCRIPTIONS = {"shrink": "shrunk", "implode": "imploded (8 KiB window, literal tree)",
                       "reduce": "reduced (factor 4)"}
# The peers that decode each legacy method: Info-ZIP unzip unshrinks and explodes but cannot
# unreduce, and neither can 7-Zip nor bsdtar.
LEGACY_PEERS = {"shrink": ["unzip"], "implode": ["unzip"], "reduce": []}
DEFAULT_LEGACY_MB = 50

# The legacy targets: zipex's CPU time at most this share of unzip's.
TARGET_CPU_RATIO = {"shrink": 0.8, "implode": 0.7}

# The fixed fields of the legacy archives' records: DOS host, version 1.0 (the older methods
# need no more), one date and time for every member (2024-01-01 12:00), the archive bit.
LEGACY_VERSION_MADE_BY = 20
LEGACY_VERSION_NEEDED = 10
LEGACY_DOS_DATE = ((2024 - 1980) << 9) | (1 << 5) | 1
LEGACY_DOS_TIME = 12 << 11
LEGACY_DOS_ATTRIBUTES = 0x20

# Marks the legacy section of the results file, which --write-results of a legacy run replaces
# and that of a deflate run keeps.
LEGACY_BEGIN = "<!-- legacy methods: begin -->"
LEGACY_END = "<!-- legacy methods: end -->"
# Marks the scans section, which --write-results of a scans run replaces and the others keep.
SCANS_BEGIN = "<!-- scans: begin -->"
SCANS_END = "<!-- scans: end -->"
# Marks the decode section (decoding only, every tool) and the small-members section, which
# --write-results of their own runs replace and the others keep.
DECODE_BEGIN = "<!-- decoding: begin -->"
DECODE_END = "<!-- decoding: end -->"
SMALL_BEGIN = "<!-- small members: begin -->"
SMALL_END = "<!-- small members: end -->"
# Marks the small-files section, which --write-results of a small-files run replaces.
SMALL_FILES_BEGIN = "<!-- small files: begin -->"
SMALL_FILES_END = "<!-- small files: end -->"

# Marks the workers section, which --write-results of a workers run replaces.
WORKERS_BEGIN = "<!-- workers: begin -->"
WORKERS_END = "<!-- workers: end -->"

# The marked sections, in the order a new file gets them.
SECTIONS = [(LEGACY_BEGIN, LEGACY_END), (SCANS_BEGIN, SCANS_END), (DECODE_BEGIN, DECODE_END),
            (SMALL_BEGIN, SMALL_END), (SMALL_FILES_BEGIN, SMALL_FILES_END),
            (WORKERS_BEGIN, WORKERS_END)]

# The scans targets: the central-directory walk takes no more CPU time than the sequential one,
# within this factor (the machine's noise), and listing takes at most this share of the CPU
# time of an extraction.
TARGET_SCAN_RATIO = 1.05
TARGET_LIST_SHARE = 0.05

# The decode targets: zipex's CPU time at most this share of each peer's. The goal beyond them
# is to be ahead of the fast inflaters: 7-Zip's own, and zlib's in zipfile and bsdtar.
TARGET_DECODE_CPU = {"unzip": 0.5, "bsdtar": 0.85}
DECODE_GOAL_PEERS = ["7zz", "zipfile", "bsdtar"]

# The small-members archive: every corpus file under this size, and generated files of that
# size besides when the corpus has fewer than this many (a small --size-mb), so that the
# archive holds about as many members as the one the targets were set on.
SMALL_MEMBER_BYTES = 2048
SMALL_MEMBER_COUNT = 743
# The small-members target: zipex's CPU time at most this share of unzip's, extracting and
# decoding only.
TARGET_SMALL_CPU = 1.0

# The small-files archive: this many files in folders of SMALL_FILES_PER_FOLDER, ten folders of
# subfolders at the top, each file's size picked between the two bounds. Bump the recipe when it
# changes, so that an old tree on disk is not reused.
DEFAULT_SMALL_FILES = 20000
SMALL_FILES_PER_FOLDER = 100
SMALL_FILE_BYTES = (50, 3000)
SMALL_RECIPE = 1
# The small-files targets: zipex's CPU and wall time at most unzip's, and no more system calls.
TARGET_SMALL_FILES_RATIO = 1.0
# System calls listed by name in the report, the most frequent first.
SYSCALLS_SHOWN = 8

# The workers run: the one large member's size in MiB, and the targets, each of wall time: zipex's
# default at most this share of each peer's on the corpus; --threads 4 at most this share of
# unzip's; the default's CPU time at most this factor of --threads 1's; the default's wall time
# within this factor of cp -r's; on the one large member no slower than --threads 1 (within the
# machine's noise); on the small files at most this share of unzip's.
DEFAULT_LARGE_MB = 1024
LARGE_RECIPE = 1
TARGET_WORKERS_WALL = {"unzip": 0.15, "bsdtar": 0.25}
TARGET_FOUR_WORKERS_WALL = 0.3
TARGET_WORKERS_CPU = 1.1
TARGET_COPY_WALL = 1.5
TARGET_LARGE_WALL = 1.05
TARGET_SMALL_FILES_WALL = 0.5
# The memory of a run by workers: the peak of its largest process (the parent or a worker) at
# most this many MiB plus this many bytes per member of the plan the parent keeps.
TARGET_WORKER_MIB = 4.0
TARGET_PLAN_BYTES_PER_MEMBER = 200


# ----------------------------------------------------------------------------------------
# Options


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description="Benchmark zipex against other ZIP extractors on a ~500 MB corpus.")
    parser.add_argument("--zipex", type=Path, default=DEFAULT_ZIPEX,
                        help="the zipex tool (default: build/native/bin/zipex, built when "
                             "missing)")
    parser.add_argument("--data-dir", type=Path, default=DEFAULT_DATA_DIR,
                        help="where the corpus, archive and output folders go (default: "
                             "build/bench-data); outputs are written on this file system")
    parser.add_argument("--size-mb", type=int, default=500,
                        help="corpus size in MB (default 500; use e.g. 20 to try the script)")
    parser.add_argument("--method", choices=["deflate", "store"] + LEGACY_METHODS,
                        default="deflate",
                        help="zip -6 (default) or zip -0 (store is for development), or one "
                             "legacy method on a part of the corpus")
    parser.add_argument("--legacy", action="store_true",
                        help="the three legacy methods (shrink, implode, reduce) in one "
                             "alternating run")
    parser.add_argument("--scans", action="store_true",
                        help="zipex extracting the deflated archive through its central "
                             "directory and with --sequential, and zipex -l (with unzip -l), "
                             "in one alternating run")
    parser.add_argument("--decode", action="store_true",
                        help="decoding only, every tool testing the deflated archive (zipex "
                             "-tq, unzip -tqq, 7zz t, zipfile testzip, bsdtar -xOf to "
                             "/dev/null), in one alternating run")
    parser.add_argument("--small-members", action="store_true",
                        help="an archive of the corpus's files under 2 KB, extracted and "
                             "tested by zipex and unzip, in one alternating run")
    parser.add_argument("--small-files", action="store_true",
                        help="zipex and unzip extracting an archive of many small files, with "
                             "their system calls counted by strace, in one alternating run")
    parser.add_argument("--workers", action="store_true",
                        help="zipex extracting with its default number of workers, with "
                             "--threads 4 and --threads 1, beside unzip, bsdtar and cp -r, on "
                             "the corpus, one 1 GB member and the small files, in one "
                             "alternating run")
    parser.add_argument("--large-mb", type=int, default=DEFAULT_LARGE_MB,
                        help="the one large member of a workers run, in MiB (default %d)"
                             % DEFAULT_LARGE_MB)
    parser.add_argument("--small-count", type=int, default=DEFAULT_SMALL_FILES,
                        help="files in the small-files archive (default %d)"
                             % DEFAULT_SMALL_FILES)
    parser.add_argument("--legacy-mb", type=int, default=DEFAULT_LEGACY_MB,
                        help="corpus input of the legacy archives in MB (default %d)"
                             % DEFAULT_LEGACY_MB)
    parser.add_argument("--encoder", type=Path,
                        help="zipex_legacy_encode, which makes the legacy archives (default: "
                             "beside the zipex tool, built when missing)")
    parser.add_argument("--runs", type=int, default=5, help="runs per tool (default 5)")
    parser.add_argument("--tools", default=",".join(TOOL_NAMES),
                        help="comma-separated subset of: " + ", ".join(TOOL_NAMES))
    parser.add_argument("--rebuild", action="store_true",
                        help="rebuild the corpus and archive even when they exist")
    parser.add_argument("--install-deps", action="store_true",
                        help="apt-get install the Debian packages of missing tools")
    parser.add_argument("--write-results", action="store_true",
                        help="write the report as Markdown to --results-path")
    parser.add_argument("--results-path", type=Path, default=DEFAULT_RESULTS,
                        help="file for --write-results (default: bench/RESULTS.md)")
    args = parser.parse_args(argv)
    args.tools = [name.strip() for name in args.tools.split(",") if name.strip()]
    unknown = [name for name in args.tools if name not in TOOL_NAMES]
    if unknown or "zipex" not in args.tools:
        parser.error("--tools takes names from %s and must include zipex" % ", ".join(TOOL_NAMES))
    if args.runs < 1 or args.size_mb < 1 or args.legacy_mb < 1 or args.large_mb < 1:
        parser.error("--runs, --size-mb, --legacy-mb and --large-mb must be at least 1")
    if args.legacy and args.method not in ("deflate", *LEGACY_METHODS):
        parser.error("--legacy runs the legacy methods; it takes no --method store")
    if args.scans and (args.legacy or args.method != "deflate"):
        parser.error("--scans runs on the deflated archive; it takes no --legacy or --method")
    if args.decode + args.small_members + args.small_files + args.workers + args.scans + \
            args.legacy > 1 or (args.decode or args.small_members or args.small_files or
                                args.workers) and args.method != "deflate":
        parser.error("--decode, --small-members, --small-files and --workers are runs of their "
                     "own on deflated archives; they take no --legacy, --scans, --method or "
                     "each other")
    if args.small_count < 1:
        parser.error("--small-count must be at least 1")
    args.legacy_methods = LEGACY_METHODS if args.legacy else \
        [args.method] if args.method in LEGACY_METHODS else []
    # absolute(), not resolve(): the default path must still compare equal to DEFAULT_ZIPEX
    # when a folder on the way is a symlink.
    args.data_dir = args.data_dir.absolute()
    args.zipex = args.zipex.absolute()
    args.encoder = (args.encoder or args.zipex.parent / "zipex_legacy_encode").absolute()
    return args


# ----------------------------------------------------------------------------------------
# Dependencies


def missing_programs(programs):
    return [name for name in programs if shutil.which(name) is None]


def install_packages(packages):
    print("installing: " + " ".join(packages), flush=True)
    subprocess.run(["apt-get", "install", "-y"] + packages, check=True)


def ensure_programs(programs, install):
    """Stops with the Debian packages to install when a program is missing."""
    missing = missing_programs(programs)
    if not missing:
        return
    packages = sorted({programs[name] for name in missing})
    if install:
        install_packages(packages)
        missing = missing_programs(programs)
        if not missing:
            return
    sys.exit("missing: %s\ninstall them with: apt-get install %s\n(or run again with "
             "--install-deps)" % (", ".join(missing), " ".join(packages)))


def needed_programs(tools, legacy):
    # zip builds the deflated archive; the legacy archives are written here.
    names = {TOOL_PROGRAMS[name] for name in tools if TOOL_PROGRAMS[name]}
    if not legacy:
        names.add("zip")
    return {name: PACKAGES[name] for name in sorted(names)}


def build_target(program, target, install):
    """Builds a target where the top-level CMakeLists puts programs: <build>/bin/."""
    ensure_programs(BUILD_PACKAGES, install)
    build_dir = program.parent.parent
    print("%s not found; building it in %s" % (program.name, build_dir), flush=True)
    if not (build_dir / "CMakeCache.txt").exists():
        subprocess.run(["cmake", "-S", str(REPO_ROOT), "-B", str(build_dir),
                        "-DCMAKE_BUILD_TYPE=Release"], check=True)
    subprocess.run(["cmake", "--build", str(build_dir), "--target", target,
                    "-j", str(os.cpu_count() or 2)], check=True)


def build_zipex(zipex, install):
    # The tool's target is zipex_cli; its output file is named zipex.
    build_target(zipex, "zipex_cli", install)


def ensure_zipex(zipex, install):
    if os.access(zipex, os.X_OK):
        return
    if zipex != DEFAULT_ZIPEX:
        sys.exit("zipex not found at %s" % zipex)
    build_zipex(zipex, install)
    if not os.access(zipex, os.X_OK):
        sys.exit("the build did not produce %s" % zipex)


def ensure_encoder(encoder, zipex, install):
    """The legacy encoder, built with the tests (ZIPEX_TESTS, on by default) when it is missing
    beside a zipex of this repository's build folders."""
    if os.access(encoder, os.X_OK):
        return
    if encoder.parent != zipex.parent or not (encoder.parent.parent / "CMakeCache.txt").exists():
        sys.exit("zipex_legacy_encode not found at %s; build the target zipex_legacy_encode "
                 "(a build with -DZIPEX_TESTS=ON) or give --encoder" % encoder)
    build_target(encoder, "zipex_legacy_encode", install)
    if not os.access(encoder, os.X_OK):
        sys.exit("the build did not produce %s" % encoder)


def zipex_build_type(zipex):
    """The CMake build type next to the binary, so that a Debug build is not taken for a
    Release one in the results."""
    cache = zipex.parent.parent / "CMakeCache.txt"
    if not cache.exists():
        return "unknown"
    for line in cache.read_text(errors="replace").splitlines():
        if line.startswith("CMAKE_BUILD_TYPE:"):
            return line.split("=", 1)[1] or "none"
    return "unknown"


# ----------------------------------------------------------------------------------------
# Corpus


def regular_files(root, accept):
    """Sorted (path, size) of the regular files under root that accept() takes. Symlinks are
    left out, and so are further hard links to a file already listed (dri drivers are one
    file under many names), so that no content is counted twice."""
    seen = set()
    found = []
    for directory, subdirs, names in os.walk(root):
        subdirs.sort()
        for name in sorted(names):
            path = Path(directory) / name
            if path.is_symlink() or not accept(path):
                continue
            info = path.stat()
            if (info.st_dev, info.st_ino) in seen or info.st_size == 0:
                continue
            seen.add((info.st_dev, info.st_ino))
            found.append((path, info.st_size))
    found.sort()
    return found


def is_header(path):
    return path.is_file() and os.access(path, os.R_OK)


def is_library(path):
    name = path.name
    return (name.endswith(".so") or ".so." in name) and path.is_file() and \
        os.access(path, os.R_OK) and path.stat().st_size <= LIBRARY_MAX_BYTES


def spread_pick(files, budget):
    """A subset of the sorted list that fills the budget, taken evenly across the whole list
    (every k-th file) rather than from its start, so that it mixes all folders."""
    total = sum(size for _, size in files)
    stride = max(1, int(total / budget)) if budget > 0 else len(files) + 1
    picked, used = [], 0
    for start in range(stride):
        for path, size in files[start::stride]:
            if used + size > budget:
                continue
            picked.append((path, size))
            used += size
        if used >= budget * 0.98:
            break
    return sorted(picked)


def copy_tree_files(files, source_root, target_root):
    for path, _ in files:
        target = target_root / path.relative_to(source_root)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, target)


def make_vocabulary(rng, count):
    """Pseudo-words built from syllables; a seeded list is the same on every machine, unlike
    a dictionary file that may be missing."""
    syllables = ["ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "qu", "ex", "an", "or", "el",
                 "is", "um", "ber", "con", "dra", "fel", "gin", "hap", "jor", "pri", "str"]
    words = set()
    while len(words) < count:
        words.add("".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))))
    return sorted(words)


def zipf_weights(count):
    """Cumulative weights 1/rank: a few words are frequent, most are rare, as in prose."""
    cumulative, total = [], 0.0
    for rank in range(1, count + 1):
        total += 1.0 / rank
        cumulative.append(total)
    return cumulative


def prose_text(rng, vocabulary, weights, size):
    """Lines of 6 to 16 words with some punctuation."""
    parts, produced = [], 0
    while produced < size:
        words = rng.choices(vocabulary, cum_weights=weights, k=rng.randint(6, 16))
        line = " ".join(words).capitalize() + rng.choice([".", ".", ".", ",", ";", "?"]) + "\n"
        parts.append(line)
        produced += len(line)
    return "".join(parts)[:size]


LOG_LEVELS = ["DEBUG", "INFO", "INFO", "INFO", "WARN", "ERROR"]
LOG_COMPONENTS = ["http", "db", "cache", "auth", "queue", "scheduler", "mailer", "storage"]


def log_text(rng, vocabulary, weights, size):
    """Server-log-like lines: increasing timestamps, levels, components, ids and addresses."""
    parts, produced = [], 0
    clock = datetime.datetime(2024, 1, 1) + datetime.timedelta(seconds=rng.randint(0, 10 ** 7))
    while produced < size:
        clock += datetime.timedelta(milliseconds=rng.randint(0, 5000))
        message = " ".join(rng.choices(vocabulary, cum_weights=weights, k=rng.randint(3, 9)))
        line = "%s.%03d %-5s [%s] %s id=%08x client=10.%d.%d.%d took=%dms\n" % (
            clock.strftime("%Y-%m-%d %H:%M:%S"), clock.microsecond // 1000,
            rng.choice(LOG_LEVELS), rng.choice(LOG_COMPONENTS), message,
            rng.getrandbits(32), rng.randint(0, 255), rng.randint(0, 255), rng.randint(1, 254),
            rng.randint(0, 3000))
        parts.append(line)
        produced += len(line)
    return "".join(parts)[:size]


def file_sizes(rng, sizes, budget):
    """Seeded sizes from the list until the budget is filled; the last one is cut to fit."""
    picked, used = [], 0
    while used < budget:
        size = min(rng.choice(sizes), budget - used)
        picked.append(size)
        used += size
    return picked


def write_text_files(target, budget):
    rng = random.Random("zipex-bench-text")
    vocabulary = make_vocabulary(rng, 5000)
    weights = zipf_weights(len(vocabulary))
    target.mkdir(parents=True, exist_ok=True)
    for index, size in enumerate(file_sizes(rng, TEXT_FILE_SIZES, budget)):
        # Each file has its own seed, so that it does not depend on the files before it.
        file_rng = random.Random("zipex-bench-text-%d" % index)
        if index % 2 == 0:
            text, name = prose_text(file_rng, vocabulary, weights, size), "prose-%04d.txt"
        else:
            text, name = log_text(file_rng, vocabulary, weights, size), "server-%04d.log"
        (target / (name % index)).write_bytes(text.encode("ascii"))


def write_random_files(target, budget):
    rng = random.Random("zipex-bench-random")
    target.mkdir(parents=True, exist_ok=True)
    for index, size in enumerate(file_sizes(rng, RANDOM_FILE_SIZES, budget)):
        file_rng = random.Random("zipex-bench-random-%d" % index)
        (target / ("blob-%04d.bin" % index)).write_bytes(file_rng.randbytes(size))


def tree_totals(root):
    """(regular files, total bytes) under root; folders are not counted."""
    count, total = 0, 0
    for directory, _, names in os.walk(root):
        for name in names:
            info = os.lstat(os.path.join(directory, name))
            count += 1
            total += info.st_size
    return count, total


def build_corpus(corpus, size_mb):
    budget = {kind: int(share * size_mb * 1000 * 1000) for kind, share in CORPUS_SHARES.items()}
    print("building the corpus in %s" % corpus, flush=True)
    headers = spread_pick(regular_files(HEADER_ROOT, is_header), budget["include"])
    copy_tree_files(headers, HEADER_ROOT, corpus / "include")
    libraries = spread_pick(regular_files(LIBRARY_ROOT, is_library), budget["lib"])
    copy_tree_files(libraries, LIBRARY_ROOT, corpus / "lib")
    write_text_files(corpus / "text", budget["text"])
    write_random_files(corpus / "random", budget["random"])


def corpus_paths(data_dir, size_mb, method):
    stem = "corpus-%dmb" % size_mb
    return (data_dir / stem, data_dir / (stem + ".json"),
            data_dir / ("%s-%s.zip" % (stem, method)))


def finished_corpus(corpus, manifest):
    """The totals of a finished corpus of the current recipe on disk, else None. The manifest
    is written last, so a corpus whose build was interrupted has none."""
    if not manifest.exists() or not corpus.is_dir():
        return None
    totals = json.loads(manifest.read_text())
    return totals if totals.get("recipe") == CORPUS_RECIPE else None


def build_corpus_with_manifest(corpus, manifest, size_mb):
    """Builds the corpus afresh and records its totals, the figures every extraction must
    reproduce."""
    # Archives of an older corpus go too, whatever their method.
    for stale in [corpus, manifest] + sorted(corpus.parent.glob(corpus.name + "-*.zip")):
        remove_path(stale)
    check_free_space(corpus.parent, size_mb)
    build_corpus(corpus, size_mb)
    files, total = tree_totals(corpus)
    totals = {"recipe": CORPUS_RECIPE, "files": files, "bytes": total}
    manifest.write_text(json.dumps(totals) + "\n")
    return totals


def prepare_archive(corpus, archive, method, rebuild):
    """Deflates (or stores) the corpus with Info-ZIP zip, run inside the corpus so that the
    member names are relative. Written under a temporary name and renamed when complete."""
    if archive.exists() and not rebuild:
        return
    remove_path(archive)
    partial = archive.with_suffix(".partial.zip")
    remove_path(partial)
    level = "-6" if method == "deflate" else "-0"
    print("creating %s with zip %s" % (archive.name, level), flush=True)
    subprocess.run(["zip", "-q", "-r", level, str(partial), "."], cwd=corpus, check=True)
    partial.rename(archive)


def remove_path(path):
    if path.is_dir() and not path.is_symlink():
        shutil.rmtree(path)
    elif path.exists() or path.is_symlink():
        path.unlink()


def check_free_space(data_dir, size_mb):
    # The corpus, the archive and one output folder at a time: about 2.5 times the corpus.
    needed = int(size_mb * 1000 * 1000 * 2.6)
    free = shutil.disk_usage(data_dir).free
    if free < needed:
        sys.exit("not enough free space in %s: %d MB free, about %d MB needed"
                 % (data_dir, free // 10 ** 6, needed // 10 ** 6))


# ----------------------------------------------------------------------------------------
# Legacy archives


def legacy_files(corpus, budget):
    """The part of the corpus that the legacy archives hold: from each kind of content its share
    of the budget, taken evenly across that kind's sorted files, as (path, size)."""
    picked = []
    for kind, share in CORPUS_SHARES.items():
        files = regular_files(corpus / kind, lambda path: True)
        picked += spread_pick(files, share * budget)
    return sorted(picked)


def legacy_paths(data_dir, size_mb, legacy_mb, method):
    return data_dir / ("corpus-%dmb-%s-%dmb.zip" % (size_mb, method, legacy_mb))


def files_totals(files):
    return {"files": len(files), "bytes": sum(size for _, size in files)}


def kind_totals(corpus, files):
    """Bytes of each kind of content among files."""
    totals = {kind: 0 for kind in CORPUS_SHARES}
    for path, size in files:
        totals[path.relative_to(corpus).parts[0]] += size
    return totals


def encode_member(encoder, arguments, path):
    """(CRC-32, size, compressed data) of one file through zipex_legacy_encode."""
    data = path.read_bytes()
    result = subprocess.run([str(encoder)] + arguments + [str(path)], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError("%s %s %s: %s" % (encoder.name, " ".join(arguments), path,
                                             result.stderr.decode(errors="replace").strip()))
    return zlib.crc32(data), len(data), result.stdout


def record_fields(method, flags, crc, compressed_size, size, name):
    """The fields that the local and the central header share, from the version needed to the
    name's length."""
    return (LEGACY_VERSION_NEEDED, flags, method, LEGACY_DOS_TIME, LEGACY_DOS_DATE, crc,
            compressed_size, size, len(name))


def write_legacy_archive(corpus, files, archive, method, encoder):
    """Writes every file as one member of the legacy method: the local headers and data, then
    the central directory and the end record. The files are encoded in parallel, written in
    order; the archive gets its name once complete."""
    arguments, number, flags = LEGACY_FORMATS[method]
    partial = archive.with_suffix(".partial.zip")
    remove_path(partial)
    print("creating %s: %d files %s by zipex_legacy_encode" % (
        archive.name, len(files), LEGACY_DESCRIPTIONS[method]), flush=True)
    central = bytearray()
    offset = 0
    with open(partial, "wb") as out, \
            concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count() or 2)) as pool:
        encoded = pool.map(lambda path: encode_member(encoder, arguments, path),
                           [path for path, _ in files])
        for (path, _), (crc, size, data) in zip(files, encoded):
            name = path.relative_to(corpus).as_posix().encode()
            fields = record_fields(number, flags, crc, len(data), size, name)
            local = struct.pack("<IHHHHHIIIHH", 0x04034B50, *fields, 0) + name
            out.write(local)
            out.write(data)
            # comment length, disk number, internal and external attributes, local offset
            central += struct.pack("<IH" + "HHHHHIIIH" + "HHHH" + "II", 0x02014B50,
                                   LEGACY_VERSION_MADE_BY, *fields, 0, 0, 0, 0,
                                   LEGACY_DOS_ATTRIBUTES, offset) + name
            offset += len(local) + len(data)
        out.write(central)
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(files), len(files),
                              len(central), offset, 0))
    partial.rename(archive)


def prepare_legacy_archive(corpus, files, archive, method, encoder, rebuild):
    if archive.exists() and not rebuild:
        return
    remove_path(archive)
    write_legacy_archive(corpus, files, archive, method, encoder)


# ----------------------------------------------------------------------------------------
# Tools


@dataclass
class Tool:
    name: str
    command: object  # (archive, output folder) -> argv
    version: object  # () -> one line


def first_line(argv):
    """One line of a program's version text; 7-Zip prints a blank line before its banner."""
    try:
        result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, text=True, errors="replace")
    except OSError as error:
        return "unavailable (%s)" % error
    lines = [line.strip() for line in result.stdout.splitlines() if line.strip()]
    return lines[0] if lines else "unknown"


# The runs that weigh zipex's decoders against the other tools, each of which decodes on one
# core, give it one process too; the workers run measures its default of a worker per CPU.
ONE_PROCESS = ["--threads", "1"]


def make_tools(zipex):
    tools = [
        Tool("zipex",
             lambda archive, out: [str(zipex)] + ONE_PROCESS + ["-q", "-d", str(out),
                                                                str(archive)],
             lambda: "%s (%s build)" % (first_line([str(zipex), "--version"]),
                                        zipex_build_type(zipex))),
        Tool("unzip",
             lambda archive, out: ["unzip", "-qq", "-o", str(archive), "-d", str(out)],
             lambda: first_line(["unzip", "-v"])),
        # -mmt=1: one thread, as the others use. -bso0/-bsp0 silence the listing and progress,
        # -y answers every question with yes (overwrite), -bd drops the percentage display.
        Tool("7zz",
             lambda archive, out: ["7zz", "x", "-mmt=1", "-y", "-bd", "-bso0", "-bsp0",
                                   "-o" + str(out), str(archive)],
             lambda: first_line(["7zz"])),
        Tool("bsdtar",
             lambda archive, out: ["bsdtar", "-xf", str(archive), "-C", str(out)],
             lambda: first_line(["bsdtar", "--version"])),
        # This script's own interpreter: a python3 found on PATH may be a wrapper script (pyenv)
        # whose start-up would be charged to zipfile.
        Tool("zipfile",
             lambda archive, out: [sys.executable, "-m", "zipfile", "-e", str(archive),
                                   str(out)],
             lambda: "Python %s zipfile" % platform.python_version()),
    ]
    return {tool.name: tool for tool in tools}


# ----------------------------------------------------------------------------------------
# Measuring


@dataclass
class Run:
    cpu: float  # user + system seconds of the child
    wall: float
    memory_mib: float  # peak resident set of the child
    exit_code: int
    errors: str


# Why the tools are started by a shell: Linux keeps, in a process's peak-memory count, the
# high-water mark of the memory image that exec replaces. A tool forked straight from this
# Python process would show this process's size (some 30 MiB) whatever it uses itself. Forked
# from a small /bin/sh, the floor is about 1 MiB. The shell starts the tool in the background,
# prints its process id and exits; this script is the tools' subreaper, so the orphaned tool
# becomes its child and wait4 reports the tool's own CPU time and peak memory.
LAUNCHER = ["/bin/sh", "-c", '"$@" </dev/null >/dev/null & echo $!', "launcher"]
PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("prctl(PR_SET_CHILD_SUBREAPER) failed: %s" % os.strerror(ctypes.get_errno()))


def start_tool(argv, errors):
    """Starts argv through the launcher shell; returns the tool's process id once the shell
    has exited (until then the tool is the shell's child, not ours)."""
    shell = subprocess.Popen(LAUNCHER + argv, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=errors)
    pid_text = shell.stdout.read()
    shell.stdout.close()
    if shell.wait() != 0 or not pid_text.strip():
        sys.exit("the launcher shell failed for %s" % argv[0])
    return int(pid_text)


def wait_tool(pid):
    """wait4 on the one tool, so that the figures are its own and not those of every child
    this script has waited for so far. An interrupt stops the tool too."""
    try:
        _, status, usage = os.wait4(pid, 0)
    except KeyboardInterrupt:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        raise
    return os.waitstatus_to_exitcode(status), usage


def timed_run(argv, error_log):
    """Runs argv and measures its CPU time (user + system), wall time (which includes the
    launcher shell's start, about a millisecond, the same for every tool) and peak memory."""
    with open(error_log, "w+b") as errors:
        start = time.perf_counter()
        exit_code, usage = wait_tool(start_tool(argv, errors))
        wall = time.perf_counter() - start
        errors.seek(0)
        message = errors.read()[-2000:].decode(errors="replace").strip()
    return Run(usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss / 1024.0, exit_code,
               message)


def warm_cache(archive):
    """Reads the archive once so that the first tool does not pay for reading it from disk."""
    with open(archive, "rb") as stream:
        while stream.read(1 << 20):
            pass


def settle_disk():
    """Flushes written data after a run, outside the timing, so that one tool's write-back
    does not land in the next tool's measurement."""
    os.sync()


@dataclass
class ToolRecord:
    """One tool on one archive, and its runs."""
    tool: Tool
    archive: Path
    expected: dict  # the files and bytes that every extraction must give
    method: str = ""  # the legacy method of the archive, or the run it belongs to; empty in
    # the deflate run
    listing: bool = False  # the tool lists the archive, it writes no files
    # (record, run, first) -> failure text, for a tool that writes no files: checks a run
    # that exited with status 0, in place of the check of the output
    verify: object = None
    runs: list = field(default_factory=list)
    failure: str = ""

    @property
    def label(self):
        return "%s %s" % (self.method, self.tool.name) if self.method else self.tool.name


def check_output(output, expected):
    """The failure text when the output does not hold the corpus's files and bytes."""
    files, total = tree_totals(output)
    if files == expected["files"] and total == expected["bytes"]:
        return ""
    return "extracted %d files, %d bytes; expected %d files, %d bytes" % (
        files, total, expected["files"], expected["bytes"])


def check_listing(argv, expected):
    """The failure text when a listing's totals line (as unzip -l prints it: bytes, then the
    count of entries, folders included) does not give the corpus's bytes. The listing is run
    again for this, untimed, since the timed run's output goes to /dev/null."""
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, errors="replace")
    lines = [line.split() for line in result.stdout.splitlines() if line.strip()]
    totals = lines[-1] if lines else []
    if result.returncode != 0 or len(totals) < 3 or not totals[0].isdigit() or \
            not totals[1].isdigit() or not totals[2].startswith("file"):
        return "no totals line in the listing (exit code %d)" % result.returncode
    total, entries = int(totals[0]), int(totals[1])
    if total == expected["bytes"] and entries >= expected["files"]:
        return ""
    return "listed %d entries, %d bytes; expected at least %d entries, %d bytes" % (
        entries, total, expected["files"], expected["bytes"])


def run_once(record, output, first):
    """One timed extraction into a fresh empty folder, checked and then removed; or one timed
    listing, checked after the first; or one timed test, checked by the record's verify."""
    remove_path(output)
    output.mkdir(parents=True)
    argv = record.tool.command(record.archive, output)
    run = timed_run(argv, output.with_suffix(".stderr"))
    if run.exit_code != 0:
        record.failure = "exit code %d: %s" % (run.exit_code, last_line(run.errors))
    elif record.verify:
        record.failure = record.verify(record, run, first)
    elif first and record.listing:
        record.failure = check_listing(argv, record.expected)
    elif first:
        record.failure = check_output(output, record.expected)
    remove_path(output)
    settle_disk()
    if not record.failure:
        record.runs.append(run)
    return run


def last_line(text):
    lines = text.splitlines()
    return lines[-1].strip() if lines else "(no message)"


def print_error_tail(errors, limit=10):
    lines = errors.splitlines()
    if len(lines) > limit:
        print("    ... (%d more lines)" % (len(lines) - limit))
    for line in lines[-limit:]:
        print("    " + line)


def round_order(records, round_index):
    """The tools of one round (in a legacy run, each tool on each archive). Each round starts
    one further on, so that no tool always runs right after the same neighbour (whose
    write-back or cache use could favour it)."""
    shift = round_index % len(records)
    return records[shift:] + records[:shift]


def load_average():
    """The 1-minute load average, or None where the system gives none."""
    try:
        return os.getloadavg()[0]
    except OSError:
        return None


def run_rounds(records, data_dir, runs):
    """Runs the rounds; returns the 1-minute load average sampled before each round and after
    the last, the other work the machine was doing meanwhile."""
    loads = [load_average()]
    for round_index in range(runs):
        for record in round_order(records, round_index):
            if record.failure:
                continue
            output = data_dir / ("out-" + record.label.replace(" ", "-"))
            run = run_once(record, output, first=round_index == 0)
            status = "FAILED: " + record.failure if record.failure else "ok"
            print("run %d  %-14s cpu %7.3f s  wall %7.3f s  peak %7.1f MiB  %s" % (
                round_index + 1, record.label, run.cpu, run.wall, run.memory_mib, status))
            if record.failure and run.errors:
                print_error_tail(run.errors)
            sys.stdout.flush()
        loads.append(load_average())
    return [load for load in loads if load is not None]


# ----------------------------------------------------------------------------------------
# Report


@dataclass
class Summary:
    name: str
    cpu: float
    wall: float
    memory_mib: float


def summarise(record):
    runs = record.runs
    return Summary(record.tool.name, statistics.median(r.cpu for r in runs),
                   statistics.median(r.wall for r in runs),
                   statistics.median(r.memory_mib for r in runs))


def results_table(records):
    """Markdown table of medians with zipex's ratio to each peer (below 1: zipex is faster)."""
    done = {r.tool.name: summarise(r) for r in records if not r.failure and r.runs}
    zipex = done.get("zipex")
    lines = ["| tool | CPU s (median) | wall s (median) | peak memory MiB (median) "
             "| zipex/peer CPU | zipex/peer wall |",
             "|---|---:|---:|---:|---:|---:|"]
    for record in records:
        name = record.tool.name
        if name not in done:
            lines.append("| %s | failed: %s | | | | |" % (name, one_line(record.failure)))
            continue
        row = done[name]
        ratios = ("%.2f" % (zipex.cpu / row.cpu), "%.2f" % (zipex.wall / row.wall)) \
            if zipex and name != "zipex" and row.cpu > 0 and row.wall > 0 else ("", "")
        lines.append("| %s | %.3f | %.3f | %.1f | %s | %s |" % (
            name, row.cpu, row.wall, row.memory_mib, ratios[0], ratios[1]))
    return "\n".join(lines)


def one_line(text):
    return " ".join(text.replace("|", "/").split())[:200]


def cpu_model():
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def distribution():
    try:
        for line in Path("/etc/os-release").read_text().splitlines():
            if line.startswith("PRETTY_NAME="):
                return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return "unknown"


def machine_lines(loads=()):
    lines = ["- CPU: %s, %d cores" % (cpu_model(), os.cpu_count() or 0),
             "- kernel: %s %s" % (platform.system(), platform.release()),
             "- distribution: %s" % distribution()]
    if loads:
        lines.append("- load average (1 minute) before each round and after the last: "
                     "%.1f to %.1f, median %.1f" % (min(loads), max(loads),
                                                    statistics.median(loads)))
    return lines


def target_lines(records):
    """The deflate run's targets: zipex's CPU time at most 0.6 x unzip's and 1.0 x bsdtar's,
    and at most 4 MiB of memory extracting the corpus."""
    by_name = {r.tool.name: r for r in records}
    zipex = by_name.get("zipex")
    if zipex is None or not ran(zipex):
        return ["- zipex failed; no target can be judged"]
    lines = [cpu_target_line("zipex CPU <= %.1f x %s CPU" % (limit, peer), zipex,
                             by_name.get(peer), limit)
             for peer, limit in TARGET_DEFLATE_CPU.items()]
    memory = summarise(zipex).memory_mib
    lines.append("- zipex peak memory <= %g MiB: %s (%.1f MiB)" % (
        TARGET_CORPUS_MEMORY_MIB, "holds" if memory <= TARGET_CORPUS_MEMORY_MIB else "MISSED",
        memory))
    return lines


def ran(record):
    """Whether a record has runs to summarise: it ran and never failed."""
    return record is not None and not record.failure and bool(record.runs)


def ratio_target_line(what, record, peer, limit, measure):
    """A target of one record's measure (cpu or wall, a field of a run and of its summary) at
    most limit times a peer's. The ratio of the medians decides; the seconds and the median of
    the ratios taken round by round follow it."""
    if peer is None:
        return "- %s: not measured (the peer was not run)" % what
    failed = [r.tool.name for r in (record, peer) if not ran(r)]
    if failed or getattr(summarise(peer), measure) <= 0:
        return "- %s: not measured (%s failed)" % (what, " and ".join(failed) or "a run")
    row, peer_row = getattr(summarise(record), measure), getattr(summarise(peer), measure)
    ratio = row / peer_row
    per_round = [getattr(z, measure) / getattr(p, measure)
                 for z, p in zip(record.runs, peer.runs) if getattr(p, measure) > 0]
    return "- %s: %s (%.3f: %.3f s vs %.3f s; per round, median %.3f)" % (
        what, "holds" if ratio <= limit else "MISSED", ratio, row, peer_row,
        statistics.median(per_round) if per_round else ratio)


def cpu_target_line(what, record, peer, limit):
    return ratio_target_line(what, record, peer, limit, "cpu")


def megabytes(count):
    return "%.1f MB" % (count / 1e6)


def report_head(title, loads):
    """The title of a report, its date and the machine it ran on."""
    date = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return [title, "", "Date: %s" % date, "", "Machine:", ""] + machine_lines(loads)


def build_report(records, expected, archive, method, runs, loads):
    lines = report_head("# zipex extraction benchmark", loads)
    lines += ["", "Corpus: %d files, %s; archive (%s): %s. Runs per tool: %d, medians shown; "
              "each run into a fresh folder." % (expected["files"], megabytes(expected["bytes"]),
                                             "zip -6" if method == "deflate" else "zip -0",
                                             megabytes(archive.stat().st_size), runs),
              "", results_table(records), "", "Targets:", ""]
    lines += target_lines(records)
    lines += ["", "Tools:", ""]
    lines += ["- %s: %s" % (r.tool.name, r.tool.version()) for r in records]
    return "\n".join(lines) + "\n"


def legacy_done(records):
    """Summaries of the records that ran, by (method, tool)."""
    return {(r.method, r.tool.name): summarise(r) for r in records if not r.failure and r.runs}


def legacy_record(records, method, tool):
    return next(r for r in records if r.method == method and r.tool.name == tool)


def round_ratios(zipex, peer):
    """zipex's CPU time over the peer's, round by round: the two ran minutes apart at most,
    so the machine's drift weighs less than in the ratio of the medians."""
    return [z.cpu / p.cpu for z, p in zip(zipex.runs, peer.runs) if p.cpu > 0]


def legacy_table(records, methods):
    """Markdown table of medians per archive and tool, with zipex's ratio to unzip on unzip's
    row (below 1: zipex is faster) and the output's rate per CPU second."""
    done = legacy_done(records)
    lines = ["| archive | tool | CPU s (median) | CPU s (min-max) | wall s (median) "
             "| peak memory MiB (median) | output MB per CPU s | zipex/unzip CPU "
             "| zipex/unzip CPU per round: median (min-max) | zipex/unzip wall |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for method in methods:
        rows = [r for r in records if r.method == method]
        zipex = done.get((method, "zipex"))
        for record in rows:
            name = record.tool.name
            if (method, name) not in done:
                lines.append("| %s | %s | failed: %s | | | | | | | |" % (
                    method, name, one_line(record.failure)))
                continue
            row = done[(method, name)]
            cpus = [r.cpu for r in record.runs]
            ratios = ["", "", ""]
            if zipex and name != "zipex" and row.cpu > 0 and row.wall > 0:
                per_round = round_ratios(legacy_record(records, method, "zipex"), record)
                ratios = ["%.2f" % (zipex.cpu / row.cpu),
                          "%.2f (%.2f-%.2f)" % (statistics.median(per_round), min(per_round),
                                                max(per_round)) if per_round else "",
                          "%.2f" % (zipex.wall / row.wall)]
            rate = record.expected["bytes"] / 1e6 / row.cpu if row.cpu > 0 else 0.0
            lines.append("| %s | %s | %.3f | %.3f-%.3f | %.3f | %.1f | %.1f | %s | %s | %s |" % (
                method, name, row.cpu, min(cpus), max(cpus), row.wall, row.memory_mib, rate,
                *ratios))
    return "\n".join(lines)


def legacy_target_lines(records, methods):
    """The legacy targets: zipex's CPU time against unzip's for shrink and implode, unreduce at
    least as fast per output byte as unshrink, and the memory bound of the deflate run."""
    done = legacy_done(records)
    expected = records[0].expected["bytes"] if records else 0
    lines = []
    for method, limit in TARGET_CPU_RATIO.items():
        if method not in methods:
            continue
        what = "%s: zipex CPU <= %.1f x unzip CPU" % (method, limit)
        zipex, unzip = done.get((method, "zipex")), done.get((method, "unzip"))
        if not zipex or not unzip or unzip.cpu <= 0:
            lines.append("- %s: not measured (a tool failed or did not run)" % what)
            continue
        ratio = zipex.cpu / unzip.cpu
        per_round = round_ratios(legacy_record(records, method, "zipex"),
                                 legacy_record(records, method, "unzip"))
        lines.append("- %s: %s (%.2f: %.3f s vs %.3f s; per round, median %.2f)" % (
            what, "holds" if ratio <= limit else "MISSED", ratio, zipex.cpu, unzip.cpu,
            statistics.median(per_round) if per_round else ratio))
    if "reduce" in methods and "shrink" in methods:
        what = "reduce: unreduce at least as fast per output byte as unshrink (zipex)"
        unreduce, unshrink = done.get(("reduce", "zipex")), done.get(("shrink", "zipex"))
        if not unreduce or not unshrink or unreduce.cpu <= 0 or unshrink.cpu <= 0:
            lines.append("- %s: not measured (zipex failed)" % what)
        else:
            reduce_rate, shrink_rate = expected / 1e6 / unreduce.cpu, expected / 1e6 / unshrink.cpu
            lines.append("- %s: %s (%.1f vs %.1f MB of output per CPU second)" % (
                what, "holds" if reduce_rate >= shrink_rate else "MISSED", reduce_rate,
                shrink_rate))
    memories = [row.memory_mib for (method, name), row in done.items() if name == "zipex"]
    if memories:
        lines.append("- zipex peak memory < %g MiB on every archive: %s (at most %.1f MiB)" % (
            TARGET_MEMORY_MIB, "holds" if max(memories) < TARGET_MEMORY_MIB else "MISSED",
            max(memories)))
    return lines


def build_legacy_report(records, corpus, files, archives, corpus_totals, runs, encoder,
                        loads):
    expected = files_totals(files)
    kinds = ", ".join("%s %s" % (kind, megabytes(size))
                      for kind, size in kind_totals(corpus, files).items())
    made = "; ".join("%s: %s" % (LEGACY_DESCRIPTIONS[method], megabytes(path.stat().st_size))
                     for method, path in archives.items())
    lines = report_head("## Legacy methods", loads)
    lines += ["", "Corpus: %d files, %s of the %s corpus (%s), each file one member. Archives "
              "written by zipex_legacy_encode: %s. Runs per tool and archive: %d, all in one "
              "alternating run, medians shown; each run into a fresh folder." % (
                  expected["files"], megabytes(expected["bytes"]),
                  megabytes(corpus_totals["bytes"]), kinds, made, runs),
              "", legacy_table(records, list(archives)), "", "Targets:", ""]
    lines += legacy_target_lines(records, list(archives))
    lines += ["", "Tools:", ""]
    seen = []
    for record in records:
        if record.tool.name not in seen:
            seen.append(record.tool.name)
            lines.append("- %s: %s" % (record.tool.name, record.tool.version()))
    lines.append("- encoder: %s" % shown_path(encoder))
    return "\n".join(lines) + "\n"


def shown_path(path):
    """A path inside the repository relative to its root, others as they are."""
    try:
        return str(path.relative_to(REPO_ROOT))
    except ValueError:
        return str(path)


def section_bounds(text, begin_mark, end_mark):
    """(start, end) of the section between the two marks in text, or None."""
    begin = text.find(begin_mark)
    end = text.find(end_mark, begin + 1)
    if begin < 0 or end < 0:
        return None
    return begin, end + len(end_mark)


def write_deflate_results(path, report):
    """Writes the deflate report; the marked sections already in the file (legacy methods,
    scans) are kept after it, in their order there. Everything else is replaced."""
    old = path.read_text() if path.exists() else ""
    kept = sorted(bounds for bounds in (section_bounds(old, *marks) for marks in SECTIONS)
                  if bounds)
    for start, end in kept:
        report += "\n" + old[start:end] + "\n"
    path.write_text(report)


def write_section_results(path, report, begin_mark, end_mark):
    """Puts a report in its marked section of the file, replacing the one there or appended
    to the rest; the rest of the file stays as it was."""
    old = path.read_text() if path.exists() else ""
    block = "%s\n%s%s\n" % (begin_mark, report, end_mark)
    bounds = section_bounds(old, begin_mark, end_mark)
    if bounds:
        path.write_text(old[:bounds[0]] + block + old[bounds[1]:].lstrip("\n"))
    else:
        path.write_text((old.rstrip("\n") + "\n\n" if old.strip() else "") + block)


def timed_rounds(records, archives, args):
    """The alternating rounds of a run, the archives read once first; returns the load
    averages of run_rounds."""
    become_subreaper()
    for archive in archives:
        warm_cache(archive)
    return run_rounds(records, args.data_dir, args.runs)


def publish_section(args, report, begin_mark, end_mark):
    """Prints a marked run's report and, with --write-results, puts it in its section."""
    print()
    print(report, end="")
    if args.write_results:
        write_section_results(args.results_path, report, begin_mark, end_mark)
        print("\nwritten: %s" % args.results_path)


# ----------------------------------------------------------------------------------------


def run_legacy(args, corpus, corpus_totals, fresh_corpus):
    """The legacy run: one archive per method from a part of the corpus, then every tool on
    every archive, alternating."""
    ensure_encoder(args.encoder, args.zipex, args.install_deps)
    files = legacy_files(corpus, args.legacy_mb * 1000 * 1000)
    expected = files_totals(files)
    print("legacy part of the corpus: %d files, %s" % (expected["files"],
                                                       megabytes(expected["bytes"])))
    tools = make_tools(args.zipex)
    archives = {}
    records = []
    for method in args.legacy_methods:
        archive = legacy_paths(args.data_dir, args.size_mb, args.legacy_mb, method)
        prepare_legacy_archive(corpus, files, archive, method, args.encoder,
                               args.rebuild or fresh_corpus)
        print("archive: %s, %s" % (archive, megabytes(archive.stat().st_size)), flush=True)
        archives[method] = archive
        for name in ["zipex"] + [peer for peer in LEGACY_PEERS[method] if peer in args.tools]:
            records.append(ToolRecord(tools[name], archive, expected, method))
    loads = timed_rounds(records, archives.values(), args)

    report = build_legacy_report(records, corpus, files, archives, corpus_totals, args.runs,
                                 args.encoder, loads)
    publish_section(args, report, LEGACY_BEGIN, LEGACY_END)
    return 1 if any(r.failure for r in records) else 0



# ----------------------------------------------------------------------------------------
# Scans


# The runs of a scans run, by label: the tool's arguments before the archive, whether it
# lists, and what the row says it does.
SCAN_RUNS = {
    "central": (ONE_PROCESS + ["-q", "-d", "{out}"], False,
                "zipex extracts, through the central directory (the default)"),
    "sequential": (["--sequential"] + ONE_PROCESS + ["-q", "-d", "{out}"], False,
                   "zipex extracts, record after record from the first byte"),
    "zipex -l": (["-l"], True, "zipex lists the members"),
}


def make_scan_records(zipex, archive, expected, with_unzip):
    """The scans run's records: zipex's two extractions and its listing, and unzip -l."""
    version = make_tools(zipex)["zipex"].version
    records = []
    for label, (arguments, listing, _) in SCAN_RUNS.items():
        command = (lambda arguments: lambda archive, out: [str(zipex)] + [
            str(out) if argument == "{out}" else argument for argument in arguments] +
            [str(archive)])(arguments)
        records.append(ToolRecord(Tool(label, command, version), archive, expected,
                                  listing=listing))
    if with_unzip:
        records.append(ToolRecord(Tool("unzip -l", lambda archive, out: [
            "unzip", "-l", str(archive)], make_tools(zipex)["unzip"].version), archive,
            expected, listing=True))
    return records


def scan_record(records, label):
    return next((r for r in records if r.tool.name == label), None)


def scan_ratio(records, label, reference):
    """(ratio of the medians, per-round ratios) of one record's CPU time over another's, or
    None when either did not run."""
    record, base = scan_record(records, label), scan_record(records, reference)
    if not record or not base or record.failure or base.failure or not record.runs or \
            not base.runs:
        return None
    row, base_row = summarise(record), summarise(base)
    if base_row.cpu <= 0:
        return None
    return row.cpu / base_row.cpu, round_ratios(record, base)


def ratio_text(ratio):
    value, per_round = ratio
    if not per_round:
        return "%.3f" % value
    return "%.3f (per round: median %.3f, %.3f-%.3f)" % (
        value, statistics.median(per_round), min(per_round), max(per_round))


def scans_table(records):
    """Markdown table of medians per run, with each run's CPU and wall time as a share of the
    central-directory extraction's."""
    central = scan_record(records, "central")
    base = summarise(central) if central and not central.failure and central.runs else None
    lines = ["| run | what it does | CPU s (median) | CPU s (min-max) | wall s (median) "
             "| peak memory MiB (median) | CPU / central CPU | wall / central wall |",
             "|---|---|---:|---:|---:|---:|---:|---:|"]
    for record in records:
        name = record.tool.name
        what = SCAN_RUNS[name][2] if name in SCAN_RUNS else "Info-ZIP unzip lists the members"
        if record.failure or not record.runs:
            lines.append("| %s | %s | failed: %s | | | | | |" % (
                name, what, one_line(record.failure or "no run")))
            continue
        row = summarise(record)
        cpus = [r.cpu for r in record.runs]
        shares = ("%.3f" % (row.cpu / base.cpu), "%.3f" % (row.wall / base.wall)) \
            if base and name != "central" and base.cpu > 0 and base.wall > 0 else ("", "")
        lines.append("| %s | %s | %.3f | %.3f-%.3f | %.3f | %.1f | %s | %s |" % (
            name, what, row.cpu, min(cpus), max(cpus), row.wall, row.memory_mib, *shares))
    return "\n".join(lines)


def scans_target_lines(records):
    """The scans targets: the central-directory walk as fast as the sequential one, listing a
    small share of an extraction, and the memory bound."""
    lines = []
    what = "central-directory extraction CPU <= %.2f x sequential extraction CPU" % \
        TARGET_SCAN_RATIO
    ratio = scan_ratio(records, "central", "sequential")
    if ratio is None:
        lines.append("- %s: not measured (a run failed)" % what)
    else:
        lines.append("- %s: %s (central/sequential %s)" % (
            what, "holds" if ratio[0] <= TARGET_SCAN_RATIO else "MISSED", ratio_text(ratio)))
    what = "zipex -l CPU <= %.2f x central-directory extraction CPU" % TARGET_LIST_SHARE
    ratio = scan_ratio(records, "zipex -l", "central")
    if ratio is None:
        lines.append("- %s: not measured (a run failed)" % what)
    else:
        lines.append("- %s: %s (%s)" % (
            what, "holds" if ratio[0] <= TARGET_LIST_SHARE else "MISSED", ratio_text(ratio)))
    ratio = scan_ratio(records, "zipex -l", "unzip -l")
    if ratio is not None:
        lines.append("- for reference, zipex -l CPU over unzip -l CPU: %s" % ratio_text(ratio))
    memories = [summarise(r).memory_mib for r in records
                if r.tool.name in SCAN_RUNS and not r.failure and r.runs]
    if memories:
        lines.append("- zipex peak memory < %g MiB in every run: %s (at most %.1f MiB)" % (
            TARGET_MEMORY_MIB, "holds" if max(memories) < TARGET_MEMORY_MIB else "MISSED",
            max(memories)))
    return lines


def build_scans_report(records, expected, archive, runs, loads):
    lines = report_head("## Central-directory and sequential scans", loads)
    lines += ["", "Corpus: %d files, %s; archive (zip -6): %s, the deflate run's. Runs per "
              "row: %d, all in one alternating run, medians shown; each extraction into a "
              "fresh folder, each listing to /dev/null." % (
                  expected["files"], megabytes(expected["bytes"]),
                  megabytes(archive.stat().st_size), runs),
              "", scans_table(records), "", "Targets:", ""]
    lines += scans_target_lines(records)
    lines += ["", "Tools:", ""]
    seen = []
    for record in records:
        program = record.tool.name.split()[0] if record.tool.name.startswith("unzip") \
            else "zipex"
        if program not in seen:
            seen.append(program)
            lines.append("- %s: %s" % (program, record.tool.version()))
    return "\n".join(lines) + "\n"


def run_scans(args, archive, expected):
    """The scans run: zipex's two extractions and its listing (and unzip's), alternating."""
    records = make_scan_records(args.zipex, archive, expected, "unzip" in args.tools)
    loads = timed_rounds(records, [archive], args)

    report = build_scans_report(records, expected, archive, args.runs, loads)
    publish_section(args, report, SCANS_BEGIN, SCANS_END)
    return 1 if any(r.failure for r in records) else 0


# ----------------------------------------------------------------------------------------
# Decoding only


# Python's zipfile testing an archive: testzip() reads every member and checks its CRC-32,
# and names the first bad one (a member it cannot decode raises instead).
ZIPFILE_TEST = ("import sys, zipfile; bad = zipfile.ZipFile(sys.argv[1]).testzip(); "
                "sys.exit(bad and 'testzip: bad CRC-32 in ' + bad)")

# The decoders of a decode run, by label: the tool (of TOOL_NAMES) whose version the report
# gives, its arguments ({zipex}, {python} and {archive} filled in), the arguments of a verbose
# test whose member lines are counted after the first run (None: the exit status and an empty
# standard error are the check), and the command the report shows. Standard output goes to
# /dev/null through the launcher, which is where bsdtar -O writes the members' bytes.
DECODE_RUNS = {
    "zipex -tq": ("zipex", ["{zipex}"] + ONE_PROCESS + ["-tq", "{archive}"],
                  ["{zipex}"] + ONE_PROCESS + ["-t", "{archive}"],
                  "zipex --threads 1 -tq ARCHIVE"),
    "unzip -tqq": ("unzip", ["unzip", "-tqq", "{archive}"], ["unzip", "-t", "{archive}"],
                   "unzip -tqq ARCHIVE"),
    # -mmt=1: one thread, as the others use; -bso0/-bsp0 silence the listing and progress, -bd
    # the percentage display. Errors still go to standard error.
    "7zz t": ("7zz", ["7zz", "t", "-mmt=1", "-bd", "-bso0", "-bsp0", "{archive}"], None,
              "7zz t -mmt=1 -bd -bso0 -bsp0 ARCHIVE"),
    # This script's own interpreter, as in the deflate run.
    "zipfile testzip": ("zipfile", ["{python}", "-c", ZIPFILE_TEST, "{archive}"], None,
                        "python3 -c 'ZipFile(ARCHIVE).testzip()'"),
    "bsdtar -xOf": ("bsdtar", ["bsdtar", "-xOf", "{archive}"], None,
                    "bsdtar -xOf ARCHIVE >/dev/null"),
}


def fill_arguments(arguments, zipex, archive):
    values = {"{zipex}": str(zipex), "{python}": sys.executable, "{archive}": str(archive)}
    return [values.get(argument, argument) for argument in arguments]


def check_tested(argv, expected):
    """The failure text when a verbose test (zipex -t or unzip -t: a line "testing: NAME  OK"
    per member, folders included, then "No errors detected ...") finds a bad member or does
    not test every file. Run untimed, since the timed run is quiet."""
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, errors="replace")
    lines = [line.strip() for line in result.stdout.splitlines() if line.strip()]
    members = [line[len("testing:"):].strip() for line in lines if line.startswith("testing:")]
    bad = [member for member in members if not member.endswith(" OK")]
    if result.returncode != 0 or bad:
        return "the verbose test (exit code %d) reports: %s" % (
            result.returncode, one_line(bad[0] if bad else last_line(result.stderr)))
    files = [member for member in members if not member[:-len(" OK")].rstrip().endswith("/")]
    if len(files) != expected["files"]:
        return "the verbose test passed %d files; expected %d" % (len(files), expected["files"])
    if not lines[-1].startswith("No errors detected"):
        return "the verbose test gives no verdict line"
    return ""


def test_verifier(verbose_argv):
    """The check of a run that decodes and writes nothing: its exit status 0 (checked before),
    nothing on standard error (a quiet test prints only its errors, there) and, after the
    first run, the verbose test when the tool has one."""
    def verify(record, run, first):
        if run.errors:
            return "reported: %s" % last_line(run.errors)
        if first and verbose_argv:
            return check_tested(verbose_argv, record.expected)
        return ""
    return verify


def make_decode_records(zipex, archive, expected, tools, method=""):
    """The records of the decoders of tools, in DECODE_RUNS's order, each testing the archive."""
    versions = make_tools(zipex)
    records = []
    for label, (tool, arguments, verbose, _) in DECODE_RUNS.items():
        if tool not in tools:
            continue
        command = (lambda arguments: lambda archive, out: fill_arguments(
            arguments, zipex, archive))(arguments)
        verify = test_verifier(fill_arguments(verbose, zipex, archive) if verbose else None)
        records.append(ToolRecord(Tool(label, command, versions[tool].version), archive,
                                  expected, method, verify=verify))
    return records


def peer_table(rows, rate_header, rate):
    """Markdown table of the medians of each row, with zipex's ratios on each peer's row (below
    1: zipex is faster): of the medians for CPU and wall time, and of the CPU times round by
    round. rows: (record, command shown, zipex's record on a peer's row, else None); rate:
    (record, median CPU seconds) -> the text of the rate column."""
    lines = ["| run | command | CPU s (median) | CPU s (min-max) | wall s (median) "
             "| peak memory MiB (median) | %s | zipex/peer CPU "
             "| zipex/peer CPU per round: median (min-max) | zipex/peer wall |" % rate_header,
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for record, shown, base in rows:
        name = record.tool.name
        if not ran(record):
            lines.append("| %s | `%s` | failed: %s | | | | | | | |" % (
                name, shown, one_line(record.failure or "no run")))
            continue
        row = summarise(record)
        cpus = [r.cpu for r in record.runs]
        ratios = ["", "", ""]
        if ran(base) and row.cpu > 0 and row.wall > 0:
            zipex = summarise(base)
            per_round = round_ratios(base, record)
            ratios = ["%.2f" % (zipex.cpu / row.cpu),
                      "%.2f (%.2f-%.2f)" % (statistics.median(per_round), min(per_round),
                                            max(per_round)) if per_round else "",
                      "%.2f" % (zipex.wall / row.wall)]
        lines.append("| %s | `%s` | %.3f | %.3f-%.3f | %.3f | %.1f | %s | %s | %s | %s |" % (
            name, shown, row.cpu, min(cpus), max(cpus), row.wall, row.memory_mib,
            rate(record, row.cpu), *ratios))
    return "\n".join(lines)


def decode_label(tool):
    """The label of a tool's run in DECODE_RUNS."""
    return next(label for label, run in DECODE_RUNS.items() if run[0] == tool)


def decode_table(records):
    by_label = {r.tool.name: r for r in records}
    zipex = by_label.get("zipex -tq")
    rows = [(r, DECODE_RUNS[r.tool.name][3], zipex if r is not zipex else None)
            for r in records]
    return peer_table(rows, "decoded MB per CPU s", lambda record, cpu: "%.1f" % (
        record.expected["bytes"] / 1e6 / cpu) if cpu > 0 else "")


def decode_target_lines(records):
    """The decode targets: zipex's CPU time at most 0.5 x unzip's and 0.85 x bsdtar's; and the
    goal, ahead of 7-Zip, zipfile and bsdtar, as a line of zipex's ratio to each."""
    by_label = {r.tool.name: r for r in records}
    zipex = by_label.get("zipex -tq")
    if not ran(zipex):
        return ["- zipex failed; no target can be judged"]
    lines = []
    for tool, limit in TARGET_DECODE_CPU.items():
        label = decode_label(tool)
        lines.append(cpu_target_line("zipex -tq CPU <= %g x %s CPU" % (limit, label), zipex,
                                     by_label.get(label), limit))
    ratios, missing = [], []
    for tool in DECODE_GOAL_PEERS:
        label = decode_label(tool)
        peer = by_label.get(label)
        if ran(peer) and summarise(peer).cpu > 0:
            ratios.append((label, summarise(zipex).cpu / summarise(peer).cpu))
        else:
            missing.append(label)
    verdict = "not judged (%s not run or failed)" % ", ".join(missing) if missing else \
        "reached" if all(ratio < 1 for _, ratio in ratios) else "not reached"
    lines.append("- goal, zipex -tq ahead of every fast inflater (7-Zip's own; zlib in zipfile "
                 "and bsdtar): %s (zipex/peer CPU: %s)" % (
                     verdict, ", ".join("%s %.2f" % pair for pair in ratios) or "none"))
    return lines


def decode_tool_lines(records, zipex):
    """One version line per tool that ran a record, in the records' order."""
    tools = make_tools(zipex)
    seen = []
    for record in records:
        tool = DECODE_RUNS[record.tool.name][0] if record.tool.name in DECODE_RUNS \
            else record.tool.name
        if tool not in seen:
            seen.append(tool)
    return ["- %s: %s" % (tool, tools[tool].version()) for tool in seen]


def build_decode_report(records, expected, archive, runs, loads, zipex):
    lines = report_head("## Decoding only", loads)
    lines += ["", "Corpus: %d files, %s; archive (zip -6): %s, the deflate run's. Runs per "
              "tool: %d, all in one alternating run, medians shown; every tool decodes and "
              "checks each member and writes nothing, its standard output going to /dev/null."
              % (expected["files"], megabytes(expected["bytes"]),
                 megabytes(archive.stat().st_size), runs),
              "", decode_table(records), "", "Targets:", ""]
    lines += decode_target_lines(records)
    lines += ["", "Tools:", ""] + decode_tool_lines(records, zipex)
    return "\n".join(lines) + "\n"


def run_decode(args, archive, expected):
    """The decode run: every tool testing the deflated archive, alternating."""
    records = make_decode_records(args.zipex, archive, expected, args.tools)
    loads = timed_rounds(records, [archive], args)

    report = build_decode_report(records, expected, archive, args.runs, loads, args.zipex)
    publish_section(args, report, DECODE_BEGIN, DECODE_END)
    return 1 if any(r.failure for r in records) else 0


# ----------------------------------------------------------------------------------------
# Small members


def small_member_paths(data_dir, size_mb):
    """The small-members archive, its totals, and the folder of the files generated for it."""
    stem = "corpus-%dmb-small-members" % size_mb
    return (data_dir / (stem + ".zip"), data_dir / (stem + ".json"),
            data_dir / (stem + "-generated"))


def small_member_files(corpus):
    """The corpus's files under SMALL_MEMBER_BYTES, as (path, size)."""
    return [(path, size) for path, size in regular_files(corpus, lambda path: True)
            if size < SMALL_MEMBER_BYTES]


def write_small_files(target, count):
    """count text files under SMALL_MEMBER_BYTES in target/generated, prose and log lines as the
    corpus's text, each with its own seed and size; returns them as (path, size)."""
    rng = random.Random("zipex-bench-small")
    vocabulary = make_vocabulary(rng, 5000)
    weights = zipf_weights(len(vocabulary))
    folder = target / "generated"
    folder.mkdir(parents=True, exist_ok=True)
    written = []
    for index in range(count):
        file_rng = random.Random("zipex-bench-small-%d" % index)
        size = file_rng.randint(64, SMALL_MEMBER_BYTES - 1)
        if index % 2 == 0:
            text, name = prose_text(file_rng, vocabulary, weights, size), "prose-%04d.txt"
        else:
            text, name = log_text(file_rng, vocabulary, weights, size), "server-%04d.log"
        path = folder / (name % index)
        path.write_bytes(text.encode("ascii"))
        written.append((path, size))
    return written


def zip_files(archive, root, files):
    """Adds the files to the archive with zip -6, run inside root so that the member names are
    relative to it; -D: no entries for their folders."""
    names = "".join(path.relative_to(root).as_posix() + "\n" for path, _ in files)
    subprocess.run(["zip", "-q", "-6", "-D", str(archive), "-@"], cwd=root, input=names,
                   text=True, check=True)


def prepare_small_archive(corpus, data_dir, size_mb, rebuild):
    """The small-members archive and its totals (files, bytes, and how many of the files the
    corpus gave and how many were generated), made once: every corpus file under 2 KB, and
    generated ones up to SMALL_MEMBER_COUNT when the corpus has fewer. The totals are written
    last, so that an archive whose making was interrupted is made again."""
    archive, manifest, generated = small_member_paths(data_dir, size_mb)
    if archive.exists() and manifest.exists() and not rebuild:
        return archive, json.loads(manifest.read_text())
    for stale in (archive, manifest, generated):
        remove_path(stale)
    files = small_member_files(corpus)
    extra = write_small_files(generated, SMALL_MEMBER_COUNT - len(files)) \
        if len(files) < SMALL_MEMBER_COUNT else []
    partial = archive.with_suffix(".partial.zip")
    remove_path(partial)
    print("creating %s with zip -6: %d corpus files under %d bytes, %d generated" % (
        archive.name, len(files), SMALL_MEMBER_BYTES, len(extra)), flush=True)
    zip_files(partial, corpus, files)
    if extra:
        zip_files(partial, generated, extra)
    partial.rename(archive)
    totals = {"files": len(files) + len(extra),
              "bytes": sum(size for _, size in files + extra),
              "corpus_files": len(files), "generated": len(extra)}
    manifest.write_text(json.dumps(totals) + "\n")
    return archive, totals


# Many small files


def small_files_paths(data_dir, count):
    stem = "small-files-%d" % count
    return data_dir / stem, data_dir / (stem + ".json"), data_dir / (stem + ".zip")


def write_small_files_tree(tree, count):
    """count files of SMALL_FILE_BYTES of prose, SMALL_FILES_PER_FOLDER to a folder, the
    folders two levels deep (d00/s00 ... ), all from fixed seeds."""
    rng = random.Random("zipex-bench-small")
    vocabulary = make_vocabulary(rng, 2000)
    weights = zipf_weights(len(vocabulary))
    for index in range(count):
        folder_index, file_index = divmod(index, SMALL_FILES_PER_FOLDER)
        folder = tree / ("d%02d" % (folder_index // 20)) / ("s%02d" % (folder_index % 20))
        if file_index == 0:
            folder.mkdir(parents=True, exist_ok=True)
        file_rng = random.Random("zipex-bench-small-%d" % index)
        size = file_rng.randint(*SMALL_FILE_BYTES)
        text = prose_text(file_rng, vocabulary, weights, size)
        (folder / ("f%03d.txt" % file_index)).write_bytes(text.encode("ascii"))


def prepare_small_files_archive(data_dir, count, rebuild):
    """The small files and their archive, made with zip -6 inside the tree (folder entries
    included, as zip -r writes them); reused while the recipe and the count are the same.
    Returns the archive and the files and bytes every extraction must give."""
    tree, manifest, archive = small_files_paths(data_dir, count)
    if not rebuild and manifest.exists() and archive.exists() and tree.is_dir():
        totals = json.loads(manifest.read_text())
        if totals.get("recipe") == SMALL_RECIPE:
            return archive, totals
    for stale in (tree, manifest, archive):
        remove_path(stale)
    print("writing %d small files in %s" % (count, tree), flush=True)
    write_small_files_tree(tree, count)
    partial = archive.with_suffix(".partial.zip")
    remove_path(partial)
    print("creating %s with zip -6" % archive.name, flush=True)
    subprocess.run(["zip", "-q", "-r", "-6", str(partial), "."], cwd=tree, check=True)
    partial.rename(archive)
    files, total = tree_totals(tree)
    totals = {"recipe": SMALL_RECIPE, "files": files, "bytes": total}
    manifest.write_text(json.dumps(totals) + "\n")
    return archive, totals


# The runs of a small-members run beside the two tests of DECODE_RUNS: the command each
# extraction's row shows.
SMALL_EXTRACTIONS = {"zipex": "zipex -q -d OUT ARCHIVE", "unzip": "unzip -qq -o ARCHIVE -d OUT"}


def make_small_records(zipex, archive, expected):
    """zipex and unzip extracting the archive into fresh folders, then each testing it."""
    tools = make_tools(zipex)
    records = [ToolRecord(tools[name], archive, expected, "small") for name in SMALL_EXTRACTIONS]
    return records + make_decode_records(zipex, archive, expected, list(SMALL_EXTRACTIONS),
                                         "small")


def small_pairs(records):
    """(zipex's record, unzip's record, what they do) for the extraction and the test."""
    by_name = {r.tool.name: r for r in records}
    return [(by_name["zipex"], by_name["unzip"], "extracting"),
            (by_name["zipex -tq"], by_name["unzip -tqq"], "decoding only")]


def small_table(records):
    rows = []
    for zipex, unzip, _ in small_pairs(records):
        for record, base in ((zipex, None), (unzip, zipex)):
            name = record.tool.name
            rows.append((record, SMALL_EXTRACTIONS.get(name) or DECODE_RUNS[name][3], base))
    return peer_table(rows, "CPU µs per member", lambda record, cpu: "%.1f" % (
        cpu * 1e6 / record.expected["files"]))


def small_target_lines(records):
    """The small-members targets: zipex's CPU time at most unzip's, extracting and testing."""
    return [cpu_target_line("%s: %s CPU <= %.1f x %s CPU" % (
        what, zipex.tool.name, TARGET_SMALL_CPU, unzip.tool.name), zipex, unzip,
        TARGET_SMALL_CPU) for zipex, unzip, what in small_pairs(records)]


def build_small_report(records, totals, archive, runs, loads, zipex):
    made = "every corpus file under %d bytes" % SMALL_MEMBER_BYTES
    if totals["generated"]:
        made += " (%d) and %d generated text files of that size, the corpus having fewer " \
                "than %d" % (totals["corpus_files"], totals["generated"], SMALL_MEMBER_COUNT)
    lines = report_head("## Small members", loads)
    lines += ["", "Archive: %d members, %s, %s in all; made by zip -6: %s. Runs per row: %d, "
              "all in one alternating run, medians shown; each extraction into a fresh folder, "
              "each test writing nothing." % (
                  totals["files"], made, megabytes(totals["bytes"]),
                  megabytes(archive.stat().st_size), runs),
              "", small_table(records), "", "Targets:", ""]
    lines += small_target_lines(records)
    lines += ["", "Tools:", ""] + decode_tool_lines(records, zipex)
    return "\n".join(lines) + "\n"


def run_small_members(args, corpus, fresh_corpus):
    """The small-members run: zipex and unzip extracting and testing the archive of small
    files, alternating."""
    archive, totals = prepare_small_archive(corpus, args.data_dir, args.size_mb,
                                            args.rebuild or fresh_corpus)
    print("archive: %s, %d members, %s" % (archive, totals["files"],
                                           megabytes(archive.stat().st_size)), flush=True)
    expected = {"files": totals["files"], "bytes": totals["bytes"]}
    records = make_small_records(args.zipex, archive, expected)
    loads = timed_rounds(records, [archive], args)

    report = build_small_report(records, totals, archive, args.runs, loads, args.zipex)
    publish_section(args, report, SMALL_BEGIN, SMALL_END)
    return 1 if any(r.failure for r in records) else 0


@dataclass
class SyscallCount:
    calls: int = 0
    errors: int = 0
    by_name: dict = field(default_factory=dict)  # name -> (calls, errors)
    failure: str = ""


def parse_strace_summary(text):
    """The calls and errors of strace -c's table, in total and by system call."""
    count = SyscallCount()
    for line in text.splitlines():
        fields = line.split()
        if len(fields) < 5 or not fields[3].isdigit():
            continue
        # % time, seconds, usecs/call, calls, [errors,] name
        calls = int(fields[3])
        errors = int(fields[4]) if len(fields) == 6 else 0
        name = fields[-1]
        if name == "total":
            count.calls, count.errors = calls, errors
        else:
            count.by_name[name] = (calls, errors)
    if not count.calls:
        count.failure = "no totals in strace's summary"
    return count


def count_syscalls(record, output):
    """One untimed extraction under strace -f -c into a fresh folder: the system calls of the
    tool and of every process it starts."""
    remove_path(output)
    output.mkdir(parents=True)
    summary = output.with_suffix(".strace")
    argv = ["strace", "-f", "-c", "-o", str(summary), "--"] + \
        record.tool.command(record.archive, output)
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, errors="replace")
    remove_path(output)
    settle_disk()
    if result.returncode != 0:
        return SyscallCount(failure="exit code %d under strace: %s" % (
            result.returncode, last_line(result.stderr)))
    count = parse_strace_summary(summary.read_text(errors="replace"))
    summary.unlink()
    return count


def small_files_table(records, counts, files):
    """Medians, ranges and ratios of the timed runs, and the counted system calls."""
    done = {r.tool.name: summarise(r) for r in records if not r.failure and r.runs}
    zipex = done.get("zipex")
    lines = ["| tool | CPU s (median) | CPU s (min-max) | wall s (median) | peak memory MiB "
             "(median) | system calls | per file | failed calls | zipex/unzip CPU | "
             "zipex/unzip wall |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for record in records:
        name = record.tool.name
        count = counts.get(name, SyscallCount(failure="not counted"))
        calls = ("%d" % count.calls, "%.1f" % (count.calls / files), "%d" % count.errors) \
            if not count.failure else ("%s" % one_line(count.failure), "", "")
        if name not in done:
            lines.append("| %s | failed: %s | | | | %s | %s | %s | | |" % (
                name, one_line(record.failure or "no run"), *calls))
            continue
        row = done[name]
        cpus = [r.cpu for r in record.runs]
        ratios = ("", "")
        if name != "zipex" and zipex and row.cpu > 0 and row.wall > 0:
            ratios = ("%.2f" % (zipex.cpu / row.cpu), "%.2f" % (zipex.wall / row.wall))
        lines.append("| %s | %.3f | %.3f-%.3f | %.3f | %.1f | %s | %s | %s | %s | %s |" % (
            name, row.cpu, min(cpus), max(cpus), row.wall, row.memory_mib, *calls, *ratios))
    return "\n".join(lines)


def syscall_lines(counts, files):
    """Each tool's most frequent system calls, per file."""
    lines = []
    for name, count in counts.items():
        if count.failure:
            continue
        top = sorted(count.by_name.items(), key=lambda item: (-item[1][0], item[0]))
        shown = ", ".join("%s %.2f%s" % (call, calls / files,
                                         " (%.2f failed)" % (errors / files) if errors else "")
                          for call, (calls, errors) in top[:SYSCALLS_SHOWN])
        lines.append("- %s, per file: %s" % (name, shown))
    return lines


def small_files_target_lines(records, counts):
    done = {r.tool.name: summarise(r) for r in records if not r.failure and r.runs}
    zipex, unzip = done.get("zipex"), done.get("unzip")
    if not zipex or not unzip or unzip.cpu <= 0 or unzip.wall <= 0:
        return ["- not measured (a tool failed or did not run)"]
    lines = []
    per_round = round_ratios(next(r for r in records if r.tool.name == "zipex"),
                             next(r for r in records if r.tool.name == "unzip"))
    for what, mine, theirs in (("CPU", zipex.cpu, unzip.cpu), ("wall", zipex.wall, unzip.wall)):
        ratio = mine / theirs
        extra = "; CPU per round: median %.2f, %.2f-%.2f" % (
            statistics.median(per_round), min(per_round), max(per_round)) \
            if what == "CPU" and per_round else ""
        lines.append("- zipex %s <= %.1f x unzip %s: %s (%.2f: %.3f s vs %.3f s%s)" % (
            what, TARGET_SMALL_FILES_RATIO, what, "holds" if ratio <= TARGET_SMALL_FILES_RATIO else "MISSED",
            ratio, mine, theirs, extra))
    mine, theirs = counts.get("zipex"), counts.get("unzip")
    if not mine or not theirs or mine.failure or theirs.failure:
        lines.append("- zipex system calls <= unzip's: not counted")
    else:
        lines.append("- zipex system calls <= unzip's: %s (%d vs %d)" % (
            "holds" if mine.calls <= theirs.calls else "MISSED", mine.calls, theirs.calls))
    lines.append("- zipex peak memory < %g MiB: %s (%.1f MiB)" % (
        TARGET_MEMORY_MIB, "holds" if zipex.memory_mib < TARGET_MEMORY_MIB else "MISSED",
        zipex.memory_mib))
    return lines


def build_small_files_report(records, counts, expected, archive, runs, loads):
    lines = report_head("## Many small files", loads)
    lines += ["", "Archive: %d files of %d to %d bytes, %d to a folder (%s in all), made with "
              "zip -6 (folder entries included): %s. Runs per tool: %d, alternating, medians "
              "shown; each run into a fresh folder. System calls: one more extraction of each "
              "tool under strace -f -c, not timed." % (
                  expected["files"], SMALL_FILE_BYTES[0], SMALL_FILE_BYTES[1],
                  SMALL_FILES_PER_FOLDER, megabytes(expected["bytes"]),
                  megabytes(archive.stat().st_size), runs),
              "", small_files_table(records, counts, expected["files"]), ""]
    lines += syscall_lines(counts, expected["files"])
    lines += ["", "Targets:", ""]
    lines += small_files_target_lines(records, counts)
    lines += ["", "Tools:", ""]
    lines += ["- %s: %s" % (r.tool.name, r.tool.version()) for r in records]
    lines.append("- strace: %s" % first_line(["strace", "-V"]))
    return "\n".join(lines) + "\n"


def run_small_files(args):
    """The small-files run: zipex and unzip in turn on an archive of many small files, then
    one extraction of each under strace for its system calls."""
    archive, expected = prepare_small_files_archive(args.data_dir, args.small_count, args.rebuild)
    print("archive: %s, %d files, %s" % (archive, expected["files"],
                                         megabytes(archive.stat().st_size)), flush=True)
    tools = make_tools(args.zipex)
    records = [ToolRecord(tools[name], archive, expected) for name in ("zipex", "unzip")
               if name in args.tools]
    loads = timed_rounds(records, [archive], args)
    counts = {}
    for record in records:
        if record.failure:
            continue
        counts[record.tool.name] = count_syscalls(
            record, args.data_dir / ("out-strace-" + record.tool.name))
        count = counts[record.tool.name]
        print("strace %-6s %s" % (record.tool.name, count.failure or "%d system calls" %
                                  count.calls), flush=True)

    report = build_small_files_report(records, counts, expected, archive, args.runs, loads)
    publish_section(args, report, SMALL_FILES_BEGIN, SMALL_FILES_END)
    failed = any(r.failure for r in records) or any(c.failure for c in counts.values())
    return 1 if failed else 0


# ----------------------------------------------------------------------------------------
# Workers


def large_member_paths(data_dir):
    return data_dir / "large-member", data_dir / "large-member.json", \
        data_dir / "large-member.zip"


def write_large_member(corpus, path, size):
    """size bytes of the corpus's files one after the other, over and over: as
    compressible as the corpus, and one member."""
    sources = [source for source, _ in regular_files(corpus, lambda _: True)]
    written = 0
    with open(path, "wb") as out:
        while written < size:
            for source in sources:
                data = source.read_bytes()[:size - written]
                out.write(data)
                written += len(data)
                if written >= size:
                    break


def prepare_large_archive(corpus, data_dir, size, rebuild):
    """The archive of one large member, made with zip -6 once and reused while the recipe and
    the size are the same; returns it and the files and bytes its extraction must give."""
    folder, manifest, archive = large_member_paths(data_dir)
    if not rebuild and manifest.exists() and archive.exists():
        totals = json.loads(manifest.read_text())
        if totals.get("recipe") == LARGE_RECIPE and totals.get("bytes") == size:
            return archive, totals
    for stale in (folder, manifest, archive):
        remove_path(stale)
    folder.mkdir(parents=True)
    print("writing one member of %s" % megabytes(size), flush=True)
    write_large_member(corpus, folder / "large.bin", size)
    partial = archive.with_suffix(".partial.zip")
    remove_path(partial)
    print("creating %s with zip -6" % archive.name, flush=True)
    subprocess.run(["zip", "-q", "-6", str(partial), "large.bin"], cwd=folder, check=True)
    partial.rename(archive)
    remove_path(folder)
    totals = {"recipe": LARGE_RECIPE, "files": 1, "bytes": size}
    manifest.write_text(json.dumps(totals) + "\n")
    return archive, totals


# The runs of a workers run: label -> the zipex run's options and the command shown. "zipex"
# is the tool's default: one worker per CPU this process may use.
CPUS = len(os.sched_getaffinity(0))
WORKER_RUNS = {
    "zipex": (["-q"], "zipex -q -d OUT ARCHIVE"),
    "zipex --threads 4": (["-q", "--threads", "4"], "zipex -q --threads 4 -d OUT ARCHIVE"),
    "zipex --threads 1": (["-q", "--threads", "1"], "zipex -q --threads 1 -d OUT ARCHIVE"),
}


def worker_tool(zipex, label):
    options, _ = WORKER_RUNS[label]
    version = make_tools(zipex)["zipex"].version
    return Tool(label, lambda archive, out: [str(zipex)] + options + ["-d", str(out),
                                                                      str(archive)], version)


def copy_tool(corpus):
    """cp -r of the corpus into the output folder: what writing the tree costs on this file
    system, without any decoding."""
    return Tool("cp -r", lambda archive, out: ["cp", "-r", str(corpus) + "/.", str(out)],
                lambda: first_line(["cp", "--version"]))


def make_worker_records(zipex, corpus, groups):
    """groups: (name, archive, expected, labels) -> the records of every group, each labelled
    with its group's name so that each has an output folder of its own."""
    tools = make_tools(zipex)
    records = []
    for name, archive, expected, labels in groups:
        for label in labels:
            tool = worker_tool(zipex, label) if label in WORKER_RUNS else \
                copy_tool(corpus) if label == "cp -r" else tools[label]
            records.append(ToolRecord(tool, archive, expected, name))
    return records


def group_records(records, name):
    return {r.tool.name: r for r in records if r.method == name}


def wall_target_line(what, record, peer, limit):
    return ratio_target_line(what, record, peer, limit, "wall")


def memory_target_line(what, record):
    """A target of the peak memory of a run's largest process: TARGET_WORKER_MIB plus the plan,
    by the members of the record's archive."""
    if record is None or not ran(record):
        return "- %s: not measured (zipex failed or was not run)" % what
    # The files alone: an archive's folder members make the budget larger still.
    members = record.expected["files"]
    limit = TARGET_WORKER_MIB + members * TARGET_PLAN_BYTES_PER_MEMBER / float(1 << 20)
    peak = summarise(record).memory_mib
    return "- %s: %s (%.1f MiB vs %.1f MiB for its %d file%s)" % (
        what, "holds" if peak <= limit else "MISSED", peak, limit, members,
        "" if members == 1 else "s")


def workers_target_lines(records):
    corpus, large, small = (group_records(records, name) for name in ("corpus", "large",
                                                                      "small"))
    zipex = corpus.get("zipex")
    lines = [wall_target_line("corpus: zipex wall <= %g x %s wall" % (limit, peer), zipex,
                              corpus.get(peer), limit)
             for peer, limit in TARGET_WORKERS_WALL.items()]
    lines.append(wall_target_line("corpus: zipex --threads 4 wall <= %g x unzip wall"
                                  % TARGET_FOUR_WORKERS_WALL, corpus.get("zipex --threads 4"),
                                  corpus.get("unzip"), TARGET_FOUR_WORKERS_WALL))
    lines.append(cpu_target_line("corpus: zipex CPU <= %g x zipex --threads 1 CPU"
                                 % TARGET_WORKERS_CPU, zipex, corpus.get("zipex --threads 1"),
                                 TARGET_WORKERS_CPU))
    lines.append(wall_target_line("corpus: zipex wall <= %g x cp -r wall" % TARGET_COPY_WALL,
                                  zipex, corpus.get("cp -r"), TARGET_COPY_WALL))
    lines.append(wall_target_line("one large member: zipex wall no more than zipex "
                                  "--threads 1 (<= %g x)" % TARGET_LARGE_WALL,
                                  large.get("zipex"), large.get("zipex --threads 1"),
                                  TARGET_LARGE_WALL))
    lines.append(wall_target_line("small files: zipex wall <= %g x unzip wall"
                                  % TARGET_SMALL_FILES_WALL, small.get("zipex"),
                                  small.get("unzip"), TARGET_SMALL_FILES_WALL))
    for name, group in (("corpus", corpus), ("one large member", large),
                        ("small files", small)):
        lines.append(memory_target_line(
            "%s: zipex peak memory of its largest process <= %g MiB + %d bytes per member"
            % (name, TARGET_WORKER_MIB, TARGET_PLAN_BYTES_PER_MEMBER), group.get("zipex")))
    return lines


def workers_table(records, name):
    group = group_records(records, name)
    zipex = group.get("zipex")
    rows = [(r, WORKER_RUNS[r.tool.name][1] if r.tool.name in WORKER_RUNS else
             "cp -r CORPUS/. OUT" if r.tool.name == "cp -r" else
             " ".join(r.tool.command(Path("ARCHIVE"), Path("OUT"))),
             zipex if r is not zipex else None) for r in records if r.method == name]
    return peer_table(rows, "MB per wall s", lambda record, cpu: "%.1f" % (
        record.expected["bytes"] / 1e6 / summarise(record).wall))


def build_workers_report(records, groups, runs, loads, zipex):
    lines = report_head("## Workers", loads)
    lines += ["", "CPUs this process may use (the workers of the zipex row, the tool's "
              "default): %d. Runs per row: %d, all three archives in one alternating run, "
              "medians shown; each run into a fresh folder; CPU time includes the workers', "
              "peak memory is that of the largest process (the parent or a worker)."
              % (CPUS, runs)]
    for name, archive, expected, _ in groups:
        lines += ["", "%s: %d files, %s; archive %s (%s)." % (
            name.capitalize(), expected["files"], megabytes(expected["bytes"]), archive.name,
            megabytes(archive.stat().st_size)), "", workers_table(records, name)]
    lines += ["", "Targets:", ""] + workers_target_lines(records)
    lines += ["", "Tools:", "", "- zipex: %s" % make_tools(zipex)["zipex"].version()]
    tools = make_tools(zipex)
    lines += ["- %s: %s" % (name, tools[name].version()) for name in ("unzip", "bsdtar")]
    lines.append("- cp: %s" % first_line(["cp", "--version"]))
    return "\n".join(lines) + "\n"


def run_workers(args, corpus, archive, expected, fresh_corpus):
    """The workers run: the corpus, one large member and the small files, each extracted by
    zipex with several workers and with one, beside its peers, alternating."""
    large, large_expected = prepare_large_archive(corpus, args.data_dir, args.large_mb << 20,
                                                  args.rebuild or fresh_corpus)
    small, small_expected = prepare_small_files_archive(args.data_dir, args.small_count,
                                                        args.rebuild)
    groups = [("corpus", archive, expected, ["zipex", "zipex --threads 4", "zipex --threads 1",
                                             "unzip", "bsdtar", "cp -r"]),
              ("large", large, large_expected, ["zipex", "zipex --threads 1"]),
              ("small", small, small_expected, ["zipex", "unzip"])]
    records = make_worker_records(args.zipex, corpus, groups)
    loads = timed_rounds(records, [archive, large, small], args)
    report = build_workers_report(records, groups, args.runs, loads, args.zipex)
    publish_section(args, report, WORKERS_BEGIN, WORKERS_END)
    return 1 if any(r.failure for r in records) else 0


def main(argv):
    args = parse_arguments(argv)
    if args.legacy_methods or args.scans or args.small_members or args.small_files:
        # Only unzip decodes the legacy methods beside zipex; a scans run lists with unzip; a
        # small-members run compares zipex with unzip alone, and the small-files targets are
        # unzip's.
        args.tools = [name for name in args.tools if name in ("zipex", "unzip")]
    programs = needed_programs(args.tools, bool(args.legacy_methods))
    if args.small_files:
        programs["strace"] = PACKAGES["strace"]
    ensure_programs(programs, args.install_deps)
    ensure_zipex(args.zipex, args.install_deps)
    args.data_dir.mkdir(parents=True, exist_ok=True)
    if args.small_files:
        return run_small_files(args)
    corpus, manifest, archive = corpus_paths(args.data_dir, args.size_mb, args.method)
    expected = None if args.rebuild else finished_corpus(corpus, manifest)
    # A new corpus needs new archives, whatever archives an older corpus left behind.
    fresh_corpus = expected is None
    if fresh_corpus:
        expected = build_corpus_with_manifest(corpus, manifest, args.size_mb)
    print("corpus: %d files, %s" % (expected["files"], megabytes(expected["bytes"])))
    if args.legacy_methods:
        return run_legacy(args, corpus, expected, fresh_corpus)
    if args.small_members:
        return run_small_members(args, corpus, fresh_corpus)
    prepare_archive(corpus, archive, args.method, args.rebuild or fresh_corpus)
    print("archive: %s, %s" % (archive, megabytes(archive.stat().st_size)), flush=True)
    if args.scans:
        return run_scans(args, archive, expected)
    if args.workers:
        return run_workers(args, corpus, archive, expected, fresh_corpus)
    if args.decode:
        return run_decode(args, archive, expected)

    tools = make_tools(args.zipex)
    records = [ToolRecord(tools[name], archive, expected) for name in TOOL_NAMES
               if name in args.tools]
    loads = timed_rounds(records, [archive], args)

    report = build_report(records, expected, archive, args.method, args.runs, loads)
    print()
    print(report, end="")
    if args.write_results:
        write_deflate_results(args.results_path, report)
        print("\nwritten: %s" % args.results_path)
    failed = [r.tool.name for r in records if r.failure]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
