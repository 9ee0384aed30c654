"""The scenarios every console must pass, typed as a person types: run by the
terminal test on a pseudo-terminal (and the line-mode ones through a pipe),
and by the Windows console test in Wine's console. Each takes a driver (see
drivers.py) and the banner, and returns the whole output it expects: the
pseudo-terminal and the pipe compare it byte for byte, while Wine's console
checks each screen as it comes.

SCENARIOS: (name, scenario, keys), keys True where the console hands keys
over as they come (cbreak or raw; a Windows console without line input).
"""

import screens


def division_step_by_step(c, banner):
    c.wait_for(banner)
    c.expect_waiting()
    c.type("\r")
    c.wait_for(screens.MAIN_MENU)
    c.type("1\r")
    c.wait_for(screens.SIMPLE_MENU)
    c.type("4\r")
    c.wait_for(screens.CLEAR + screens.SIMPLE_PROMPTS[4][0])
    c.type("\r")            # Enter on an empty line does not end a number read
    c.expect_waiting()
    c.type("17\r")
    c.wait_for(screens.SIMPLE_PROMPTS[4][1])
    c.type("5\r")
    c.wait_for(screens.quotient(3, 2) + screens.CLOSE)
    c.expect_waiting()      # the closing wait needs the user's Enter
    c.type("\r")
    c.expect_end()
    return banner + screens.simple(4, screens.quotient(3, 2))


def lines_typed_ahead(c, banner):
    c.wait_for(banner)
    # The banner takes the x; its clearing drops "yz" and keeps every line after.
    c.type("xyz\r1\r4\r17\r5\r")
    c.wait_for(screens.simple(4, screens.quotient(3, 2)))
    c.expect_waiting()
    c.type("\r")
    c.expect_end()
    return banner + screens.simple(4, screens.quotient(3, 2))


def exit_ends_at_once(c, banner):
    c.wait_for(banner)
    c.type("\r")
    c.wait_for(screens.MAIN_MENU)
    c.type("3\r")
    c.wait_for(screens.FAREWELL)
    c.expect_end()
    return banner + screens.MAIN_MENU + screens.FAREWELL


def credits_take_two_presses(c, banner):
    c.wait_for(banner)
    c.type("\r")
    c.wait_for(screens.MAIN_MENU)
    c.type("8153\r")
    c.wait_for(screens.INVALID_CHOICE)
    c.expect_waiting()
    c.type("\r")
    c.wait_for(screens.CREDITS)
    c.expect_waiting()
    c.type("\r")
    c.expect_waiting()
    c.type("\r")
    c.expect_end()
    return banner + screens.MAIN_MENU + screens.INVALID_CHOICE + screens.CREDITS


def key_at_banner_then_exit(c, banner):
    c.wait_for(banner)
    c.type("x")             # out of line mode the x comes at once, with no line end
    c.wait_for(screens.MAIN_MENU)
    c.type("3\r")           # the drop took what had come and did not wait for more
    c.wait_for(screens.FAREWELL)
    c.expect_end()
    return banner + screens.MAIN_MENU + screens.FAREWELL


def division_key_by_key(c, banner):
    c.wait_for(banner)
    c.type("\r")
    c.wait_for(screens.MAIN_MENU)
    c.type_keys("1\r")
    c.wait_for(screens.SIMPLE_MENU)
    c.type_keys("4\r")
    c.wait_for(screens.CLEAR + screens.SIMPLE_PROMPTS[4][0])
    c.type_keys("17\r")
    c.wait_for(screens.SIMPLE_PROMPTS[4][1])
    c.type_keys("5\r")
    c.wait_for(screens.quotient(3, 2) + screens.CLOSE)
    c.expect_waiting()
    c.type("\r")
    c.expect_end()
    return banner + screens.simple(4, screens.quotient(3, 2))


SCENARIOS = [
    ("a division typed step by step, each screen cleared", division_step_by_step, False),
    ("lines typed ahead survive the clearings, the rest of a line is dropped", lines_typed_ahead, False),
    ("exit ends at once", exit_ends_at_once, False),
    ("the credits take two presses of Enter", credits_take_two_presses, False),
    ("keys as they come: a key at the banner, then 3 and Enter", key_at_banner_then_exit, True),
    ("keys as they come: a division typed key by key", division_key_by_key, True),
    ("keys as they come: lines typed ahead", lines_typed_ahead, True),
]
