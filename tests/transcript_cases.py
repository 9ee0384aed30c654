"""The transcript table: keystrokes in, the exact screen text out, built from
the screens of screens.py. A case's output may list alternatives where the
platform's C library decides (the spelling of a NaN).
"""

from screens import (BY_ZERO, CREDITS, INTERMEDIATE_MENU, INVALID_CHOICE, INVALID_INPUT,
                     MAIN_MENU, SIMPLE_MENU, FAREWELL, decimal, power, quotient, simple, wrap32)


def exact_decimal(numerator, denominator_power_of_two):
    """The exact decimal text of numerator / 2^k."""
    k = denominator_power_of_two
    digits = str(numerator * 5**k).rjust(k + 1, "0")
    return digits[:-k] + "." + digits[-k:]


# 2^-150 + 2^-203, in full.
HALFWAY = exact_decimal(2**53 + 1, 203)


def wrapped_power(base, count):
    return wrap32(pow(base, count, 2**32))


# (name, keystrokes, output after the banner). The output is a string, or a
# tuple of strings when the platform decides between spellings.
CASES = [
    # The main menu's dispatch.
    ("exit says farewell without waiting", "\n3\n", MAIN_MENU + FAREWELL),
    ("choice 0 is invalid", "\n0\n\n", MAIN_MENU + INVALID_CHOICE),
    ("choice 4 is invalid", "\n4\n\n", MAIN_MENU + INVALID_CHOICE),
    ("choice -1 is invalid", "\n-1\n\n", MAIN_MENU + INVALID_CHOICE),
    ("a choice out of range is invalid", "\n2147483648\n\n", MAIN_MENU + INVALID_CHOICE),
    ("letters as a choice are invalid", "\nabc\n", MAIN_MENU + INVALID_CHOICE),
    ("end of input at the menu is an invalid choice", "\n", MAIN_MENU + INVALID_CHOICE),
    ("no input at all", "", MAIN_MENU + INVALID_CHOICE),
    ("01 is choice 1", "\n01\n1\n2\n3\n\n", simple(1, "5")),
    ("spaces around a choice", "\n  3  \n", MAIN_MENU + FAREWELL),
    ("a plus sign before a choice", "\n+3\n", MAIN_MENU + FAREWELL),
    ("blank lines before a choice", "\n\n\n\t \n3\n", MAIN_MENU + FAREWELL),
    ("the banner's clearing drops the rest of its line", "xyz\n3\n", MAIN_MENU + FAREWELL),
    ("on a pipe a CR is no line end", "x\r1\n3\n", MAIN_MENU + FAREWELL),
    ("the hidden number shows the credits", "\n8153\n\n\n\n", MAIN_MENU + INVALID_CHOICE + CREDITS),
    ("keys typed at the credits' first wait reach its last", "\n8153\nabc\n",
     MAIN_MENU + INVALID_CHOICE + CREDITS),
    ("the credits end at end of input", "\n8153\n", MAIN_MENU + INVALID_CHOICE + CREDITS),
    # The simple calculation.
    ("addition", "\n1\n1\n2\n3\n\n", simple(1, "5")),
    ("addition wraps at the top", "\n1\n1\n2147483647\n1\n\n", simple(1, "-2147483648")),
    ("the extremes read as themselves", "\n1\n1\n2147483647\n-2147483648\n\n", simple(1, "-1")),
    ("subtraction", "\n1\n2\n5\n7\n\n", simple(2, "-2")),
    ("subtraction wraps at the bottom", "\n1\n2\n-2147483648\n1\n\n", simple(2, "2147483647")),
    ("multiplication", "\n1\n3\n-3\n4\n\n", simple(3, "-12")),
    ("multiplication wraps to zero", "\n1\n3\n65536\n65536\n\n", simple(3, "0")),
    ("multiplication keeps the low 32 bits", "\n1\n3\n123456789\n987654321\n\n", simple(3, wrap32(123456789 * 987654321))),
    ("division gives quotient and remainder", "\n1\n4\n17\n5\n\n", simple(4, quotient(3, 2))),
    ("the remainder takes the dividend's sign", "\n1\n4\n-7\n2\n\n", simple(4, quotient(-3, -1))),
    ("a negative divisor", "\n1\n4\n7\n-2\n\n", simple(4, quotient(-3, 1))),
    ("zero divided", "\n1\n4\n0\n5\n\n", simple(4, quotient(0, 0))),
    ("the one overflowing division wraps", "\n1\n4\n-2147483648\n-1\n\n",
     simple(4, quotient(-2147483648, 0))),
    ("division by zero is refused", "\n1\n4\n5\n0\n\n", simple(4, BY_ZERO)),
    ("simple menu choice 5 is invalid", "\n1\n5\n\n", MAIN_MENU + SIMPLE_MENU + INVALID_CHOICE),
    ("simple menu choice 0 is invalid", "\n1\n0\n\n", MAIN_MENU + SIMPLE_MENU + INVALID_CHOICE),
    # Reading numbers.
    ("blank lines before an operand", "\n1\n1\n\n\n5\n\n \n6\n\n", simple(1, "11")),
    ("a plus sign", "\n1\n1\n+5\n-3\n\n", simple(1, "2")),
    ("letters after a number fail the next read", "\n1\n1\n12abc\n4\n\n", simple(1, INVALID_INPUT)),
    ("letters fail the read", "\n1\n1\nabc\n4\n\n", simple(1, INVALID_INPUT)),
    ("a sign alone fails the read", "\n1\n1\n-\n4\n\n", simple(1, INVALID_INPUT)),
    ("a point ends an integer", "\n1\n1\n3.5\n4\n\n", simple(1, INVALID_INPUT)),
    ("no hexadecimal: 0x1A reads 0", "\n1\n1\n5\n0x1A\n", simple(1, "5")),
    ("2147483648 fails", "\n1\n1\n2147483648\n1\n\n", simple(1, INVALID_INPUT)),
    ("-2147483649 fails", "\n1\n1\n1\n-2147483649\n\n", simple(1, INVALID_INPUT)),
    ("end of input right after the last operand", "\n1\n1\n2\n3", simple(1, "5")),
    ("end of input after the first operand", "\n1\n1\n2", simple(1, INVALID_INPUT)),
    ("end of input before the operands", "\n1\n1\n", simple(1, INVALID_INPUT)),
    ("end of input at the simple menu", "\n1\n", MAIN_MENU + SIMPLE_MENU + INVALID_CHOICE),
    ("the closing wait takes a typed-ahead character", "\n1\n1\n3\n5 7\n", simple(1, "8")),
    ("carriage returns are white space", "\r\n1\r\n1\r\n2\r\n3\r\n\r\n", simple(1, "5")),
    # The intermediate calculation.
    ("decimal addition rounds to single precision", "\n2\n1\n0.1\n0.2\n\n", decimal(1, "0.3")),
    ("one third", "\n2\n4\n1\n3\n\n", decimal(4, "0.333333")),
    ("a quotient with a point", "\n2\n4\n10\n4\n\n", decimal(4, "2.5")),
    ("a whole product has no point", "\n2\n3\n2\n3\n\n", decimal(3, "6")),
    ("a million or more is scientific", "\n2\n1\n2e6\n1\n\n", decimal(1, "2e+06")),
    ("just under a million rounds up to 1e+06", "\n2\n1\n999999.5\n0\n\n", decimal(1, "1e+06")),
    ("below 1e-4 is scientific", "\n2\n1\n0.00001\n0\n\n", decimal(1, "1e-05")),
    ("decimal subtraction", "\n2\n2\n1.5\n4\n\n", decimal(2, "-2.5")),
    ("a positive number divided by zero", "\n2\n4\n5\n0\n\n", decimal(4, "inf")),
    ("a negative number divided by zero", "\n2\n4\n-5\n0\n\n", decimal(4, "-inf")),
    ("dividing by negative zero", "\n2\n4\n5\n-0\n\n", decimal(4, "-inf")),
    ("zero divided by zero", "\n2\n4\n0\n0\n\n", (decimal(4, "-nan"), decimal(4, "nan"))),
    ("zero times a negative number", "\n2\n3\n0\n-5\n\n", decimal(3, "-0")),
    ("zero minus zero", "\n2\n2\n0\n0\n\n", decimal(2, "0")),
    ("intermediate menu choice 6 is invalid", "\n2\n6\n\n", MAIN_MENU + INTERMEDIATE_MENU + INVALID_CHOICE),
    ("intermediate menu choice 0 is invalid", "\n2\n0\n\n", MAIN_MENU + INTERMEDIATE_MENU + INVALID_CHOICE),
    ("beyond single precision reads as infinity", "\n2\n1\n1e40\n0\n\n", decimal(1, "inf")),
    ("negative infinity the same way", "\n2\n1\n-1e40\n0\n\n", decimal(1, "-inf")),
    ("the largest single still reads as itself", "\n2\n1\n3.40282356e38\n0\n\n", decimal(1, "3.40282e+38")),
    ("past half an ulp over the largest is infinity", "\n2\n1\n3.4028236e38\n0\n\n", decimal(1, "inf")),
    # 2^128 - 2^103: exactly halfway between the largest single and 2^128.
    ("exactly halfway over the largest is infinity", "\n2\n1\n340282356779733661637539395458142568448\n0\n\n",
     decimal(1, "inf")),
    ("too small reads as zero", "\n2\n1\n1e-50\n0\n\n", decimal(1, "0")),
    ("too small keeps its sign", "\n2\n3\n-1e-50\n1\n\n", decimal(3, "-0")),
    ("a subnormal single", "\n2\n1\n1e-40\n0\n\n", decimal(1, "9.99995e-41")),
    ("beyond double precision fails", "\n2\n1\n1e400\n1\n\n", decimal(1, INVALID_INPUT)),
    ("inf is not a number", "\n2\n1\ninf\n1\n\n", decimal(1, INVALID_INPUT)),
    ("nan is not a number", "\n2\n1\nnan\n1\n\n", decimal(1, INVALID_INPUT)),
    ("a comma ends the number", "\n2\n1\n1\n3,5\n", decimal(1, "4")),
    ("a comma in the first operand fails the second", "\n2\n1\n3,5\n1\n\n", decimal(1, INVALID_INPUT)),
    ("a leading and a trailing point", "\n2\n1\n.5\n5.\n\n", decimal(1, "5.5")),
    ("a point alone fails", "\n2\n1\n.\n1\n\n", decimal(1, INVALID_INPUT)),
    ("an exponent mark without digits counts for nothing", "\n2\n1\n1e\n1\n\n", decimal(1, "2")),
    ("so does a mark and a sign", "\n2\n1\n1e+\n1\n\n", decimal(1, "2")),
    ("a sign alone fails a decimal read", "\n2\n1\n-\n1\n\n", decimal(1, INVALID_INPUT)),
    ("no hexadecimal decimals: 0x1A reads 0", "\n2\n1\n5\n0x1A\n", decimal(1, "5")),
    # Letters some libraries take for part of a number stay unread: the
    # closing waits take them.
    ("a letter f after the last decimal stays unread", "\n2\n1\n1\n2f\n", decimal(1, "3")),
    ("a letter p after the last decimal stays unread", "\n2\n1\n1\n1p5\n", decimal(1, "2")),
    ("a letter x after the last decimal stays unread", "\n2\n1\n1\n1x\n", decimal(1, "2")),
    ("a subnormal double is read", "\n2\n1\n4.9e-324\n1\n\n", decimal(1, "1")),
    ("the smallest normal double is read", "\n2\n1\n2.225e-308\n1\n\n", decimal(1, "1")),
    ("below the smallest subnormal is a zero of its sign", "\n2\n3\n-1e-400\n1\n\n", decimal(3, "-0")),
    # A double halfway between 2^-150 (a single-precision midpoint: a tie that
    # rounds to 0) and the next double up; only a digit far past the 800th
    # says whether the number is above it, and then it rounds up to 2^-149.
    ("a double halfway point rounds to even", "\n2\n1\n" + HALFWAY + "\n0\n\n", decimal(1, "0")),
    ("a digit past the 800th decides the double", "\n2\n1\n" + HALFWAY + "0" * 800 + "1\n0\n\n",
     decimal(1, "1.4013e-45")),
    # Read at double precision, then rounded: straight to float would give 1.19209e-07.
    ("a decimal is read through double precision",
     "\n2\n2\n1.0000000596046447753906250001\n1\n\n", decimal(2, "0")),
    # In double precision the product would be 3e+39.
    ("a product beyond single precision is infinity", "\n2\n3\n3e38\n10\n\n", decimal(3, "inf")),
    ("a quotient below single precision is zero", "\n2\n4\n1e-30\n1e30\n\n", decimal(4, "0")),
    ("end of input in a decimal calculation", "\n2\n1\n1", decimal(1, INVALID_INPUT)),
    # The power calculation.
    ("2 to the 10th", "\n2\n5\n2\n10\n\n", power("1024")),
    ("3 cubed", "\n2\n5\n3\n3\n\n", power("27")),
    ("-2 cubed", "\n2\n5\n-2\n3\n\n", power("-8")),
    ("count 2 is the square", "\n2\n5\n5\n2\n\n", power("25")),
    ("count 1 is the base", "\n2\n5\n5\n1\n\n", power("5")),
    ("count 0 is the empty product", "\n2\n5\n5\n0\n\n", power("1")),
    ("0 to the 0th is 1", "\n2\n5\n0\n0\n\n", power("1")),
    # The first negative counts, -1 most of all: read as unsigned it would be
    # 2^32 - 1 factors.
    ("count -1 is refused", "\n2\n5\n5\n-1\n\n", power(INVALID_INPUT)),
    ("a negative count is refused", "\n2\n5\n5\n-3\n\n", power(INVALID_INPUT)),
    ("the smallest count is refused", "\n2\n5\n5\n-2147483648\n\n", power(INVALID_INPUT)),
    ("2 to the 31st wraps to the smallest", "\n2\n5\n2\n31\n\n", power("-2147483648")),
    ("2 to the 32nd wraps to zero", "\n2\n5\n2\n32\n\n", power("0")),
    ("the largest count", "\n2\n5\n3\n2147483647\n\n", power(wrapped_power(3, 2147483647))),
    ("the largest count, negative base", "\n2\n5\n-7\n2147483647\n\n", power(wrapped_power(-7, 2147483647))),
    ("a base that cannot be read", "\n2\n5\nabc\n3\n\n", power(INVALID_INPUT)),
    ("a count that cannot be read", "\n2\n5\n2\nx\n\n", power(INVALID_INPUT)),
    ("an integer count ends at an exponent mark", "\n2\n5\n2\n1e400\n", power("2")),
]
