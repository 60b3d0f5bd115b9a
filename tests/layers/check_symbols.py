#!/usr/bin/env python3
"""Checks the layering on the built objects, with nm.

Two rules, and the seams asked for:
  - a layer uses no symbol that only a layer of a higher tier, or a layer beside it in the same
    tier, defines;
  - within one layer no two object files use each other's symbols, directly or around a ring;
  - with --forbidden USER:WHAT, the layer USER uses no symbol that the layer WHAT defines, or,
    when WHAT is no layer, no C symbol of that name (its Windows spellings, "_NAME" and
    "_NAME@N", included): a layer that must reach a lower one only through another.

    check_symbols.py --nm NM [--cxxfilt CXXFILT] [--known-circles LAYER,...]
                     [--forbidden USER:WHAT,...] MANIFEST

MANIFEST has one line per file, "TIER<tab>LAYER<tab>TARGET<tab>FILE": FILE is the static
library of the layer's target or one object file of it, TIER the layer's tier (0 at the bottom;
layers side by side share one). A layer listed in --known-circles has its rings reported
without failing; it fails once it has none, so that the listing goes.

A symbol counts as defined by an object when nm shows it there as global text, data, bss or
read-only data (T, D, B, R). Weak and unique symbols (W, V, u: inline functions, templates,
their statics; on Windows the same in COMDAT sections, which nm shows as T or D) are emitted by
every object that uses them, so they make no edge; a symbol is used by an object when nm shows
it there as undefined (U).
"""

import argparse
import collections
import re
import subprocess
import sys

STRONG = set("TDBR")
WEAK = set("WVu")
SYMBOLS_FROM = re.compile(r"^Symbols from (?P<file>.*):$")
ARCHIVE_MEMBER = re.compile(r"^(?P<archive>.*)\[(?P<member>[^\]]+)\]$")


class ObjectFile:
    """One object file: its name, the target and layer it belongs to, what it defines and what
    it uses."""

    def __init__(self, name, target, layer, tier):
        self.name = name
        self.target = target
        self.layer = layer
        self.tier = tier
        self.defines = set()
        self.weak = set()
        self.uses = set()

    def __str__(self):
        return f"{self.name} of {self.target}"

    def __repr__(self):
        return self.name


def read_manifest(path):
    """Returns [(tier, layer, target, file)] in the manifest's order."""
    entries = []
    with open(path, encoding="utf-8") as manifest:
        for line in manifest:
            line = line.rstrip("\n")
            if not line.strip():
                continue
            tier, layer, target, file = line.split("\t", 3)
            entries.append((int(tier), layer, target, file))
    return entries


def object_name(file, target):
    """An object file's path below the target's object folder, or else its file name."""
    folder = f"/{target}.dir/"
    if folder in file:
        return file.split(folder, 1)[1]
    return file.rsplit("/", 1)[-1]


def is_comdat(section):
    """A PE/COFF section of one inline function, template instance or their statics
    (".text$name", ".data$name"): nm shows its symbols as strong, but the linker keeps one copy
    of the many, as of an ELF weak symbol. ELF section names hold no "$"."""
    return "$" in section


# Symbols a sanitizer adds beside the program's own (AddressSanitizer's ODR indicators and
# its runtime's entry points): no layer's code, so they make no edge.
INSTRUMENTATION_PREFIXES = ("__odr_asan", "__asan_", "__ubsan_", "__sanitizer_")


def parse_nm(output, file, target, layer, tier):
    """The object files in the nm -f sysv output of one file: each starts with a "Symbols from
    FILE:" or "Symbols from LIBRARY[MEMBER]:" line (llvm-nm: "Symbols from MEMBER:"), then one
    line per symbol, its fields between "|": name, value, class, type, size, line, section.
    Members of one name stay apart, numbered."""
    objects = []
    seen = collections.Counter()
    current = None
    for line in output.splitlines():
        header = SYMBOLS_FROM.match(line)
        if header:
            member = ARCHIVE_MEMBER.match(header.group("file"))
            if member:
                name = member.group("member")
            elif header.group("file") == file:
                name = object_name(file, target)
            else:
                name = header.group("file")  # llvm-nm names an archive's member alone
            seen[name] += 1
            if seen[name] > 1:
                name += f"#{seen[name]}"
            current = ObjectFile(name, target, layer, tier)
            objects.append(current)
            continue
        fields = [field.strip() for field in line.split("|")]
        if current is None or len(fields) < 7:
            continue
        symbol, kind, section = fields[0], fields[2], fields[6]
        if symbol.startswith(INSTRUMENTATION_PREFIXES):
            continue
        if kind == "U":
            current.uses.add(symbol)
        elif kind in STRONG and not is_comdat(section):
            current.defines.add(symbol)
        elif kind in STRONG or kind in WEAK:
            current.weak.add(symbol)
    # A symbol an object defines is not one it uses from elsewhere.
    for obj in objects:
        obj.uses -= obj.defines | obj.weak
    return objects


def read_objects(nm, entries):
    objects = []
    for tier, layer, target, file in entries:
        result = subprocess.run([nm, "-f", "sysv", file], capture_output=True, text=True)
        if result.returncode != 0:
            raise SystemExit(f"check-symbols: {nm} -f sysv {file} failed:\n{result.stderr}")
        objects += parse_nm(result.stdout, file, target, layer, tier)
    return objects


def definers(objects):
    """symbol -> the objects that define it."""
    table = collections.defaultdict(list)
    for obj in objects:
        for symbol in obj.defines:
            table[symbol].append(obj)
    return table


def may_use(user, definer):
    """A layer uses itself and the tiers below it."""
    return definer.layer == user.layer or definer.tier < user.tier


def upward_uses(objects):
    """[(user object, symbol, defining objects)] for every symbol an object uses that only
    layers above or beside its own define."""
    table = definers(objects)
    found = []
    for user in objects:
        for symbol in sorted(user.uses):
            owners = table.get(symbol, [])
            if owners and not any(may_use(user, owner) for owner in owners):
                found.append((user, symbol, owners))
    return found


def c_name(symbol):
    """A C symbol's name without the Windows decorations: "_NAME@20" and "_NAME" are NAME."""
    return re.sub(r"@\d+$", "", symbol[1:] if symbol.startswith("_") else symbol)


def forbidden_uses(objects, rules):
    """[(user object, symbol, what)] for every use a rule (user layer, what) forbids: a symbol
    that the layer what defines, or, when no layer is called so, the C symbol what."""
    table = definers(objects)
    layers = {obj.layer for obj in objects}
    found = []
    for user in objects:
        for symbol in sorted(user.uses):
            for layer, what in rules:
                if user.layer != layer:
                    continue
                if what in layers:
                    hit = any(owner.layer == what for owner in table.get(symbol, []))
                else:
                    hit = symbol == what or c_name(symbol) == what
                if hit:
                    found.append((user, symbol, what))
    return found


def layer_graph(objects, layer):
    """The edges "object A uses a symbol object B defines" among the objects of one layer:
    {A: {B: [symbols]}}."""
    members = [obj for obj in objects if obj.layer == layer]
    table = definers(members)
    graph = {obj: collections.defaultdict(list) for obj in members}
    for user in members:
        for symbol in sorted(user.uses):
            for owner in table.get(symbol, []):
                if owner is not user:
                    graph[user][owner].append(symbol)
    return graph


def strongly_connected(graph):
    """The strongly connected components of more than one node (Tarjan), each sorted by name,
    in order of their first member's name."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    components = []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for succ in sorted(graph[node], key=lambda o: o.name):
            if succ not in index:
                visit(succ)
                low[node] = min(low[node], low[succ])
            elif succ in on_stack:
                low[node] = min(low[node], index[succ])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member is node:
                    break
            if len(component) > 1:
                components.append(sorted(component, key=lambda o: o.name))

    sys.setrecursionlimit(max(1000, 4 * len(graph) + 100))
    for node in sorted(graph, key=lambda o: o.name):
        if node not in index:
            visit(node)
    return sorted(components, key=lambda c: c[0].name)


def shortest_ring(graph, component):
    """A shortest ring through the component's first member, as a list of objects that starts
    and ends with it."""
    start = component[0]
    inside = set(component)
    previous = {start: None}
    queue = collections.deque([start])
    while queue:
        node = queue.popleft()
        for succ in sorted(graph[node], key=lambda o: o.name):
            if succ not in inside:
                continue
            if succ is start:
                ring = [start]
                while node is not None:
                    ring.append(node)
                    node = previous[node]
                return list(reversed(ring))
            if succ not in previous:
                previous[succ] = node
                queue.append(succ)
    raise AssertionError("a strongly connected component without a ring")


def circles(objects, layer):
    """[(component, ring, {(A, B): symbols})] of one layer."""
    graph = layer_graph(objects, layer)
    found = []
    for component in strongly_connected(graph):
        inside = set(component)
        edges = {(a, b): symbols for a in component for b, symbols in graph[a].items()
                 if b in inside}
        found.append((component, shortest_ring(graph, component), edges))
    return found


class Demangler:
    """Readable names through c++filt, when there is one."""

    def __init__(self, program, symbols):
        self.names = {}
        symbols = sorted(symbols)
        if program and symbols:
            result = subprocess.run([program], input="\n".join(symbols) + "\n",
                                    capture_output=True, text=True)
            lines = result.stdout.splitlines()
            if result.returncode == 0 and len(lines) == len(symbols):
                self.names = dict(zip(symbols, lines))

    def __call__(self, symbol):
        name = self.names.get(symbol, symbol)
        return name if name == symbol else f"{name} [{symbol}]"


def symbol_list(symbols, demangle, most=3):
    shown = ", ".join(demangle(s) for s in symbols[:most])
    if len(symbols) > most:
        shown += f" and {len(symbols) - most} more"
    return shown


def report(objects, layers, known_circles, demangle, out, forbidden=()):
    """Writes the findings; returns the number of failures."""
    failures = 0
    for user, symbol, what in forbidden_uses(objects, forbidden):
        failures += 1
        out.write(f"{user.layer}: {user} uses {demangle(symbol)}, which its layer may reach "
                  f"only through another (forbidden: {what})\n")
    for user, symbol, owners in upward_uses(objects):
        failures += 1
        where = ", ".join(f"{o.layer}: {o}" for o in owners)
        out.write(f"{user.layer}: {user} uses {demangle(symbol)}, defined above or beside it "
                  f"by {where}\n")
    for layer in layers:
        found = circles(objects, layer)
        known = layer in known_circles
        for component, ring, edges in found:
            if not known:
                failures += 1
            label = "known circle" if known else "circle"
            out.write(f"{layer}: {label} among {len(component)} files: "
                      f"{', '.join(o.name for o in component)}\n")
            out.write(f"  for one: {' -> '.join(o.name for o in ring)}\n")
            for (a, b), symbols in sorted(edges.items(), key=lambda e: (e[0][0].name,
                                                                         e[0][1].name)):
                out.write(f"  {a.name} uses {b.name}: {symbol_list(symbols, demangle)}\n")
        if known and not found:
            failures += 1
            out.write(f"{layer}: listed with known circles but has none: take it off the list "
                      f"(ZIPEX_LAYERS_WITH_KNOWN_CIRCLES)\n")
    return failures


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--cxxfilt", default="")
    parser.add_argument("--known-circles", default="",
                        help="layers whose circles are reported without failing, comma separated")
    parser.add_argument("--forbidden", default="",
                        help="USER:WHAT pairs, comma separated: layer USER uses nothing of the "
                             "layer WHAT, or no C symbol WHAT")
    parser.add_argument("manifest")
    args = parser.parse_args(argv)

    entries = read_manifest(args.manifest)
    layers = list(dict.fromkeys(layer for _, layer, _, _ in entries))
    known = {layer for layer in re.split(r"[,;]", args.known_circles) if layer} & set(layers)
    objects = read_objects(args.nm, entries)
    symbols = set()
    for obj in objects:
        symbols |= obj.uses | obj.defines
    forbidden = [tuple(rule.split(":", 1)) for rule in re.split(r"[,;]", args.forbidden)
                 if ":" in rule]
    failures = report(objects, layers, known, Demangler(args.cxxfilt, symbols), sys.stdout,
                      forbidden)
    if failures:
        print(f"check-symbols: {failures} failures in {', '.join(layers)}")
        return 1
    known_note = f" (known circles in {', '.join(sorted(known))})" if known else ""
    print(f"check-symbols: no layer uses one above or beside it, and no circles, in "
          f"{', '.join(layers)}{known_note}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
