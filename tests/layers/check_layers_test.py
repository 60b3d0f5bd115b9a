#!/usr/bin/env python3
"""The layer checks on fixtures that break their rules.

    check_layers_test.py --nm NM FIXTURE_MANIFEST INCLUDES_FIXTURE_DIR

FIXTURE_MANIFEST lists the fixture libraries of tests/layers/fixtures (low; left and right side
by side; top), as check_symbols.py reads them; INCLUDES_FIXTURE_DIR is a source tree for
check_includes.sh.
"""

import io
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_symbols  # noqa: E402

NM = "nm"
MANIFEST = ""
INCLUDES = ""
OBJECT_SUFFIX = ".o"


def spelled(value):
    """VALUE, with the object files' names written "x.cpp.o", in this build's spelling
    ("x.cpp.obj" for Windows)."""
    if isinstance(value, str):
        return value.replace(".cpp.o", ".cpp" + OBJECT_SUFFIX)
    if isinstance(value, (list, tuple)):
        return type(value)(spelled(item) for item in value)
    if isinstance(value, dict):
        return {spelled(key): spelled(item) for key, item in value.items()}
    return value


class Symbols(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global OBJECT_SUFFIX
        cls.objects = check_symbols.read_objects(NM, check_symbols.read_manifest(MANIFEST))
        if any(o.name.endswith(".obj") for o in cls.objects):
            OBJECT_SUFFIX = ".obj"

    def symbol(self, text):
        """The one symbol, as this platform spells it, that holds TEXT."""
        names = {s for o in self.objects for s in o.defines if text in s}
        self.assertEqual(len(names), 1, f"{text}: {sorted(names)}")
        return names.pop()

    def test_reads_every_object_of_each_library(self):
        found = sorted((o.layer, o.name) for o in self.objects)
        self.assertEqual(found, spelled([
            ("left", "left.cpp.o"), ("low", "low_ring_a.cpp.o"), ("low", "low_ring_b.cpp.o"),
            ("low", "low_up.cpp.o"), ("right", "right.cpp.o"), ("top", "top_a.cpp.o"),
            ("top", "top_b.cpp.o"), ("top", "top_c.cpp.o")]))

    def test_uses_of_layers_above_or_beside(self):
        found = sorted((user.name, symbol, tuple(o.name for o in owners))
                       for user, symbol, owners in check_symbols.upward_uses(self.objects))
        self.assertEqual(found, spelled(sorted([
            ("left.cpp.o", self.symbol("RightFunction"), ("right.cpp.o",)),
            ("low_up.cpp.o", self.symbol("TopA"), ("top_a.cpp.o",)),
            ("low_up.cpp.o", self.symbol("topCounter"), ("top_a.cpp.o",)),
        ])))

    def test_inline_functions_and_template_instances_make_no_edge(self):
        # Every object that calls CountCalls carries its own copy and counter; top_c holds the
        # one instance of Twice<int>, which low_up uses.
        def carriers(text):
            return sorted(o.name for o in self.objects
                          if any(text in s for s in o.weak) and
                          not any(text in s for s in o.defines))
        self.assertEqual(carriers("CountCalls"), spelled([
            "low_ring_a.cpp.o", "low_ring_b.cpp.o", "low_up.cpp.o", "right.cpp.o",
            "top_a.cpp.o"]))
        self.assertEqual(carriers("Twice"), spelled(["top_c.cpp.o"]))
        low_up = next(o for o in self.objects if o.name == spelled("low_up.cpp.o"))
        self.assertTrue(any("Twice" in s for s in low_up.uses))
        graph = check_symbols.layer_graph(self.objects, "low")
        by_name = {o.name: {b.name: symbols for b, symbols in edges.items()}
                   for o, edges in graph.items()}
        self.assertEqual(by_name[spelled("low_up.cpp.o")], {})
        self.assertEqual(by_name[spelled("low_ring_a.cpp.o")],
                         spelled({"low_ring_b.cpp.o": [self.symbol("LowRingB")]}))

    def test_circles_of_each_layer(self):
        def names(layer):
            return [([o.name for o in component], [o.name for o in ring])
                    for component, ring, _ in check_symbols.circles(self.objects, layer)]
        self.assertEqual(names("low"), spelled([(["low_ring_a.cpp.o", "low_ring_b.cpp.o"],
                                         ["low_ring_a.cpp.o", "low_ring_b.cpp.o",
                                          "low_ring_a.cpp.o"])]))
        self.assertEqual(names("top"), spelled([(["top_a.cpp.o", "top_b.cpp.o", "top_c.cpp.o"],
                                         ["top_a.cpp.o", "top_b.cpp.o", "top_c.cpp.o",
                                          "top_a.cpp.o"])]))
        self.assertEqual(names("left"), [])
        self.assertEqual(names("right"), [])

    def run_check(self, *arguments):
        output = io.StringIO()
        stdout, sys.stdout = sys.stdout, output
        try:
            status = check_symbols.main(["--nm", NM, *arguments, MANIFEST])
        finally:
            sys.stdout = stdout
        # The report, with the objects' names spelled "x.cpp.o" on every platform.
        return status, output.getvalue().replace(".cpp.obj", ".cpp.o")

    def test_report_names_user_and_definer(self):
        status, output = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn("low: low_up.cpp.o of zipex_layer_fixture_low uses", output)
        self.assertIn("defined above or beside it by top: top_a.cpp.o of "
                      "zipex_layer_fixture_top", output)
        self.assertIn("left: left.cpp.o of zipex_layer_fixture_left uses", output)
        self.assertIn("low: circle among 2 files: low_ring_a.cpp.o, low_ring_b.cpp.o", output)
        self.assertIn("  for one: top_a.cpp.o -> top_b.cpp.o -> top_c.cpp.o -> top_a.cpp.o",
                      output)
        self.assertIn("check-symbols: 5 failures", output)

    def test_forbidden_uses_of_a_layer_or_a_c_symbol(self):
        found = sorted((user.name, what) for user, _, what in check_symbols.forbidden_uses(
            self.objects, [("top", "LowExported"), ("top", "left"), ("right", "low")]))
        # right calls LowRingB, top_a LeftFunction, top_b LowExported.
        self.assertEqual(found, spelled([("right.cpp.o", "low"), ("top_a.cpp.o", "left"),
                                         ("top_b.cpp.o", "LowExported")]))
        self.assertEqual(check_symbols.c_name("_LowExported@4"), "LowExported")
        status, output = self.run_check("--known-circles=low,top", "--forbidden=top:LowExported")
        self.assertIn("top: top_b.cpp.o of zipex_layer_fixture_top uses", output)
        self.assertIn("(forbidden: LowExported)", output)
        self.assertIn("check-symbols: 4 failures", output)
        self.assertEqual(status, 1)

    def test_known_circles_are_reported_without_failing(self):
        status, output = self.run_check("--known-circles=low,top")
        self.assertIn("low: known circle among 2 files", output)
        self.assertIn("top: known circle among 3 files", output)
        self.assertIn("check-symbols: 3 failures", output)
        self.assertEqual(status, 1)

    def test_known_circles_where_there_are_none_fail(self):
        status, output = self.run_check("--known-circles=low,top,left,absent")
        self.assertIn("left: listed with known circles but has none", output)
        self.assertNotIn("absent", output)
        self.assertIn("check-symbols: 4 failures", output)
        self.assertEqual(status, 1)


class Includes(unittest.TestCase):
    def run_script(self, *layers, forbid=()):
        script = os.path.join(HERE, "check_includes.sh")
        options = [word for rule in forbid for word in ("--forbid", rule)]
        return subprocess.run(["bash", script, *options, INCLUDES, *layers], capture_output=True,
                              text=True)

    def test_lists_every_include_that_climbs_or_is_absolute(self):
        result = self.run_script("base", "stream", "decoders", "tool")
        self.assertEqual(result.returncode, 1)
        lines = sorted(line for line in result.stderr.splitlines() if ":" in line
                       and not line.startswith("check-includes"))
        self.assertEqual(lines, [
            'decoders/escape.cpp:2:#include "../engine/extract.h"',
            'decoders/nested/escape.h:2:  #  include <stream/../cli/options.h>',
            'stream/absolute.cpp:2:#include "/usr/include/engine/extract.h"',
        ])

    def test_a_forbidden_folder_is_not_included_by_its_user(self):
        result = self.run_script("stream", "cli", forbid=["cli=engine"])
        self.assertEqual(result.returncode, 1)
        lines = sorted(line for line in result.stderr.splitlines() if ":" in line
                       and not line.startswith("check-includes"))
        self.assertEqual(lines, [
            'cli/seam.cpp:2:#include "engine/extract.h"',
            'stream/absolute.cpp:2:#include "/usr/include/engine/extract.h"',
        ])
        # Without the rule the same include is fine, and the rule does not reach other folders.
        self.assertEqual(self.run_script("cli").returncode, 0)
        self.assertEqual(self.run_script("cli", forbid=["cli=tool"]).returncode, 1)
        self.assertEqual(self.run_script("cli", forbid=["decoders=engine"]).returncode, 0)

    def test_folders_of_no_layer_are_not_scanned(self):
        result = self.run_script("base", "tool")
        self.assertEqual(result.returncode, 1, "no layer folder at all is an error")
        result = self.run_script("stream", "tests")
        self.assertIn("tests/outside.cpp", result.stderr)
        result = self.run_script("base", "decoders")
        self.assertNotIn("stream/absolute.cpp", result.stderr)
        self.assertNotIn("tests/", result.stderr)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if len(arguments) != 4 or arguments[0] != "--nm":
        sys.exit(__doc__)
    NM, MANIFEST, INCLUDES = arguments[1:]
    unittest.main(argv=[sys.argv[0], "-v"])
