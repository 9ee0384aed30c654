"""The program's own files of a compile database that match a pattern, one
a line, each as the anchored pattern run-clang-tidy takes. None found is a
failure, so that a file moved away cannot leave a check checking nothing.

    compiled_files.py BUILD_DIR ROOT REGEX
"""

import json
import re
import sys


def main(build, root, pattern):
    wanted = re.compile(pattern)
    root = root.rstrip("/") + "/"
    with open(f"{build}/compile_commands.json", encoding="utf-8") as f:
        entries = json.load(f)
    files = sorted({entry["file"] for entry in entries
                    if entry["file"].startswith(root) and wanted.search(entry["file"][len(root):])})
    if not files:
        sys.exit(f"no file of {build}/compile_commands.json matches {pattern}")
    print("\n".join("^" + re.escape(f) + "$" for f in files))


if __name__ == "__main__":
    main(*sys.argv[1:])
