#!/usr/bin/env python3
"""The comparison tool's reading of callgrind's files, of bench names and of its table."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_instructions as ci  # noqa: E402


class CallgrindTotal(unittest.TestCase):
    def test_files(self):
        cases = [
            # (file text, instructions or None for an error)
            ("events: Ir\nfn=main\n0 5\ntotals: 123456\n", 123456),
            ("events: Ir Dr Dw\nsummary: 900 4 5\ntotals: 1000 7 8\n", 1000),  # totals win over a summary
            ("events: Ir\ntotals: 1000\nsummary: 900\n", 1000),
            ("events: Ir\nsummary: 77\n", 77),
            ("events: Ir\nfn=totals_of_a_function\n3 4\n", None),  # a function's name is not the line
            ("events: Ir\ntotals:\n", None),
            ("events: Ir\ntotals: many\n", None),
            ("", None),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                if want is None:
                    self.assertRaises(ValueError, ci.callgrind_total, text)
                else:
                    self.assertEqual(ci.callgrind_total(text), want)


class LastDump(unittest.TestCase):
    def test_parts(self):
        cases = [
            # (files in the directory, the last dump of w/x.out)
            (["w/x.out", "w/x.out.1", "w/x.out.2"], "w/x.out.2"),
            (["w/x.out.9", "w/x.out.10", "w/x.out"], "w/x.out.10"),  # by number, not by name
            (["w/x.out"], None),  # never dumped
            (["w/y.out.3", "w/x.out.json.4", "w/x.outer.5", "w/x.out.", "w/x.out.2a"], None),
            (["w/1-0-0.callgrind.1", "w/1-0-0.callgrind.2", "w/11-0-0.callgrind.7"], None),
        ]
        for files, want in cases:
            with self.subTest(files=files):
                self.assertEqual(ci.last_part(files, "w/x.out"), want)
        self.assertEqual(ci.last_part(["w/1-0-0.callgrind.1", "w/11-0-0.callgrind.7"], "w/1-0-0.callgrind"),
                         "w/1-0-0.callgrind.1")


class ExactFilter(unittest.TestCase):
    # Google Benchmark's filter is a POSIX extended regex; grep -E is one too,
    # written apart from the tool.
    NAMES = ["BM_Cold10k<BigTree>", "BM_ChainPanFrame/movements:5000", "BM_Load1000x20/threads:1",
             "BM_X/1/2/real_time", "a.b*c+d?e(f)[g]{h}|i^j$k\\l", "BM_Plain"]

    @unittest.skipUnless(shutil.which("grep"), "no grep")
    def test_matches_the_name_alone(self):
        others = ["x" + n for n in self.NAMES] + [n + "x" for n in self.NAMES] + ["BM_Cold10k<BigTree>x", "BM_Cold10k", "aXb*c+d?e(f)[g]{h}|i^j$k\\l",
                  "BM_Load1000x20/threads:10", "BM_X/1/2/real_timeX"]
        candidates = self.NAMES + others
        for name in self.NAMES:
            with self.subTest(name=name):
                p = subprocess.run(["grep", "-E", "-x", "--", ci.ere_exact(name)], input="\n".join(candidates) + "\n",
                                   capture_output=True, text=True)
                self.assertEqual(p.stdout.splitlines(), [name])


class Table(unittest.TestCase):
    def test_rows(self):
        cases = [
            # (row, the ratio column, the iterations column)
            (("b", 1000, 1000, 1, 1), "1.000", ""),
            (("b", 1000, 1500, 1, 1), "1.500", ""),
            (("b", 3, 1, 1, 1), "0.333", ""),
            (("b", None, 1500, None, 1), "-", ""),  # a bench only the new build has
            (("b", 1000, "failed", 1, None), "-", ""),
            (("b", 0, 10, 1, 1), "-", ""),
            (("b", 1000, 2000, 3, 6), "2.000", "3 / 6 (not comparable)"),
            (("b", 1000, 2000, 40, 40), "2.000", "40"),
        ]
        for row, ratio, iters in cases:
            with self.subTest(row=row):
                line = ci.format_table([row]).splitlines()[1]
                cols = line.split()
                self.assertEqual(cols[3], ratio)
                self.assertEqual(cols[4], "-")
                self.assertEqual(" ".join(cols[5:]), iters)
        self.assertEqual(ci.format_table([("b", 1, 1, 1, 1, 0.0123)]).splitlines()[1].split()[4], "1.23%")
        # One call counted: other iteration counts are shown, and comparable.
        self.assertEqual(ci.format_table([("b", 10, 20, 3, 6)], per_call=True).splitlines()[1].split()[5:], ["3", "/", "6"])

    def test_runs(self):
        cases = [
            # (one build's totals, median, spread)
            ([100], 100, 0.0),
            ([100, 100, 100], 100, 0.0),
            ([103, 100, 101], 101, 3 / 101),
            ([100, 104], 100, 0.04),  # the lower middle of an even count
            ([0, 5, 0], 0, None),
        ]
        for totals, median, spread in cases:
            with self.subTest(totals=totals):
                got = ci.summary(totals)
                self.assertEqual(got[0], median)
                if spread is None:
                    self.assertIsNone(got[1])
                else:
                    self.assertAlmostEqual(got[1], spread)

    def test_names_of_both_builds(self):
        self.assertEqual(ci.merged_names(["a", "b", "old"], ["b", "a", "new"]), ["b", "a", "new", "old"])

    def test_bench_arguments(self):
        self.assertEqual(ci.parse_bench("layout_bench"), ("layout_bench", "."))
        self.assertEqual(ci.parse_bench("app_bench:BM_ChainPanFrame/movements:(100|5000)$"),
                         ("app_bench", "BM_ChainPanFrame/movements:(100|5000)$"))
        for bad in ["", ":BM_X", "../x", "bench/x", ".hidden"]:
            with self.subTest(bad=bad):
                self.assertRaises(ValueError, ci.parse_bench, bad)


if __name__ == "__main__":
    unittest.main()
