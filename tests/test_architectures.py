"""Holds what cannot read the table of architectures (cmake/architectures.txt)
to it: the README's table, which it prints as it should be. Adding or
dropping an architecture is a row of the table; the build, the cross
toolchain file, the packages, the matrix's stages and the dependency script
read the table themselves, and no preset is written out per architecture."""

import re

from architectures import architectures, markdown_table
from failures import expect_no_problems

README_TABLE = re.compile(r"<!-- architectures -->\n((?:\|.*\n)+)")


def test_no_preset_is_written_out_per_architecture(presets):
    """The cross stages and the cross preset take the architecture as a
    setting (cmake/debian-cross.cmake reads the table): a preset per
    architecture would be a copy of a row to keep in line by hand."""
    names = {row["debian"] for row in architectures()}
    copies = sorted({name for kind in presets.values() for name in kind
                     if name.startswith("cross-") and name[6:].split("-")[0] in names})
    expect_no_problems([f"a preset written out for one architecture: {name}" for name in copies])


def test_the_readme_table_is_the_table(settings):
    with open(settings.readme, encoding="utf-8") as f:
        tables = README_TABLE.findall(f.read())
    expected = markdown_table()
    expect_no_problems([] if tables == [expected] else [
        f"the README has {len(tables)} table(s) of architectures marked <!-- architectures -->; "
        f"it should be, once:\n{expected}"])
