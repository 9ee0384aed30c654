"""The scenarios every console must pass, typed as a person types: run by the
terminal test on a pseudo-terminal (and the line-mode ones through a pipe),
and by the Windows console test in Wine's console. Each takes a driver (see
drivers.py) and the banner, and returns the whole output it expects: the
pseudo-terminal and the pipe compare it byte for byte, while Wine's console
checks each screen as it comes.

SCENARIOS: (name, scenario, keys), keys True where the console hands keys
over as they come (cbreak or raw; a Windows console without line input).
The opening and the endings every run shares are the steps below; each
scenario holds only its own keys and screens.
"""

import screens


# --- The steps every run shares ---------------------------------------------

def open_the_main_menu(c, key="\r", by_keys=False):
    """At the banner's wait: the key (typed one key a read with by_keys), then
    the main menu."""
    (c.type_keys if by_keys else c.type)(key)
    c.wait_for(screens.MAIN_MENU)


def reach_the_main_menu(c, banner, key="\r"):
    """The banner waits for a key; then the main menu."""
    c.wait_for(banner)
    open_the_main_menu(c, key)


def enter_ends_the_run(c):
    """A closing wait holds until the user's Enter, which ends the run."""
    c.expect_waiting()
    c.type("\r")
    c.expect_end()


def exit_from_the_main_menu(c):
    """3 and Enter at the main menu: the farewell, and the run ends without a wait."""
    c.type("3\r")
    c.wait_for(screens.FAREWELL)
    c.expect_end()


# --- The scenarios ------------------------------------------------------------


def division(by_keys):
    """A scenario: a division typed a line at a time, or key by key with each
    key in a read of its own (by_keys), every screen cleared; typed a line at
    a time, Enter on an empty line does not end a number read."""
    steps = [("1\r", screens.SIMPLE_MENU), ("4\r", screens.CLEAR + screens.SIMPLE_PROMPTS[4][0])]
    if not by_keys:
        steps.append(("\r", None))   # still waiting for the first number
    steps += [("17\r", screens.SIMPLE_PROMPTS[4][1]), ("5\r", screens.quotient(3, 2) + screens.CLOSE)]

    def scenario(c, banner):
        typed = c.type_keys if by_keys else c.type
        c.wait_for(banner)
        c.expect_waiting()
        open_the_main_menu(c, by_keys=by_keys)
        for keys, screen in steps:
            typed(keys)
            if screen is None:
                c.expect_waiting()
            else:
                c.wait_for(screen)
        enter_ends_the_run(c)
        return banner + screens.simple(4, screens.quotient(3, 2))
    return scenario


def lines_typed_ahead(c, banner):
    c.wait_for(banner)
    # The banner takes the x; its clearing drops "yz" and keeps every line after.
    c.type("xyz\r1\r4\r17\r5\r")
    c.wait_for(screens.simple(4, screens.quotient(3, 2)))
    enter_ends_the_run(c)
    return banner + screens.simple(4, screens.quotient(3, 2))


def exit_ends_at_once(c, banner):
    reach_the_main_menu(c, banner)
    exit_from_the_main_menu(c)
    return banner + screens.MAIN_MENU + screens.FAREWELL


def credits_take_two_presses(c, banner):
    reach_the_main_menu(c, banner)
    c.type("8153\r")
    c.wait_for(screens.INVALID_CHOICE)
    c.expect_waiting()
    c.type("\r")
    c.wait_for(screens.CREDITS)
    c.expect_waiting()
    c.type("\r")
    enter_ends_the_run(c)
    return banner + screens.MAIN_MENU + screens.INVALID_CHOICE + screens.CREDITS


def key_at_banner_then_exit(c, banner):
    # Out of line mode the x comes at once, with no line end; the drop takes
    # what has come and waits for no more.
    reach_the_main_menu(c, banner, "x")
    exit_from_the_main_menu(c)
    return banner + screens.MAIN_MENU + screens.FAREWELL


SCENARIOS = [
    ("a division typed step by step, each screen cleared", division(by_keys=False), False),
    ("lines typed ahead survive the clearings, the rest of a line is dropped", lines_typed_ahead, False),
    ("exit ends at once", exit_ends_at_once, False),
    ("the credits take two presses of Enter", credits_take_two_presses, False),
    ("keys as they come: a key at the banner, then 3 and Enter", key_at_banner_then_exit, True),
    ("keys as they come: a division typed key by key", division(by_keys=True), True),
    ("keys as they come: lines typed ahead", lines_typed_ahead, True),
]
