#!/usr/bin/env python3
"""Runs what the README and the manual page show against the real binary, so
that the documents cannot drift from the program:

- each screen of the README marked `<!-- screen after typing: 'KEYS' -->`,
  typed line by line into a pseudo-terminal, must be what the terminal shows
  after the last clearing;
- each scripted run (`printf '...' | ./build/tavik` in the README, `| tavik`
  in the manual's EXAMPLES) must be a case of the transcript table and give
  its exact output and status 0;
- each row of the README's input table (`<!-- inputs: ... -->`) must be what
  an integer and a decimal prompt make of the typed text;
- the manual's title line names the version and REPORTING BUGS the address.

  readme_test.py BINARY --readme README.md --manual tavik.1 --version V [--email E]
"""

import argparse
import concurrent.futures
import re
import subprocess
import sys
import time

import toolkit as tk
import transcript_cases as tc
from run_transcripts import Checker
from toolkit import WAIT, PseudoTerminal, report, show_screens

SCREEN = re.compile(r"<!-- screen after typing: '(.*?)' -->\n```\n(.*?)```", re.S)
README_RUN = re.compile(r"printf '([^']*)' \| \./build/tavik")
MANUAL_RUN = re.compile(r"printf \\\(aq(.*?)\\\(aq \| tavik")
INPUTS = re.compile(r"<!-- inputs: integer '(.*?)', decimal '(.*?)' -->\n((?:\|.*\n)+)")


def keys_of(printf_format):
    return printf_format.replace("\\n", "\n")


def last_screen(t):
    return t.screen.decode("utf-8", "replace").replace("\r\n", "\n").split(tk.CLEAR)[-1]


def check_screen(binary, keys, shown):
    t = PseudoTerminal(binary, {"echo"})
    try:
        for line in keys_of(keys).splitlines(keepends=True):
            t.wait_until_reading()
            t.type(line.replace("\n", "\r"))
        # However slow the machine: until the screen's last line is there.
        last_line = shown.rstrip().splitlines()[-1]
        deadline = time.monotonic() + WAIT
        while not last_screen(t).rstrip().endswith(last_line) and time.monotonic() < deadline:
            t.pump(0.05)
        t.wait_until_reading()
        text = last_screen(t)
    finally:
        t.close()
    if text.rstrip() == shown.rstrip():
        return []
    return [f"the terminal showed:\n{show_screens(text.encode('utf-8'))}\n  the README shows:\n{shown}"]


def check_run(checker, keys, where):
    cases = [case for case in tc.CASES if case[1] == keys]
    if not cases:
        return [f"{where}: {keys!r} is no case of the transcript table"]
    _, problems = checker.check_case(cases[0])
    return problems


def check_inputs(checker, integer, decimal, table):
    problems = []
    for row in table.splitlines()[2:]:
        typed, as_integer, as_decimal = (cell.strip().strip("`") for cell in row.strip("|").split("|"))
        for template, build, shown in ((integer, tk.simple, as_integer), (decimal, tk.decimal, as_decimal)):
            keys = keys_of(template).replace("{}", typed)
            _, found = checker.check_case((typed, keys, build(1, shown)))
            problems += [f"{typed!r} as the table's row says ({shown}): {p}" for p in found]
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--readme", required=True)
    parser.add_argument("--manual", required=True)
    parser.add_argument("--version", required=True)
    tk.add_email_option(parser)
    args = parser.parse_args()
    checker = Checker(args.binary, args.email)
    with open(args.readme, encoding="utf-8") as f:
        readme = f.read()
    with open(args.manual, encoding="utf-8") as f:
        manual = f.read()

    results = []
    screens = SCREEN.findall(readme)
    runs = README_RUN.findall(readme)
    tables = INPUTS.findall(readme)
    for what, found in (("screen", screens), ("scripted run", runs), ("input table", tables)):
        if not found:
            results.append((f"the README has a {what} to check", [f"no {what} found: has the markup changed?"]))
    # Each screen on a terminal of its own, all at once: they spend their time waiting.
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(screens))) as pool:
        shown_screens = list(pool.map(lambda screen: check_screen(args.binary, *screen), screens))
    for (keys, _), problems in zip(screens, shown_screens):
        results.append((f"README screen after {keys!r}", problems))
    for keys in runs:
        results.append((f"README scripted run {keys!r}", check_run(checker, keys_of(keys), "README")))
    for integer, decimal, table in tables:
        results.append(("README input table", check_inputs(checker, integer, decimal, table)))

    manual_runs = MANUAL_RUN.findall(manual)
    results.append(("manual EXAMPLES", [p for keys in manual_runs
                                        for p in check_run(checker, keys_of(keys.replace("\\(rs", "\\")),
                                                           "manual")]
                    or ([] if manual_runs else ["no scripted run found"])))
    title = next((line for line in manual.splitlines() if line.startswith(".TH ")), "no .TH line")
    bugs = manual.split(".SH REPORTING BUGS", 1)[-1].split(".SH", 1)[0]
    results.append(("manual names the version and the address",
                    ([] if f'"tavik {args.version}"' in title else [f"title line: {title}"])
                    + ([] if args.email in bugs else [f"REPORTING BUGS without {args.email}"])))
    return report(results)


if __name__ == "__main__":
    sys.exit(main())
