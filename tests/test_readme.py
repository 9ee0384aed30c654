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

The README and the manual page are the build's (its settings name them).
"""

import re
import time

import pytest

import screens
import transcript_cases as tc
from drivers import WAIT, PseudoTerminal
from failures import expect_no_problems, show_screens
from transcript_check import Checker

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
# Read by test_architectures.py, which holds the table below it to cmake/architectures.txt.
ARCHITECTURES = re.compile(r"<!-- architectures -->")


def keys_of(printf_format):
    return printf_format.replace("\\n", "\n")


def last_screen(t):
    return t.screen.decode("utf-8", "replace").replace("\r\n", "\n").split(screens.CLEAR)[-1]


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
    problems = checker.check_case(*cases[0])
    if ":" in comment:
        stated = NUMBER_IN_TEXT.findall(comment.split(":", 1)[1])
        output = cases[0][2] if isinstance(cases[0][2], str) else cases[0][2][0]
        result = output.rsplit(screens.CLOSE, 1)[0].rsplit("\n", 3)[-3:]
        written = NUMBER_IN_TEXT.findall(" ".join(result).replace("나누고 남은 수", " "))
        if not stated or any(number not in written for number in stated):
            problems.append(f"{where}: the comment {comment!r} says what the run does not write: {result}")
    return problems


# A paragraph whose stated results are run: its marker says how many it states,
# so that a claim reworded out of the test's reach fails instead of going unchecked.
RESULTS = re.compile(r"<!-- results checked: (\d+) -->\n(.*?)(?:\n\n|\Z)", re.S)


def marked_paragraphs(readme):
    """(stated count, paragraph as one line) for each marked paragraph."""
    return [(int(count), " ".join(text.split())) for count, text in RESULTS.findall(readme)]


def claims_in(paragraph):
    """The results a marked menu paragraph states: (claim, keys, output)."""
    claims = []
    simple = paragraph if paragraph.startswith("Choice 1 opens") else ""
    intermediate = paragraph if paragraph.startswith("Choice 2 opens") else ""
    for a, op, b, result in OPERATION.findall(simple):
        claims.append((f"{a} {op} {b} writes {result}", f"\n1\n{OPERATOR_ITEMS[op]}\n{a}\n{b}\n\n",
                       screens.simple(OPERATOR_ITEMS[op], result)))
    for note in ZERO_DIVISOR.findall(simple):
        claims.append((f"a zero divisor writes {note}", "\n1\n4\n5\n0\n\n", screens.simple(4, " ".join(note.split()))))
    for a, op, b, result in OPERATION.findall(intermediate):
        claims.append((f"{a} {op} {b} writes {result}", f"\n2\n{OPERATOR_ITEMS[op]}\n{a}\n{b}\n\n",
                       screens.decimal(OPERATOR_ITEMS[op], result)))
    for base, count, result in POWER.findall(intermediate):
        claims.append((f"{base} to the {count} writes {result}", f"\n2\n5\n{base}\n{count}\n\n", screens.power(result)))
    return claims


def prose_claims(readme):
    """The results the marked paragraphs state, run."""
    return [claim for _, paragraph in marked_paragraphs(readme) for claim in claims_in(paragraph)]


def check_markers(readme):
    """Every marker is one the test reads: a marker that does not parse would
    leave what it marks unchecked."""
    known = {match.start() for pattern in (SCREEN, INPUTS, RESULTS, ARCHITECTURES)
             for match in pattern.finditer(readme)}
    return [f"a marker the test cannot read: {marker.group()[:80]!r}"
            for marker in MARKER.finditer(readme) if marker.start() not in known]


def check_inputs(checker, integer, decimal, table):
    problems = []
    for row in table.splitlines()[2:]:
        typed, as_integer, as_decimal = (cell.strip().strip("`") for cell in row.strip("|").split("|"))
        for template, build, shown in ((integer, screens.simple, as_integer), (decimal, screens.decimal, as_decimal)):
            keys = keys_of(template).replace("{}", typed)
            found = checker.check_case(typed, keys, build(1, shown))
            problems += [f"{typed!r} as the table's row says ({shown}): {p}" for p in found]
    return problems


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def pytest_generate_tests(metafunc):
    """The README's screens, scripted runs, stated results and input tables,
    each a case of its own."""
    readme = read(metafunc.config.tavik.readme)
    tables = {
        "screen": [pytest.param((keys, shown), id=repr(keys)) for keys, shown in SCREEN.findall(readme)],
        "run": [pytest.param((keys, comment), id=repr(keys)) for keys, comment in README_RUN.findall(readme)],
        "claim": [pytest.param((keys, output), id=claim) for claim, keys, output in prose_claims(readme)],
        "table": [pytest.param(table, id=f"table {number}")
                  for number, table in enumerate(INPUTS.findall(readme), 1)],
    }
    for kind, cases in tables.items():
        if kind in metafunc.fixturenames:
            # A kind the README no longer has fails, instead of checking nothing.
            metafunc.parametrize(kind, cases or [pytest.param(None, id=f"no {kind} found")])


@pytest.fixture(scope="module")
def checker(settings):
    return Checker(settings)


@pytest.fixture(scope="module")
def readme(settings):
    return read(settings.readme)


@pytest.fixture(scope="module")
def manual(settings):
    return read(settings.manual)


def found(case, kind):
    if case is None:
        pytest.fail(f"the README has no {kind} to check: has the markup changed?", pytrace=False)
    return case


def test_screen(settings, screen):
    keys, shown = found(screen, "screen")
    expect_no_problems(check_screen(settings.binary, keys, shown))


def test_scripted_run(checker, run):
    keys, comment = found(run, "scripted run")
    expect_no_problems(check_run(checker, keys_of(keys), "README", comment))


def test_prose(request, checker, claim):
    keys, output = found(claim, "result stated in the menus' paragraphs")
    expect_no_problems(checker.check_case(request.node.callspec.id, keys, output))


def test_input_table(checker, table):
    expect_no_problems(check_inputs(checker, *found(table, "input table")))


def test_every_marker_is_read(readme):
    expect_no_problems(check_markers(readme))


def test_marked_paragraphs_state_what_their_markers_say(readme):
    marked = marked_paragraphs(readme)
    expect_no_problems([f"{len(claims_in(text))} results read where the marker says {count}: {text[:60]!r}"
                        for count, text in marked if len(claims_in(text)) != count]
                       or ([] if marked else ["no paragraph marked with its results"]))


def test_manual_examples(checker, manual):
    runs = MANUAL_RUN.findall(manual)
    expect_no_problems([p for keys in runs for p in check_run(checker, keys_of(keys.replace("\\(rs", "\\")),
                                                               "manual")]
                       or ([] if runs else ["no scripted run found"]))


def test_manual_names_the_version_and_the_address(settings, manual):
    title = next((line for line in manual.splitlines() if line.startswith(".TH ")), "no .TH line")
    bugs = manual.split(".SH REPORTING BUGS", 1)[-1].split(".SH", 1)[0]
    expect_no_problems(([] if f'"tavik {settings.version}"' in title else [f"title line: {title}"])
                       + ([] if settings.email in bugs else [f"REPORTING BUGS without {settings.email}"]))


VERSION_LINE = re.compile(r'This is version (\S+), under .*?\n"build (\d+)"')


def test_readme_states_the_version_once(settings, readme):
    """The version, once, as the build has it; every other place says VERSION."""
    stated = VERSION_LINE.findall(readme)
    problems = [] if stated == [(settings.version, settings.version.split(".")[0])] else [
        f"the README's version line says {stated}, the build is {settings.version}"]
    others = re.findall(r"\b\d+\.\d+\.\d+\b", readme)
    if others != [settings.version]:
        problems.append(f"version numbers in the README: {others}")
    expect_no_problems(problems)


HANGUL_WORD = re.compile(r"[\uac00-\ud7a3]+")
KOREAN_TABLE = re.compile(r"^\| Korean \| English \|\n\|---\|---\|\n((?:\|.*\n)+)", re.M)


def program_texts():
    """Every Korean text the program writes, as the tests' screens have it."""
    texts = [screens.banner("", "0"), screens.MAIN_MENU, screens.SIMPLE_MENU, screens.INTERMEDIATE_MENU,
             screens.CREDITS, screens.CLOSE, screens.INVALID_CHOICE, screens.INVALID_INPUT, screens.FAREWELL,
             screens.BY_ZERO, screens.quotient(0, 0), *screens.POWER_PROMPTS]
    for prompts in (screens.SIMPLE_PROMPTS, screens.DECIMAL_PROMPTS):
        texts += [prompt for pair in prompts.values() for prompt in pair]
    return texts


def test_every_korean_word_has_its_meaning(readme):
    """Each Korean word the program writes is in the README's English table,
    and so is every whole text that is written without a full stop where its
    twin has one (the banner's note)."""
    table = KOREAN_TABLE.search(readme)
    if not table:
        pytest.fail("the README has no | Korean | English | table", pytrace=False)
    rows = [line.split("|")[1].strip() for line in table.group(1).splitlines()]
    listed = {word for row in rows for word in HANGUL_WORD.findall(row)}
    words = {word for text in program_texts() for word in HANGUL_WORD.findall(text)}
    problems = [f"the table does not say what {word} means" for word in sorted(words - listed)]
    if "엔터를 누르십시오" not in rows:
        problems.append("the table does not show the banner's note as written, 엔터를 누르십시오 without a full stop")
    expect_no_problems(problems)
