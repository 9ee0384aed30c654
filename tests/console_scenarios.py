"""The scenarios every console must pass, typed as a person types: run by the
terminal test on a pseudo-terminal (and the line-mode ones through a pipe),
and by the Windows console test in Wine's console. Each takes a driver (see
drivers.py) and the banner, and returns the whole output it expects: the
pseudo-terminal and the pipe compare it byte for byte, while Wine's console
checks each screen as it comes.

SCENARIOS: (name, scenario, keys), keys True where the console hands keys
over as they come (cbreak or raw; a Windows console without line input).
The opening and the endings every run shares are the steps below; each
scenario is a row of steps (typed, shown, still_waiting, ended, ...) and the
output it expects after the banner.
"""

import screens


# --- The steps every run shares ---------------------------------------------

def open_the_main_menu(c, key="\r", by_keys=False):
    """At the banner's wait: the key (typed one key a read with by_keys), then
    the main menu."""
    (c.type_keys if by_keys else c.type)(key)
    c.wait_for(screens.MAIN_MENU)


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


# --- Steps, for scenarios written as tables ---------------------------------
# A scenario that is only a row of these: steps(step, ..., output=TEXT), its
# output the text after the banner. BANNER stands for the banner wherever a
# step waits for a screen.

BANNER = object()


def typed(keys):
    return lambda c, banner: c.type(keys)


def typed_keys(keys):
    """The keys one at a time, each in a read of its own."""
    return lambda c, banner: c.type_keys(keys)


def shown(text):
    return lambda c, banner: c.wait_for(banner if text is BANNER else text)


def still_waiting(seconds=None):
    return lambda c, banner: c.expect_waiting() if seconds is None else c.expect_waiting(seconds)


def ended():
    return lambda c, banner: c.expect_end()


def then(step):
    """One of the shared steps below, or any function of the driver alone."""
    return lambda c, banner: step(c)


def at_the_main_menu(key="\r"):
    """The banner waits for a key; then the main menu."""
    return [shown(BANNER), then(lambda c: open_the_main_menu(c, key))]


def steps(*row, output):
    def scenario(c, banner):
        for step in row:
            step(c, banner)
        return banner + output
    return scenario


# --- The scenarios ------------------------------------------------------------


def division(by_keys):
    """A division typed a line at a time, or key by key with each key in a
    read of its own (by_keys), every screen cleared; typed a line at a time,
    Enter on an empty line does not end a number read."""
    typed_as = typed_keys if by_keys else typed
    empty_line = [] if by_keys else [typed("\r"), still_waiting()]
    return steps(
        shown(BANNER), still_waiting(), then(lambda c: open_the_main_menu(c, by_keys=by_keys)),
        typed_as("1\r"), shown(screens.SIMPLE_MENU), typed_as("4\r"), shown(screens.CLEAR + screens.SIMPLE_PROMPTS[4][0]),
        *empty_line, typed_as("17\r"), shown(screens.SIMPLE_PROMPTS[4][1]), typed_as("5\r"),
        shown(screens.quotient(3, 2) + screens.CLOSE), then(enter_ends_the_run),
        output=screens.simple(4, screens.quotient(3, 2)))


# The banner takes the x; its clearing drops "yz" and keeps every line after.
lines_typed_ahead = steps(
    shown(BANNER), typed("xyz\r1\r4\r17\r5\r"), shown(screens.simple(4, screens.quotient(3, 2))),
    then(enter_ends_the_run), output=screens.simple(4, screens.quotient(3, 2)))

exit_ends_at_once = steps(*at_the_main_menu(), then(exit_from_the_main_menu),
                          output=screens.MAIN_MENU + screens.FAREWELL)

credits_take_two_presses = steps(
    *at_the_main_menu(), typed("8153\r"), shown(screens.INVALID_CHOICE), still_waiting(), typed("\r"),
    shown(screens.CREDITS), still_waiting(), typed("\r"), then(enter_ends_the_run),
    output=screens.MAIN_MENU + screens.INVALID_CHOICE + screens.CREDITS)

# Out of line mode the x comes at once, with no line end; the drop takes
# what has come and waits for no more.
key_at_banner_then_exit = steps(*at_the_main_menu("x"), then(exit_from_the_main_menu),
                                output=screens.MAIN_MENU + screens.FAREWELL)


SCENARIOS = [
    ("a division typed step by step, each screen cleared", division(by_keys=False), False),
    ("lines typed ahead survive the clearings, the rest of a line is dropped", lines_typed_ahead, False),
    ("exit ends at once", exit_ends_at_once, False),
    ("the credits take two presses of Enter", credits_take_two_presses, False),
    ("keys as they come: a key at the banner, then 3 and Enter", key_at_banner_then_exit, True),
    ("keys as they come: a division typed key by key", division(by_keys=True), True),
    ("keys as they come: lines typed ahead", lines_typed_ahead, True),
]
