#!/usr/bin/env python3
"""Holds the decimal reader to an independent, correctly rounding conversion:
Python's float(), and a regular pattern for what the reader must consume.

The probe is the build's number_reader_probe: one decimal read per input
line, run under the build's emulator if it has one. The texts are
short ones (1 to 30 digits, every exponent form) and long ones built on the
exact points halfway between two doubles, where a digit past the 800th
decides the rounding, or the 800th itself, which the reader keeps and the
conversion may shift out.
"""

import math
import random
import re
import struct
from fractions import Fraction

import pytest

from failures import expect_no_problems
import tavik_process

SEED = 20261222

NUMBER = re.compile(r"[ \t\n\v\f\r]*[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]*)?")
FAILED_START = re.compile(r"[ \t\n\v\f\r]*[+-]?\.?")
DANGLING_MARK = re.compile(r"[eE][+-]?$")


def expected(text):
    """(characters consumed, bits of the double or None when the read fails)."""
    match = NUMBER.match(text)
    if not match:
        return FAILED_START.match(text).end(), None
    number = DANGLING_MARK.sub("", match.group().strip())
    value = float(number)
    if value in (float("inf"), float("-inf")):
        return match.end(), None
    return match.end(), struct.unpack("<Q", struct.pack("<d", value))[0]


def digits(rng, count):
    return "".join(rng.choice("0123456789") for _ in range(count))


def short_text(rng):
    """1 to 30 digits, a point anywhere or none, every exponent form."""
    body = digits(rng, rng.randint(1, 30))
    if rng.random() < 0.7:
        at = rng.randint(0, len(body))
        body = body[:at] + "." + body[at:]
    sign = rng.choice(["", "", "+", "-"])
    exponent = rng.choice([
        "", "e", "E+", "e-",
        "e" + str(rng.randint(-340, 320)),
        rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.randint(0, 400)).zfill(rng.randint(1, 5)),
    ])
    tail = rng.choice(["", "", "x", "e", ".", "5", " 7", "abc", ",5"])
    return sign + body + exponent + tail


def halfway(value):
    """The exact point halfway between a positive double and the next one up."""
    mantissa, exponent = value.as_integer_ratio()
    up = struct.unpack("<d", struct.pack("<Q", struct.unpack("<Q", struct.pack("<d", value))[0] + 1))[0]
    return (Fraction(value) + Fraction(up)) / 2


def exact_text(fraction, extra_zeros=0, tail=""):
    """Exact decimal text of a fraction whose denominator has no prime factor but 2 and 5."""
    # n / (2^a 5^b) has exactly max(a, b) decimal places.
    rest = fraction.denominator
    twos = (rest & -rest).bit_length() - 1
    rest >>= twos
    fives = 0
    while rest % 5 == 0:
        rest //= 5
        fives += 1
    assert rest == 1
    k = max(twos, fives)
    whole = str(fraction.numerator * 10**k // fraction.denominator).rjust(k + 1, "0")
    text = whole[:-k] + "." + whole[-k:] if k else whole + "."
    return text + "0" * extra_zeros + tail


def just_below(fraction, places):
    """fraction - 10^-places, written out exactly."""
    scaled = fraction * 10**places
    assert scaled.denominator == 1
    whole = str(scaled.numerator - 1).rjust(places + 1, "0")
    return whole[:-places] + "." + whole[-places:]


def first_digit_place(fraction):
    """p with 10^p <= fraction < 10^(p+1), for a positive fraction."""
    place = math.floor(math.log10(float(fraction))) if fraction > Fraction(1, 10**300) else -400
    while Fraction(10) ** (place + 1) <= fraction:
        place += 1
    while Fraction(10) ** place > fraction:
        place -= 1
    return place


def interesting_doubles(rng):
    yield 5e-324
    yield 2.2250738585072009e-308   # largest subnormal
    yield 2.2250738585072014e-308   # smallest normal
    yield 1.7976931348623157e308 / 2
    yield 1.0
    yield 0.1
    # Doubles that are single-precision midpoints in the subnormal range of
    # single precision, and random doubles over the whole range.
    for _ in range(60):
        yield float(Fraction(2 * rng.randint(0, 2**23) + 1, 2**150))
    for _ in range(60):
        yield struct.unpack("<d", struct.pack("<Q", rng.randint(1, 0x7fefffffffffffff)))[0]
    for _ in range(40):
        yield struct.unpack("<d", struct.pack("<Q", rng.randint(1, 0x000fffffffffffff)))[0]


def long_texts(rng):
    for value in interesting_doubles(rng):
        h = halfway(value)
        places = len(exact_text(h).split(".")[1])
        yield exact_text(h)                                   # a tie: to even
        yield exact_text(h, 800, "1")                         # a digit past the 800th: up
        # A last digit that is the 800th significant one is kept at reading,
        # and may fall off while the conversion doubles the digits: up.
        yield exact_text(h + Fraction(1, 10) ** (799 - first_digit_place(h)))
        yield exact_text(h, rng.randint(0, 1200), "000")      # zeros change nothing
        yield just_below(h, places + 801)                     # just below: down
        yield "0" * 900 + exact_text(h)                       # leading zeros count for nothing
        if value < 1e-300:
            scale = 10**400
            yield exact_text(h * scale) + "e-400"             # the point moved by the exponent


@pytest.fixture(scope="module")
def groups():
    """Both groups come from one generator, in this order, so that each text
    is the same whichever group is run."""
    rng = random.Random(SEED)
    short = [short_text(rng) for _ in range(20000)]
    return {"short": short, "long": list(long_texts(rng))}


def check(settings, texts):
    done = tavik_process.run(settings.probe, settings.emulator, input="\n".join(texts) + "\n",
                             capture_output=True, text=True, check=True, timeout=300)
    answers = done.stdout.splitlines()
    problems = []
    if len(answers) != len(texts):
        problems.append(f"{len(texts)} texts, {len(answers)} answers")
    for text, answer in zip(texts, answers):
        consumed, bits = expected(text)
        want = f"{consumed} {'fail' if bits is None else format(bits, '016x')}"
        if answer != want and len(problems) < 10:
            problems.append(f"{text[:120]!r}{'...' if len(text) > 120 else ''} ({len(text)} characters): "
                            f"expected {want}, got {answer}")
    expect_no_problems(problems)


def test_short_texts(settings, groups):
    """20,000 short texts, 1 to 30 digits, every exponent form."""
    check(settings, groups["short"])


def test_long_texts(settings, groups):
    """Long texts around the points halfway between doubles."""
    check(settings, groups["long"])
