#!/usr/bin/env python3
"""Extraction benchmark: zipex against Info-ZIP unzip, 7-Zip, bsdtar and Python's zipfile.

Builds a corpus of about 500 MB from files every Debian machine has plus generated data,
deflates it once with Info-ZIP zip -6, then extracts it with every tool in turn and reports
the median CPU time, wall time and peak memory of each. Python 3 standard library only.
Run with --help for the options; bench/README.md explains the method.
"""

import argparse
import ctypes
import datetime
import json
import os
import platform
import random
import shutil
import signal
import statistics
import subprocess
import sys
import time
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
}
BUILD_PACKAGES = {"cmake": "cmake", "g++": "g++"}

TARGET_MEMORY_MIB = 8.0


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
    parser.add_argument("--method", choices=["deflate", "store"], default="deflate",
                        help="zip -6 (default) or zip -0; store is for development")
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
    if args.runs < 1 or args.size_mb < 1:
        parser.error("--runs and --size-mb must be at least 1")
    # absolute(), not resolve(): the default path must still compare equal to DEFAULT_ZIPEX
    # when a folder on the way is a symlink.
    args.data_dir = args.data_dir.absolute()
    args.zipex = args.zipex.absolute()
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


def needed_programs(tools):
    # zip builds the archive.
    names = {"zip"} | {TOOL_PROGRAMS[name] for name in tools if TOOL_PROGRAMS[name]}
    return {name: PACKAGES[name] for name in sorted(names)}


def build_zipex(zipex, install):
    """Builds the tool where the top-level CMakeLists puts it: <build>/bin/zipex."""
    ensure_programs(BUILD_PACKAGES, install)
    build_dir = zipex.parent.parent
    print("zipex not found; building it in %s" % build_dir, flush=True)
    if not (build_dir / "CMakeCache.txt").exists():
        subprocess.run(["cmake", "-S", str(REPO_ROOT), "-B", str(build_dir),
                        "-DCMAKE_BUILD_TYPE=Release"], check=True)
    # The tool's target is zipex_cli; its output file is named zipex.
    subprocess.run(["cmake", "--build", str(build_dir), "--target", "zipex_cli",
                    "-j", str(os.cpu_count() or 2)], check=True)


def ensure_zipex(zipex, install):
    if os.access(zipex, os.X_OK):
        return
    if zipex != DEFAULT_ZIPEX:
        sys.exit("zipex not found at %s" % zipex)
    build_zipex(zipex, install)
    if not os.access(zipex, os.X_OK):
        sys.exit("the build did not produce %s" % zipex)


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


def make_tools(zipex):
    tools = [
        Tool("zipex",
             lambda archive, out: [str(zipex), "-q", "-d", str(out), str(archive)],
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
    tool: Tool
    runs: list = field(default_factory=list)
    failure: str = ""


def check_output(output, expected):
    """The failure text when the output does not hold the corpus's files and bytes."""
    files, total = tree_totals(output)
    if files == expected["files"] and total == expected["bytes"]:
        return ""
    return "extracted %d files, %d bytes; expected %d files, %d bytes" % (
        files, total, expected["files"], expected["bytes"])


def run_once(record, archive, output, expected, first):
    """One timed extraction into a fresh empty folder, checked and then removed."""
    remove_path(output)
    output.mkdir(parents=True)
    run = timed_run(record.tool.command(archive, output), output.with_suffix(".stderr"))
    if run.exit_code != 0:
        record.failure = "exit code %d: %s" % (run.exit_code, last_line(run.errors))
    elif first:
        record.failure = check_output(output, expected)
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
    """The tools of one round. Each round starts one tool further on, so that no tool always
    runs right after the same neighbour (whose write-back or cache use could favour it)."""
    shift = round_index % len(records)
    return records[shift:] + records[:shift]


def run_rounds(records, archive, data_dir, expected, runs):
    for round_index in range(runs):
        for record in round_order(records, round_index):
            if record.failure:
                continue
            output = data_dir / ("out-" + record.tool.name)
            run = run_once(record, archive, output, expected, first=round_index == 0)
            status = "FAILED: " + record.failure if record.failure else "ok"
            print("run %d  %-8s cpu %7.3f s  wall %7.3f s  peak %7.1f MiB  %s" % (
                round_index + 1, record.tool.name, run.cpu, run.wall, run.memory_mib, status))
            if record.failure and run.errors:
                print_error_tail(run.errors)
            sys.stdout.flush()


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


def machine_lines():
    return ["- CPU: %s, %d cores" % (cpu_model(), os.cpu_count() or 0),
            "- kernel: %s %s" % (platform.system(), platform.release()),
            "- distribution: %s" % distribution()]


def target_lines(records):
    """The project's targets: no more CPU than Info-ZIP unzip, and under 8 MiB of memory."""
    done = {r.tool.name: summarise(r) for r in records if not r.failure and r.runs}
    zipex = done.get("zipex")
    if zipex is None:
        return ["- zipex failed; no target can be judged"]
    lines = []
    unzip = done.get("unzip")
    if unzip:
        lines.append("- zipex CPU <= unzip CPU: %s (%.3f s vs %.3f s)" % (
            "holds" if zipex.cpu <= unzip.cpu else "MISSED", zipex.cpu, unzip.cpu))
    else:
        lines.append("- zipex CPU <= unzip CPU: not measured (unzip not run or failed)")
    lines.append("- zipex peak memory < %g MiB: %s (%.1f MiB)" % (
        TARGET_MEMORY_MIB, "holds" if zipex.memory_mib < TARGET_MEMORY_MIB else "MISSED",
        zipex.memory_mib))
    return lines


def megabytes(count):
    return "%.1f MB" % (count / 1e6)


def build_report(records, expected, archive, method, runs):
    lines = ["# zipex extraction benchmark", "",
             "Date: %s" % datetime.datetime.now(datetime.timezone.utc)
             .strftime("%Y-%m-%d %H:%M UTC"), "", "Machine:", ""]
    lines += machine_lines()
    lines += ["", "Corpus: %d files, %s; archive (%s): %s. Runs per tool: %d, medians shown; "
              "each run into a fresh folder." % (expected["files"], megabytes(expected["bytes"]),
                                             "zip -6" if method == "deflate" else "zip -0",
                                             megabytes(archive.stat().st_size), runs),
              "", results_table(records), "", "Targets:", ""]
    lines += target_lines(records)
    lines += ["", "Tools:", ""]
    lines += ["- %s: %s" % (r.tool.name, r.tool.version()) for r in records]
    return "\n".join(lines) + "\n"


# ----------------------------------------------------------------------------------------


def main(argv):
    args = parse_arguments(argv)
    ensure_programs(needed_programs(args.tools), args.install_deps)
    ensure_zipex(args.zipex, args.install_deps)
    args.data_dir.mkdir(parents=True, exist_ok=True)
    corpus, manifest, archive = corpus_paths(args.data_dir, args.size_mb, args.method)
    expected = None if args.rebuild else finished_corpus(corpus, manifest)
    # A new corpus needs a new archive, whatever archive an older corpus left behind.
    fresh_corpus = expected is None
    if fresh_corpus:
        expected = build_corpus_with_manifest(corpus, manifest, args.size_mb)
    print("corpus: %d files, %s" % (expected["files"], megabytes(expected["bytes"])))
    prepare_archive(corpus, archive, args.method, args.rebuild or fresh_corpus)
    print("archive: %s, %s" % (archive, megabytes(archive.stat().st_size)), flush=True)

    tools = make_tools(args.zipex)
    records = [ToolRecord(tools[name]) for name in TOOL_NAMES if name in args.tools]
    become_subreaper()
    warm_cache(archive)
    run_rounds(records, archive, args.data_dir, expected, args.runs)

    report = build_report(records, expected, archive, args.method, args.runs)
    print()
    print(report, end="")
    if args.write_results:
        args.results_path.write_text(report)
        print("\nwritten: %s" % args.results_path)
    failed = [r.tool.name for r in records if r.failure]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
