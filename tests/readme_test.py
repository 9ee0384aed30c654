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
README_RUN = re.compile(r"printf '([^']*)' \| \./build/tavik[ \t]*(?:# ([^\n]*))?")
MARKER = re.compile(r"<!--.*?-->", re.S)
# The results the prose states, in the paragraph of the menu they belong to:
# "A + B writes R", "B to the Nth writes R", 'a zero divisor writes "NOTE"'.
OPERATION = re.compile(r"(-?[0-9][0-9.e]*) ([+\-×÷]) (-?[0-9][0-9.e]*) writes (\S+?)[,.;]?(?=\s|$)")
POWER = re.compile(r"([0-9]+) to the ([0-9]+)(?:st|nd|rd|th) writes (-?[0-9]+)")
ZERO_DIVISOR = re.compile(r'a zero divisor writes\s+"(.*?)"', re.S)
OPERATOR_ITEMS = {"+": 1, "-": 2, "×": 3, "÷": 4}
NUMBER_IN_TEXT = re.compile(r"-?[0-9][0-9.e+]*")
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


def check_run(checker, keys, where, comment=""):
    """The run is a case of the transcript table and gives its output; where
    its comment states a result ("...: 0"), every number of it is a number of
    the result the run writes."""
    cases = [case for case in tc.CASES if case[1] == keys]
    if not cases:
        return [f"{where}: {keys!r} is no case of the transcript table"]
    _, problems = checker.check_case(cases[0])
    if ":" in comment:
        stated = NUMBER_IN_TEXT.findall(comment.split(":", 1)[1])
        output = cases[0][2] if isinstance(cases[0][2], str) else cases[0][2][0]
        result = output.rsplit(tk.CLOSE, 1)[0].rsplit("\n", 3)[-3:]
        written = NUMBER_IN_TEXT.findall(" ".join(result).replace("나누고 남은 수", " "))
        if not stated or any(number not in written for number in stated):
            problems.append(f"{where}: the comment {comment!r} says what the run does not write: {result}")
    return problems


def menu_paragraph(readme, opening):
    """The README's paragraph that starts with `opening`."""
    for paragraph in readme.split("\n\n"):
        if paragraph.startswith(opening):
            return " ".join(paragraph.split())
    return ""


def check_prose(checker, readme):
    """The results the prose states for the simple and intermediate menus, run."""
    claims = []
    simple = menu_paragraph(readme, "Choice 1 opens")
    intermediate = menu_paragraph(readme, "Choice 2 opens")
    for a, op, b, result in OPERATION.findall(simple):
        claims.append((f"{a} {op} {b} writes {result}", f"\n1\n{OPERATOR_ITEMS[op]}\n{a}\n{b}\n\n",
                       tk.simple(OPERATOR_ITEMS[op], result)))
    for note in ZERO_DIVISOR.findall(simple):
        claims.append((f"a zero divisor writes {note}", "\n1\n4\n5\n0\n\n", tk.simple(4, " ".join(note.split()))))
    for a, op, b, result in OPERATION.findall(intermediate):
        claims.append((f"{a} {op} {b} writes {result}", f"\n2\n{OPERATOR_ITEMS[op]}\n{a}\n{b}\n\n",
                       tk.decimal(OPERATOR_ITEMS[op], result)))
    for base, count, result in POWER.findall(intermediate):
        claims.append((f"{base} to the {count} writes {result}", f"\n2\n5\n{base}\n{count}\n\n", tk.power(result)))
    if not claims:
        return [("the README states results", ["no result found in the menus' paragraphs: has the prose changed?"])]
    return [(f"README prose: {claim}", [p for p in checker.check_case((claim, keys, output))[1]])
            for claim, keys, output in claims]


def check_markers(readme):
    """Every marker is one the test reads: a marker that does not parse would
    leave what it marks unchecked."""
    known = {match.start() for pattern in (SCREEN, INPUTS) for match in pattern.finditer(readme)}
    return [f"a marker the test cannot read: {marker.group()[:80]!r}"
            for marker in MARKER.finditer(readme) if marker.start() not in known]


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
    for keys, comment in runs:
        results.append((f"README scripted run {keys!r}", check_run(checker, keys_of(keys), "README", comment)))
    results += check_prose(checker, readme)
    results.append(("every marker in the README is read", check_markers(readme)))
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
