"""The matrix's own reports, from what ctest writes:

    report.py list      the stages (ctest --show-only=json-v1 on standard
                        input), each with what it checks and what it uses
    report.py summary   the closing lines of a run, from its JUnit report
                        (build/logs/matrix.xml): each failed stage with what
                        failed in it (build/logs/NAME.failures), then one
                        line that names them; exit status 1 if any failed
"""

import json
import os
import sys
import xml.etree.ElementTree as ElementTree


def list_stages(listing):
    for test in json.loads(listing)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        about = next(v.split("=", 1)[1] for v in properties["ENVIRONMENT"] if v.startswith("TAVIK_STAGE_ABOUT="))
        needs = properties.get("FIXTURES_REQUIRED", [])
        uses = " (uses: " + " ".join(needs) + ")" if needs else ""
        print(test["name"].ljust(22), about + uses)


def summary(report, logs):
    try:
        cases = list(ElementTree.parse(report).iter("testcase"))
    except (OSError, ElementTree.ParseError) as problem:
        print(f"stages: no report of the run ({problem})")
        return 1
    passed = [c.get("name") for c in cases if c.get("status") == "run" and c.find("failure") is None]
    skipped = [c.get("name") for c in cases if c.get("status") in ("notrun", "disabled") or c.find("skipped") is not None]
    failed = [c.get("name") for c in cases if c.get("name") not in passed and c.get("name") not in skipped]
    for name in failed:
        print(f"FAIL {name}, what failed:")
        path = os.path.join(logs, f"{name}.failures")
        text = open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""
        for line in text.splitlines() or [f"(nothing recorded: see {logs}/{name}.log)"]:
            print(f"  ! {line}")
    line = f"stages: {len(passed)} passed, {len(failed)} failed"
    if failed:
        line += ": " + " ".join(failed)
    if skipped:
        line += "; skipped, as a stage they need failed: " + " ".join(skipped)
    print(line)
    return 1 if failed or skipped else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["list"]:
        list_stages(sys.stdin.read())
    elif sys.argv[1:2] == ["summary"]:
        sys.exit(summary(*sys.argv[2:4]))
    else:
        sys.exit(__doc__)
