"""The terminal modes the tests set, as a parent program or `stty` would."""

import termios

# Terminal modes other than the cooked line mode, set before the program
# starts as a parent program or `stty` would: (local flags off, input flags
# off, output post-processing kept, VMIN, VTIME).
MODES = {
    "cbreak": (termios.ICANON, 0, True, 1, 0),                                   # stty -icanon
    "cbreak_cr": (termios.ICANON, termios.ICRNL, True, 1, 0),                    # stty -icanon -icrnl
    "raw": (termios.ICANON | termios.ISIG | termios.IEXTEN,                      # stty raw
            termios.ICRNL | termios.INLCR | termios.IGNCR | termios.IXON | termios.BRKINT
            | termios.ISTRIP | termios.INPCK, False, 1, 0),
    "poll": (termios.ICANON, 0, True, 0, 0),                                     # stty -icanon min 0 time 0
    "poll_timed": (termios.ICANON, 0, True, 0, 5),                               # stty -icanon min 0 time 5
    "min2": (termios.ICANON, 0, True, 2, 0),                                     # stty -icanon min 2 time 0
    "min5": (termios.ICANON, 0, True, 5, 0),                                     # stty -icanon min 5 time 0
    "min255": (termios.ICANON, 0, True, 255, 0),                                 # stty -icanon min 255 time 0
    "min255_time255": (termios.ICANON, 0, True, 255, 255),                       # stty -icanon min 255 time 255
    "poll_time255": (termios.ICANON, 0, True, 0, 255),                           # stty -icanon min 0 time 255
}


def apply_mode(attributes, mode):
    """The terminal attributes with a mode of MODES set, or, for "line", the
    cooked line mode back; whether output is still post-processed."""
    if mode == "line":
        attributes[3] |= termios.ICANON
        attributes[6][termios.VMIN] = 1
        attributes[6][termios.VTIME] = 0
        return True
    local, inputs, post, vmin, vtime = MODES[mode]
    attributes[3] &= ~local
    attributes[0] &= ~inputs
    if not post:
        attributes[1] &= ~termios.OPOST
    attributes[6][termios.VMIN] = vmin
    attributes[6][termios.VTIME] = vtime
    return post
