"""What failed in a stage, for its log's reader: the command and line at
which the stage stopped (the lines its ERR trap wrote, "stage stopped at
..."), each failed test case of the JUnit reports that pytest and ctest
wrote under build/ during the stage, with the first lines of its message,
and the compiler's errors. At most 200 lines.

    failures.py LOG STARTED   (STARTED: the stage's start, seconds since the epoch)
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

# A compiler's or CMake's error: "FILE:LINE:COLUMN: error: ...", "CMake Error at ...".
COMPILER_ERROR = re.compile(r"^(\S+:\d+:(\d+:)? (fatal )?error: |CMake Error)")
MESSAGE_LINES = 6
MOST = 200


def reports_since(root, started):
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if name.endswith(".xml") and os.sep + "junit" + os.sep in path and os.path.getmtime(path) >= started:
                yield path


def failed_cases(path):
    try:
        tree = ElementTree.parse(path)
    except ElementTree.ParseError:
        return [f"{path}: not a whole JUnit report"]
    lines = []
    for case in tree.iter("testcase"):
        problem = case.find("failure")
        if problem is None:
            problem = case.find("error")
        if problem is None and case.get("status") != "fail":
            continue
        name = ".".join(part for part in (case.get("classname"), case.get("name")) if part)
        lines.append(f"FAILED {name} ({os.path.relpath(path)})")
        text = (problem.get("message") or problem.text or "") if problem is not None else ""
        lines += ["    " + line for line in text.strip().splitlines()[:MESSAGE_LINES] if line.strip()]
    return lines


def main(log, started):
    lines = []
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("stage stopped at ") or COMPILER_ERROR.match(line):
                lines.append(line.rstrip())
    for path in sorted(reports_since("build", float(started))):
        lines += failed_cases(path)
    print("\n".join(lines[:MOST]))


if __name__ == "__main__":
    main(*sys.argv[1:])
