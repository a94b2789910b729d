#!/usr/bin/env python3
"""check_includes.py on a copy of the core with one arrow broken at a time:
each broken arrow fails the check and is named by file and line; the copy as
it stands passes.

Usage: check_includes_test.py SOURCE_DIR."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
CHECKER = pathlib.Path(__file__).resolve().with_name("check_includes.py")


def add_include(path, header):
    """Puts `#include "header"` on line 2, just after the first line."""
    lines = path.read_text().splitlines(keepends=True)
    lines.insert(1, f'#include "{header}"\n')
    path.write_text("".join(lines))


# Each row breaks the copy in one way and names what the check must print.
BROKEN = [
    ("an upward arrow from the line rules to the run's shared types",
     lambda core: add_include(core / "retime_params.h", "run_types.h"),
     ["core/retime_params.h:2: run_types.h is in the run's shared types, which the line "
      "rules may not include"]),
    ("an engine source reaching up to the front door",
     lambda core: add_include(core / "convert_engine.cpp", "convert_file.h"),
     ["core/convert_engine.cpp:2: convert_file.h is in the front door, which the engine may "
      "not include"]),
    ("the disk policy on the line rules, a group on its own level",
     lambda core: add_include(core / "disk_policy.h", "code_page.h"),
     ["core/disk_policy.h:2: code_page.h is in the line rules, which the disk policy may not "
      "include"]),
    ("two headers of one group that include each other",
     lambda core: add_include(core / "block_reader.h", "chunk_reader.h"),
     ["includes itself through", "block_reader.h", "chunk_reader.h"]),
    ("a new file in no group",
     lambda core: (core / "new_part.h").write_text("#pragma once\n"),
     ["core/new_part.h: in no group of the core; add it to the row of its group in "
      "CORE_GROUPS (tests/layers/check_includes.py)"]),
    ("a group listing a file that is gone",
     lambda core: [(core / name).unlink() for name in ("full_path.h", "full_path.cpp")],
     ["CORE_GROUPS lists full_path, which core/ does not have"]),
]


class CheckIncludes(unittest.TestCase):
    def copy_of_core(self):
        tree = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, tree)
        shutil.copytree(SOURCE_DIR / "core", tree / "core")
        return tree

    @staticmethod
    def check(tree):
        return subprocess.run([sys.executable, CHECKER, tree], capture_output=True, text=True,
                              check=False)

    def test_copy_as_it_stands_passes(self):
        result = self.check(self.copy_of_core())
        self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_each_broken_arrow_fails_and_is_named(self):
        for name, breaks, expected in BROKEN:
            with self.subTest(name):
                tree = self.copy_of_core()
                breaks(tree / "core")
                result = self.check(tree)
                self.assertEqual(result.returncode, 1, result.stdout)
                for text in expected:
                    self.assertIn(text, result.stdout)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        SOURCE_DIR = pathlib.Path(sys.argv.pop(1))
    unittest.main()
