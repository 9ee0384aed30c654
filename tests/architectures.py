"""The table of architectures, cmake/architectures.txt, as the tests read it:
one dict a row, by column name, "-" for none."""

import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "cmake", "architectures.txt")


def architectures(path=TABLE):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    header = next(line for line in lines if line.startswith("# debian"))
    columns = header[1:].split()
    return [dict(zip(columns, line.split())) for line in lines if line[:1].isalnum()]


def static_pie():
    """The Debian architectures whose glibc has rcrt1.o, the start file of a static PIE."""
    return {row["debian"] for row in architectures() if row["static_pie"] == "yes"}


def markdown_table(rows=None):
    """The README's table of architectures, as the table file gives it."""
    lines = ["| Debian | CMake processor | GNU triplet | RPM | Arch Linux | static PIE | tested here |",
             "|---|---|---|---|---|---|---|"]
    for row in rows or architectures():
        tested = "natively" if row["emulator"] == "-" else f"under `qemu-{row['emulator']}-static`"
        cells = [f"`{row[c]}`" if row[c] != "-" else "-" for c in ("debian", "processor", "triplet", "rpm", "arch")]
        lines.append("| " + " | ".join(cells + [row["static_pie"], tested]) + " |")
    return "\n".join(lines) + "\n"
