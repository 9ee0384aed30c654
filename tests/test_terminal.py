#!/usr/bin/env python3
"""Drives the real binary through a pseudo-terminal, typing as a person does:
wait until a prompt is on the screen, then type. Shows that every prompt is
flushed before the program waits, that the waits really wait, that lines
typed ahead survive a clearing, and that a terminal is read in whatever mode
it is at each read. The scenarios every console must pass
(console_scenarios.py) also run through a pipe held open. On failure it
prints what the screen showed.
"""

import time

import pytest

import console_scenarios
import screens
from console_scenarios import (BANNER, at_the_main_menu, ended, enter_ends_the_run, exit_from_the_main_menu,
                               open_the_main_menu, shown, steps, still_waiting, then, typed, typed_keys)
from drivers import PseudoTerminal, Pipe
from failures import Failure, expect_no_problems, show_screens
from process_state import scheduler_counts


# --- Steps only a POSIX terminal has -------------------------------------------

def switched(mode):
    """The terminal set to a mode of MODES (or "line") from elsewhere, as
    `stty -F TERMINAL ...` from another shell would."""
    return then(lambda t: t.switch_mode(mode))


def stopped_and_switched(mode):
    """Stopped in its wait (SIGSTOP, as Ctrl-Z stops a job), the terminal set
    to a mode meanwhile (as a shell's fg or stty does), and continued
    (SIGCONT, as fg does)."""
    return then(lambda t: t.stop_and_continue(lambda: t.switch_mode(mode)))


def made_nonblocking():
    """O_NONBLOCK set on the program's open file while it runs."""
    return then(lambda t: t.set_nonblocking())


def hung_up():
    return then(lambda t: t.hang_up())


IDLE = 1.0            # seconds a wait for a key is left alone
IDLE_CPU = 0.05       # the most processor time it may use meanwhile; a spin uses all
IDLE_WAKE_UPS = 60    # the most times it may wake meanwhile: 50 looks a second, and some slack


def expect_idle(t):
    """The program waits for a key for IDLE seconds at almost no processor
    cost, waking at most IDLE_WAKE_UPS times (the scheduler's own counters)."""
    cpu_before, woken_before = scheduler_counts(t.process.pid)
    time.sleep(IDLE)
    cpu_after, woken_after = scheduler_counts(t.process.pid)
    used = cpu_after - cpu_before
    if used > IDLE_CPU:
        raise Failure(f"used {used * 1000:.1f} ms of processor time in {IDLE} s of waiting for a key")
    if woken_before is not None and woken_after - woken_before > IDLE_WAKE_UPS * IDLE:
        raise Failure(f"woke {woken_after - woken_before} times in {IDLE} s of waiting for a key")


idle = then(expect_idle)
main_menu_by_key = then(lambda t: open_the_main_menu(t, by_keys=True))


# --- The scenarios: steps, and the output after the banner ---------------------

# Echoed: each key typed is on the screen where it was typed.
step_by_step_division = steps(
    shown(BANNER), still_waiting(), then(open_the_main_menu),
    typed("1\r"), shown(screens.SIMPLE_MENU), typed("4\r"), shown(screens.SIMPLE_PROMPTS[4][0]),
    typed("\r"), still_waiting(),   # Enter on an empty line does not end a number read
    typed("17\r"), shown(screens.SIMPLE_PROMPTS[4][1]), typed("5\r"), shown(screens.CLOSE),
    then(enter_ends_the_run),        # the closing wait needs the user's Enter
    output="\n" + screens.MAIN_MENU + "1\n" + screens.SIMPLE_MENU + "4\n" + screens.CLEAR
    + screens.SIMPLE_PROMPTS[4][0] + "\n17\n" + screens.SIMPLE_PROMPTS[4][1] + "5\n"
    + screens.quotient(3, 2) + screens.CLOSE + "\n")

exit_needs_no_key = steps(shown(BANNER), typed("\r3\r"), ended(), output=screens.MAIN_MENU + screens.FAREWELL)


def held_waits(waits, last_keys, output):
    """Each wait types its keys, waits for its text, and then the program must
    still be waiting with the terminal held open; the last keys end the run."""
    return steps(*[step for keys, text in waits for step in (typed(keys), shown(text or BANNER), still_waiting())],
                 typed(last_keys), ended(), output=output)


# Every wait of the program: (name, steps as in held_waits, last keys, output after the banner).
WAITS = [
    ("the banner waits", [("", None)], "\r3\r", screens.MAIN_MENU + screens.FAREWELL),
    ("an invalid main-menu choice waits", [("\r9\r", screens.INVALID_CHOICE)], "\r", screens.MAIN_MENU + screens.INVALID_CHOICE),
    ("the credits wait twice, an Enter each",
     [("\r8153\r", screens.INVALID_CHOICE), ("\r", screens.CREDITS), ("\r", screens.CREDITS)], "\r",
     screens.MAIN_MENU + screens.INVALID_CHOICE + screens.CREDITS),
    ("an invalid simple choice waits", [("\r1\r9\r", screens.INVALID_CHOICE)], "\r",
     screens.MAIN_MENU + screens.SIMPLE_MENU + screens.INVALID_CHOICE),
    ("an invalid intermediate choice waits", [("\r2\r9\r", screens.INVALID_CHOICE)], "\r",
     screens.MAIN_MENU + screens.INTERMEDIATE_MENU + screens.INVALID_CHOICE),
    ("a result waits for Enter", [("\r1\r1\r2\r3\r", screens.CLOSE)], "\r", screens.simple(1, "5")),
    ("a power waits for Enter", [("\r2\r5\r2\r10\r", screens.CLOSE)], "\r", screens.power("1024")),
]

credits_keys_reach_last_wait = steps(
    shown(BANNER), typed("\r8153\r"), shown(screens.INVALID_CHOICE), typed("abc\r"), ended(),
    output=screens.MAIN_MENU + screens.INVALID_CHOICE + screens.CREDITS)

typed_ahead_last_operand_ends_run = steps(
    shown(BANNER), typed("\r1\r1\r3\r5 7\r"), ended(), output=screens.simple(1, "8"))

end_of_input_at_a_prompt = steps(
    shown(BANNER), typed("\r1\r1\r"), shown(screens.SIMPLE_PROMPTS[1][0]),
    typed("\x04"),   # Ctrl-D: the end of input; no wait may block after it
    ended(), output=screens.simple(1, screens.INVALID_INPUT))

ctrl_d_ends_the_banner_line = steps(
    *at_the_main_menu("x\x04"),   # the terminal hands over "x" with no line break
    typed("1\r"),                 # a new line: the clearing must not drop it
    shown(screens.SIMPLE_MENU), typed("9\r"), shown(screens.INVALID_CHOICE), then(enter_ends_the_run),
    output=screens.MAIN_MENU + screens.SIMPLE_MENU + screens.INVALID_CHOICE)

# All in one write, as a paste or keys typed ahead while the program is busy:
# the line ended by Ctrl-D is the banner's alone, and the clearing after it
# drops none of the lines behind it.
typed_ahead_after_ctrl_d = steps(
    shown(BANNER), typed("x\x041\r4\r17\r5\r\r"), ended(), output=screens.simple(4, screens.quotient(3, 2)))

ctrl_d_after_digits_keeps_the_number_open = steps(
    shown(BANNER), typed("\r1\r1\r"), shown(screens.SIMPLE_PROMPTS[1][0]),
    typed("1\x04"),   # handed over, but a digit may still follow
    typed("4\r5\r"),  # so the first number is 14
    shown(screens.CLOSE), typed("\r"), ended(), output=screens.simple(1, "19"))

ctrl_d_ends_a_choice_line = steps(
    *at_the_main_menu(),
    typed("1x\x04"),   # choice 1; the x is the rest of an ended line
    shown(screens.SIMPLE_MENU), typed("4\r"), shown(screens.SIMPLE_PROMPTS[4][0]), typed("17\r5\r"),
    shown(screens.CLOSE), then(enter_ends_the_run), output=screens.simple(4, screens.quotient(3, 2)))

waits_for_each_key = steps(
    shown(BANNER),
    still_waiting(1.0),   # a read that would block, or that found no key yet, waits
    then(open_the_main_menu), still_waiting(1.0), typed("1\r4\r17\r5\r"), shown(screens.CLOSE),
    then(enter_ends_the_run), output=screens.simple(4, screens.quotient(3, 2)))

switched_to_polling_at_the_banner = steps(
    shown(BANNER), still_waiting(), switched("poll"), then(open_the_main_menu),
    still_waiting(1.0),   # a read that finds no key yet is no end of input
    then(exit_from_the_main_menu), output=screens.MAIN_MENU + screens.FAREWELL)

# Started out of line mode (a job started in the background while the
# shell's line editor had the terminal, or polling), then back in line mode
# (brought to the foreground, stty sane): Ctrl-D on an empty line ends the
# input at once.
back_in_line_mode_ctrl_d_ends = steps(
    shown(BANNER), still_waiting(), switched("line"), then(open_the_main_menu), typed("\x04"),
    shown(screens.INVALID_CHOICE), ended(), output=screens.MAIN_MENU + screens.INVALID_CHOICE)

# Each key in a read of its own: the 1 is no line of its own, so the
# clearing drops the x and the line break after it.
a_key_alone_is_no_line = steps(
    *at_the_main_menu(), typed_keys("1"), typed("x\r"), shown(screens.SIMPLE_MENU), still_waiting(),
    typed("9\r"), shown(screens.INVALID_CHOICE), then(enter_ends_the_run),
    output=screens.MAIN_MENU + screens.SIMPLE_MENU + screens.INVALID_CHOICE)


def banner_line_dropped_whole(keys):
    """The keys typed at the banner are one line, which the banner's clearing
    drops whole, so the main menu waits; then 3 ends the run."""
    return steps(shown(BANNER), typed(keys), shown(screens.MAIN_MENU), still_waiting(), typed("3\r"),
                 shown(screens.FAREWELL), ended(), output=screens.MAIN_MENU + screens.FAREWELL)


# After a failed read no number read takes input: the two waits take the
# line break after "-" and the 5, and the run ends with the input open.
failed_read_consumes_nothing_more = steps(
    shown(BANNER), typed("\r1\r1\r-\r5\r"), ended(), output=screens.simple(1, screens.INVALID_INPUT))

# The input ends: every read after it returns at once.
hang_up_while_polling = steps(
    shown(BANNER), still_waiting(1.0), hung_up(), ended(), output=screens.MAIN_MENU + screens.INVALID_CHOICE)

# A key, then a hang-up: the key is taken, then the input ends.
keys_then_hang_up = steps(
    shown(BANNER), main_menu_by_key, typed_keys("3"), hung_up(), shown(screens.FAREWELL), ended(),
    output=screens.MAIN_MENU + screens.FAREWELL)

idle_wait_costs_nothing = steps(
    shown(BANNER), idle, main_menu_by_key, typed_keys("3"), typed("\r"), shown(screens.FAREWELL), ended(),
    output=screens.MAIN_MENU + screens.FAREWELL)

# Non-blocking and in line mode while the program waits at the banner, then
# set to VMIN 5 from elsewhere (stty -F TERMINAL -icanon min 5): poll would
# wait for five keys, yet each key is taken as it comes.
switched_to_min5_while_waiting = steps(
    shown(BANNER), still_waiting(), switched("min5"), idle, then(open_the_main_menu),
    then(exit_from_the_main_menu), output=screens.MAIN_MENU + screens.FAREWELL)

# Blocking in line mode at the banner; O_NONBLOCK set on the open file while
# the program waits, then VMIN 5 while it waits at the menu.
made_nonblocking_then_min5 = steps(
    shown(BANNER), still_waiting(), made_nonblocking(), then(open_the_main_menu), still_waiting(),
    switched("min5"), idle, then(exit_from_the_main_menu), output=screens.MAIN_MENU + screens.FAREWELL)

switched_to_min5_then_hang_up = steps(
    shown(BANNER), still_waiting(), switched("min5"), still_waiting(1.0), hung_up(), ended(),
    output=screens.MAIN_MENU + screens.INVALID_CHOICE)

# Non-blocking and in line mode, the program polls at the banner when another
# process sets the terminal to wait for 255 keys or 25.5 s between keys, and
# blocking, and Enter comes in the same moment: a read asking for more than
# one key would hold the Enter back until that timer ran out.
def switch_to_min255_and_blocking(t):
    t.switch_mode("min255_time255")
    t.set_blocking()
    t.type("\r")


switched_during_a_poll_then_enter = steps(
    shown(BANNER), still_waiting(), then(switch_to_min255_and_blocking), shown(screens.MAIN_MENU),
    typed("3\r"), shown(screens.FAREWELL), ended(), output=screens.MAIN_MENU + screens.FAREWELL)

# Blocking and in line mode, the program waits in its read at the main menu
# when the terminal is set to another mode from elsewhere: what is typed then
# is read as that mode delivers it.
switched_in_a_blocking_read = [*at_the_main_menu(), still_waiting()]

# -icanon -icrnl: 1 opens the simple menu, whose clearing drops the rest of
# that line (up to the CR that ends it without CR-to-LF translation); the
# next line's 3 is the multiplication.
paste_of_two_lines_opens_the_multiplication = steps(
    *switched_in_a_blocking_read, switched("cbreak_cr"), typed("1\r3\r"), shown(screens.SIMPLE_PROMPTS[3][0]),
    typed("6\r7\r"), shown(screens.CLOSE), then(enter_ends_the_run), output=screens.simple(3, "42"))

# cbreak: the 1 comes as a key, not as a line: the x after it is dropped by
# the simple menu's clearing, and the menu waits.
a_key_then_another_later = steps(
    *switched_in_a_blocking_read, switched("cbreak"), typed_keys("1"), typed("x"), shown(screens.SIMPLE_MENU),
    still_waiting(), typed("9\r"), shown(screens.INVALID_CHOICE), then(enter_ends_the_run),
    output=screens.MAIN_MENU + screens.SIMPLE_MENU + screens.INVALID_CHOICE)

# Two keys that arrive together: the wait takes the first, and the clearing
# after it drops the second, which has arrived too (exactly one byte left ready).
two_keys_in_one_write_at_the_banner = steps(
    *at_the_main_menu("ab"), then(exit_from_the_main_menu), output=screens.MAIN_MENU + screens.FAREWELL)


# Stopped while it waits in its read at the main menu, the terminal set to
# another mode meanwhile, then continued: the read begun before the stop
# must not go on in the old mode. Back in line mode Ctrl-D on an empty line
# ends the input; out of it, 3 and Enter are taken as they come (a read of
# a line's size would wait for 255 or 5 keys, or 25.5 s).
def stopped_at_the_main_menu_then(mode, keys, text):
    return steps(*at_the_main_menu(), still_waiting(), stopped_and_switched(mode), typed(keys), shown(text),
                 ended(), output=screens.MAIN_MENU + text)


# Set to poll with a long VTIME (stty -icanon min 0 time 255): a key read
# would wait inside read for 25.5 s, and take a Ctrl-D typed after a switch
# to line mode without returning; the program waits in poll instead.
min0_time255_back_in_line_mode_ctrl_d_ends = steps(
    *at_the_main_menu(), still_waiting(), switched("line"), still_waiting(), typed("\x04"),
    shown(screens.INVALID_CHOICE), ended(), output=screens.MAIN_MENU + screens.INVALID_CHOICE)


# (name, options, scenario). With "echo" the scenario waits for each prompt
# before typing, so the echoed keys fall at known places on the screen;
# "nonblocking" sets O_NONBLOCK on the terminal's open file; a name of MODES
# sets that terminal mode; "output_pipe" sends the screens to a pipe. Every
# scenario checks that the terminal's settings are as they were.
SCENARIOS = [
    ("a division typed step by step, echoed", {"echo"}, step_by_step_division),
    ("exit typed ahead ends without waiting", set(), exit_needs_no_key),
    ("keys typed at the credits' first wait end its last", set(), credits_keys_reach_last_wait),
    ("a typed-ahead character ends the closing wait", set(), typed_ahead_last_operand_ends_run),
    ("Ctrl-D at an operand prompt ends the run", set(), end_of_input_at_a_prompt),
    ("Ctrl-D after a key at the banner ends that line only", set(), ctrl_d_ends_the_banner_line),
    ("Ctrl-D after a choice ends that line only", set(), ctrl_d_ends_a_choice_line),
    ("Ctrl-D after a key, then a division, all typed ahead in one write", set(), typed_ahead_after_ctrl_d),
    ("Ctrl-D after digits: the number goes on with the next line", set(),
     ctrl_d_after_digits_keeps_the_number_open),
    ("a non-blocking terminal still waits for each key", {"nonblocking"}, waits_for_each_key),
    ("polling (min 0, time 0): every read waits for a key", {"poll"}, waits_for_each_key),
    ("polling (min 0, time 5): every read waits for a key", {"poll_timed"}, waits_for_each_key),
    ("polling: a hang-up of the terminal ends the input", {"poll", "output_pipe"}, hang_up_while_polling),
    ("polling, poll failing (no descriptors): every read still waits for a key", {"poll", "no_descriptors"},
     waits_for_each_key),
    ("non-blocking line mode, poll failing (no descriptors): every line is still read", {"nonblocking", "no_descriptors"},
     waits_for_each_key),
    # Non-blocking with VMIN above 1: poll would wait for VMIN keys, a read takes one.
    ("min 2, non-blocking: a hang-up ends the input", {"min2", "nonblocking", "output_pipe"}, hang_up_while_polling),
    ("min 2, non-blocking: a key, then a hang-up: the key is taken", {"min2", "nonblocking", "output_pipe"},
     keys_then_hang_up),
    ("min 2, non-blocking: a wait for a key costs no processor time", {"min2", "nonblocking"},
     idle_wait_costs_nothing),
    ("switched to polling at the banner: a read of no key yet is no end", set(), switched_to_polling_at_the_banner),
    # A mode set while the program waits: poll would wait for VMIN keys.
    ("non-blocking, switched to min 5 while waiting: each key as it comes, idle at no cost", {"nonblocking"},
     switched_to_min5_while_waiting),
    ("made non-blocking, then switched to min 5 while waiting: each key as it comes, idle at no cost",
     {"flags_later"}, made_nonblocking_then_min5),
    ("blocking, switched to min 5 while waiting: each key as it comes", set(), switched_to_min5_while_waiting),
    ("non-blocking, switched to min 255 time 255 and blocking during a poll: Enter taken at once",
     {"nonblocking", "flags_later"}, switched_during_a_poll_then_enter),
    ("non-blocking, switched to min 5 while waiting: a hang-up ends the input", {"nonblocking", "output_pipe"},
     switched_to_min5_then_hang_up),
    ("blocking line mode set to cbreak in the read: a key, then another", set(), a_key_then_another_later),
    ("blocking line mode set to -icanon -icrnl in the read, then a paste of two lines", set(),
     paste_of_two_lines_opens_the_multiplication),
    ("cbreak: two keys in one write at the banner, the second dropped by the clearing", {"cbreak"},
     two_keys_in_one_write_at_the_banner),
    ("polling, then line mode again: Ctrl-D ends the input", {"poll"}, back_in_line_mode_ctrl_d_ends),
    ("cbreak, then line mode again (a job brought to the foreground): Ctrl-D ends the input", {"cbreak"},
     back_in_line_mode_ctrl_d_ends),
    ("cbreak: a key in a read of its own is no line", {"cbreak"}, a_key_alone_is_no_line),
    ("cbreak, stopped, set to line mode, continued: Ctrl-D ends the input at once", {"cbreak"},
     stopped_at_the_main_menu_then("line", "\x04", screens.INVALID_CHOICE)),
    ("line mode, stopped, set to min 255, continued: 3 and Enter end the run at once", set(),
     stopped_at_the_main_menu_then("min255", "3\r", screens.FAREWELL)),
    ("line mode, stopped, set to min 5, continued: 3 and Enter end the run at once", set(),
     stopped_at_the_main_menu_then("min5", "3\r", screens.FAREWELL)),
    ("line mode, stopped, set to min 255 time 255, continued: 3 and Enter end the run at once", set(),
     stopped_at_the_main_menu_then("min255_time255", "3\r", screens.FAREWELL)),
    ("min 0 time 255, then line mode again: Ctrl-D ends the input", {"poll_time255"},
     min0_time255_back_in_line_mode_ctrl_d_ends),
    # Where CR ends a line, a tab (or any other control) does not.
    ("raw: only CR ends a line", {"raw"}, banner_line_dropped_whole("x\t3\r")),
    # In line mode a CR typed after Ctrl-V is a character of the line.
    ("line mode: a CR typed after Ctrl-V is part of the line", set(), banner_line_dropped_whole("a\x16\r3\r")),
    ("through a pipe held open: after a failed read nothing more is consumed", {"pipe"},
     failed_read_consumes_nothing_more),
] + [("held open: " + name, set(), held_waits(steps, last, output))
     for name, steps, last, output in WAITS]
# The scenarios every console must pass: the line-mode ones on a terminal in
# line mode and through a pipe, the key ones in cbreak, in raw mode (Enter as
# CR, no output processing) and with VMIN 2 (a read of many bytes would wait
# for a second key).
for name, scenario, keys in console_scenarios.SCENARIOS:
    if keys:
        SCENARIOS += [(f"cbreak: {name}", {"cbreak"}, scenario),
                      (f"raw, Enter as CR: {name}", {"raw"}, scenario),
                      (f"min 2 time 0: {name}", {"min2"}, scenario),
                      (f"min 2 time 0, non-blocking: {name}", {"min2", "nonblocking"}, scenario),
                      (f"min 5 time 0, non-blocking: {name}", {"min5", "nonblocking"}, scenario)]
    else:
        SCENARIOS += [(name, set(), scenario), (f"through a pipe: {name}", {"pipe"}, scenario)]


def run_scenario(binary, banner, options, scenario):
    """The scenario on a pseudo-terminal of its own: its problems, with the
    screen on failure."""
    t = Pipe(binary) if "pipe" in options else PseudoTerminal(binary, options)
    try:
        expected = scenario(t, banner)
        if t.screen != t.screen_text(expected):
            raise Failure("the screen differs from what it must show\n  expected:\n"
                          + show_screens(t.screen_text(expected)))
        return []
    except Failure as failure:
        return [f"{failure}\n  the screen showed:\n{show_screens(t.screen)}"]
    finally:
        t.close()


# Every scenario has its own terminal and spends its time waiting on the
# program, not computing: ctest gives this file many workers.
@pytest.mark.parametrize("options, scenario",
                         [pytest.param(options, scenario, id=name) for name, options, scenario in SCENARIOS])
def test_scenario(settings, banner, options, scenario):
    if "no_descriptors" in options and not settings.static:
        pytest.skip("a dynamic build cannot load its libraries without descriptors")
    expect_no_problems(run_scenario(settings.binary, banner, options, scenario))


FLICKER = 5.0   # seconds of another process setting the mode back and forth


def flicker_to_polling(t):
    """`stty -icanon min 0` and back to line mode again and again, as fast as
    another process can, for FLICKER seconds: a read that catches the terminal
    set so returns 0 at once, which is no Ctrl-D."""
    deadline = time.monotonic() + FLICKER
    while time.monotonic() < deadline:
        t.switch_mode("poll")
        t.switch_mode("line")


# A race: the old faults showed within seconds, not at once; its own ctest
# test, in the slow tier.
@pytest.mark.race
@pytest.mark.parametrize("options", [{"nonblocking"}], ids=["non-blocking"])
def test_a_mode_set_for_moments_is_no_end_of_input(settings, banner, options):
    scenario = steps(*at_the_main_menu(), then(flicker_to_polling), still_waiting(),
                     then(exit_from_the_main_menu), output=screens.MAIN_MENU + screens.FAREWELL)
    expect_no_problems(run_scenario(settings.binary, banner, options, scenario))
