"""The drivers that type into the real program and read back what it shows.
Every driver has the same interface, so one scenario runs on each:

  wait_for(text)        until the program has shown the text
  type(keys)            keys typed at once; "\\r" is Enter
  type_keys(keys)       one key at a time, each taken before the next comes
  expect_waiting()      the program still waits for a key, having shown nothing more
  expect_end()          the program ends, with exit status 0
  close()

PseudoTerminal checks the exact bytes on a terminal; Pipe, the same keys
through a pipe held open; WineConsole, the Windows build in Wine's console
under tmux, checks each screen as a person sees it. What they share with
the other tests lives beside them: failures.py (a Failure and how screens
are shown), second_run.py (a run under Wine run again), process_state.py
(what /proc says of the program), terminal_modes.py (the modes of MODES).
"""

import fcntl
import os
import pty
import resource
import select
import shlex
import signal
import struct
import subprocess
import termios
import time

from failures import Failure
from screens import CLEAR
from process_state import WAITING_CALLS, is_stopped, sleeps_waiting_for_input
from terminal_modes import MODES, apply_mode
import tavik_process

WAIT = 10.0
QUIET = 0.3   # how long "still waiting, nothing more written" is watched for


class Driver:
    """What every driver offers; see the module's opening."""

    def wait_for(self, text):
        raise NotImplementedError

    def type(self, keys):
        raise NotImplementedError

    def wait_until_reading(self):
        """Until the program has taken what was typed and waits for more."""
        raise NotImplementedError

    def type_keys(self, keys):
        """Types the keys one at a time, each handed over in a read of its own
        where the console is not in line mode."""
        for key in keys:
            self.type(key)
            self.wait_until_reading()

    def expect_waiting(self, seconds=QUIET):
        raise NotImplementedError

    def expect_end(self):
        raise NotImplementedError

    def close(self):
        raise NotImplementedError


class Streamed(Driver):
    """The program in a session of its own, its screens read from one
    descriptor (`source`) as it writes them; `screen` is every byte so far."""

    def __init__(self, process, source):
        self.process = process
        self.source = source
        self.screen = b""
        self.closed = False     # the program has closed its side of the screen

    def screen_text(self, text):
        """The bytes a text makes on this screen."""
        return text.encode("utf-8")

    def check_settings(self):
        """The program left the console's settings as they were."""

    def pump(self, seconds):
        ready, _, _ = select.select([self.source], [], [], seconds)
        if not ready:
            return False
        try:
            data = os.read(self.source, 65536)
        except OSError:  # the program ended and closed its side
            data = b""
        self.closed = not data
        self.screen += data
        return bool(data)

    def wait_for(self, text):
        wanted = self.screen_text(text)
        deadline = time.monotonic() + WAIT
        while wanted not in self.screen:
            if time.monotonic() > deadline:
                raise Failure(f"never saw {text!r}")
            self.pump(0.05)

    def expect_waiting(self, seconds=QUIET):
        """The program is blocked on input and has written nothing more."""
        before = len(self.screen)
        while self.pump(seconds):
            pass
        # Its side closes as it exits, a moment before it can be waited for.
        if self.closed or self.process.poll() is not None:
            raise Failure("the program ended instead of waiting for a key")
        if len(self.screen) != before:
            raise Failure(f"wrote {self.screen[before:]!r} while it should wait")

    def expect_end(self):
        deadline = time.monotonic() + WAIT
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise Failure("the program did not end")
            self.pump(0.05)
        while self.pump(0.05):
            pass
        if self.process.returncode != 0:
            raise Failure(f"exit status {self.process.returncode}")
        self.check_settings()

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        os.close(self.source)


# --- A pseudo-terminal ----------------------------------------------------


class PseudoTerminal(Streamed):
    """The program on a pseudo-terminal of its own. Options: "echo" (the
    terminal echoes what is typed), a name of MODES, "nonblocking"
    (O_NONBLOCK on the terminal's open file), "output_pipe" (standard output
    and error go to a pipe instead), "no_descriptors" (poll fails),
    "flags_later" (the open file's flags may be set while it runs)."""

    def __init__(self, binary, options=frozenset()):
        self.master, slave = pty.openpty()
        self.slave_name = os.ttyname(slave)
        self.echo = "echo" in options
        attributes = termios.tcgetattr(slave)
        if not self.echo:
            attributes[3] &= ~termios.ECHO
        self.translates = True
        self.line_mode = True
        for mode in options & MODES.keys():
            self.translates = apply_mode(attributes, mode)
            self.line_mode = False
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        self.settings = termios.tcgetattr(self.master)
        if "nonblocking" in options:
            # The open file is shared: the program sees O_NONBLOCK on its
            # standard input and output, as after a program that left it so.
            fcntl.fcntl(slave, fcntl.F_SETFL, fcntl.fcntl(slave, fcntl.F_GETFL) | os.O_NONBLOCK)
        # "output_pipe": only standard input is the terminal, so the screens
        # can still be read after the terminal has hung up.
        self.output_piped = "output_pipe" in options
        source, output = (os.pipe() if self.output_piped else (self.master, slave))
        # "no_descriptors": none may be opened or polled (RLIMIT_NOFILE 0), so
        # poll itself fails; only a static build can start so.
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (0, 0))) if "no_descriptors" in options else None
        process = tavik_process.start(binary, stdin=slave, stdout=output, stderr=output,
                                      start_new_session=True, preexec_fn=limit)
        # "flags_later": a descriptor on the program's open file is kept, so
        # that set_nonblocking() changes its flags while the program runs.
        self.shared_file = os.dup(slave) if "flags_later" in options else None
        os.close(slave)
        if output != slave:
            os.close(output)
        super().__init__(process, source)

    def screen_text(self, text):
        """The bytes a text makes on this terminal's screen."""
        if self.translates and not self.output_piped:
            text = text.replace("\n", "\r\n")
        return text.encode("utf-8")

    def check_settings(self):
        """The program left the terminal's settings as they were."""
        if self.master is None:   # hung up: there are none to look at
            return
        if termios.tcgetattr(self.master) != self.settings:
            raise Failure(f"the terminal's settings changed: {termios.tcgetattr(self.master)} "
                          f"instead of {self.settings}")

    def switch_mode(self, mode):
        """Sets the terminal to a mode of MODES, or back to "line" mode, while
        the program runs, as another process would (`stty -F`, a shell's job
        control); the settings the program must leave are these from now on."""
        attributes = termios.tcgetattr(self.master)
        apply_mode(attributes, mode)
        termios.tcsetattr(self.master, termios.TCSANOW, attributes)
        self.settings = termios.tcgetattr(self.master)
        self.line_mode = mode == "line"

    def set_nonblocking(self):
        """Sets O_NONBLOCK on the program's open file while it runs, as
        another program sharing the terminal may; needs "flags_later"."""
        flags = fcntl.fcntl(self.shared_file, fcntl.F_GETFL)
        fcntl.fcntl(self.shared_file, fcntl.F_SETFL, flags | os.O_NONBLOCK)

    def set_blocking(self):
        """Clears O_NONBLOCK on the program's open file while it runs; needs
        "flags_later"."""
        flags = fcntl.fcntl(self.shared_file, fcntl.F_GETFL)
        fcntl.fcntl(self.shared_file, fcntl.F_SETFL, flags & ~os.O_NONBLOCK)

    def stop_and_continue(self, meanwhile):
        """Stops the program (SIGSTOP, as Ctrl-Z stops a job), runs
        `meanwhile` once it is stopped, then continues it (SIGCONT, as fg
        does)."""
        os.kill(self.process.pid, signal.SIGSTOP)
        deadline = time.monotonic() + WAIT
        while not is_stopped(self.process.pid):
            if time.monotonic() > deadline:
                raise Failure("the program never stopped")
            time.sleep(0.005)
        meanwhile()
        os.kill(self.process.pid, signal.SIGCONT)

    def hang_up(self):
        """Closes the terminal's master side; needs "output_pipe", so that the
        screens can still be read."""
        assert self.output_piped
        self.check_settings()
        os.close(self.master)
        self.master = None

    def type(self, keys):
        """Types the keys; with echo on, waits until the terminal has echoed them."""
        before = len(self.screen)
        os.write(self.master, keys.encode("utf-8"))
        if self.echo:
            echoed = keys.replace("\r", "\r\n").encode("utf-8")
            deadline = time.monotonic() + WAIT
            while self.screen.find(echoed, before) < 0:
                if time.monotonic() > deadline:
                    raise Failure(f"the terminal never echoed {keys!r}")
                self.pump(0.05)

    def bytes_read(self):
        """How many bytes the program has read so far (rchar)."""
        with open(f"/proc/{self.process.pid}/io") as f:
            return int(next(line for line in f if line.startswith("rchar:")).split()[1])

    def type_keys(self, keys):
        """Types the keys one at a time. Out of line mode each key is handed
        over in a read of its own: the program has read it (a typed byte
        reaches the terminal's reader a moment after the write, so what is
        unread there cannot tell alone) and waits again before the next."""
        for key in keys:
            before = self.bytes_read()
            self.type(key)
            deadline = time.monotonic() + WAIT
            while not self.line_mode and self.bytes_read() == before:
                if time.monotonic() > deadline:
                    raise Failure(f"the program never read the key {key!r}")
                self.pump(0.005)
            self.wait_until_reading()

    def unread(self):
        """How many typed bytes the program could read and has not."""
        fd = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
        finally:
            os.close(fd)

    def sleeps_waiting_for_input(self):
        return sleeps_waiting_for_input(self.process.pid)

    def wait_until_reading(self):
        """Until the program has taken every key typed and sleeps waiting for
        the next, with what it wrote before read off the screen. Where the
        processor's system calls are not known here: until it has written
        nothing for a while."""
        if WAITING_CALLS is None:
            while self.pump(QUIET):
                pass
            return
        deadline = time.monotonic() + WAIT
        while self.unread() or not self.sleeps_waiting_for_input():
            if time.monotonic() > deadline:
                raise Failure("the program never went back to waiting for a key")
            self.pump(0.005)
        while self.pump(0):
            pass

    def close(self):
        super().close()
        if self.master is not None and self.master != self.source:
            os.close(self.master)
        if self.shared_file is not None:
            os.close(self.shared_file)


# --- A pipe ---------------------------------------------------------------

class Pipe(Streamed):
    """The program with standard input and output pipes held open: the keys
    of a scenario arrive as a script would pipe them, Enter as a line feed."""

    def __init__(self, binary):
        read_end, self.keys = os.pipe()
        source, write_end = os.pipe()
        process = tavik_process.start(binary, stdin=read_end, stdout=write_end, stderr=write_end,
                                      start_new_session=True)
        os.close(read_end)
        os.close(write_end)
        super().__init__(process, source)

    def type(self, keys):
        os.write(self.keys, keys.replace("\r", "\n").encode("utf-8"))

    def wait_until_reading(self):
        while self.pump(QUIET):
            pass

    def close(self):
        os.close(self.keys)
        super().close()


# --- Wine's console in tmux --------------------------------------

class WineConsole(Driver):
    """One run of the Windows build in a tmux window of its own, whose console
    is Wine's. It checks what a person sees: each screen's lines, and the
    screen before a clearing gone."""

    WAIT = 30.0
    QUIET = 1.0
    KEY_PAUSE = 0.2   # between keys typed one at a time

    def __init__(self, tmux, command, name, scratch):
        self.tmux = tmux
        self.target = name
        self.status_file = os.path.join(scratch, name + ".status")
        shell = f"{command}; echo $? > {shlex.quote(self.status_file)}; sleep 3600"
        tmux("new-window", "-d", "-n", name, shell)
        self.since_clearing = ""   # what the program has shown since its last clearing

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", self.target, capture=True)

    def lines(self):
        return [line.rstrip() for line in self.screen().split("\n")]

    def shows(self, text, starts_screen):
        """Every line of the text on the screen: a whole line where the text
        has one; the start of one for its last part (a prompt, which the
        console's echo may follow), and, unless the text starts a screen,
        part of one for its first (it may follow a prompt or the echo)."""
        lines = self.lines()
        parts = text.split("\n")
        first, last = parts[0].rstrip(), parts[-1].rstrip()
        whole = parts[:-1] if starts_screen else parts[1:-1]
        return (all(line.rstrip() in lines for line in whole if line.strip())
                and (starts_screen or any(first in shown for shown in lines))
                and any(shown.startswith(last) for shown in lines))

    def wait_for(self, text):
        starts_screen = CLEAR in text
        if starts_screen:
            before, _, text = text.rpartition(CLEAR)
            gone = self.since_clearing + before.replace(CLEAR, "")
            self.since_clearing = text
        else:
            gone = ""
            self.since_clearing += text
        deadline = time.monotonic() + self.WAIT
        while not self.shows(text, starts_screen):
            if time.monotonic() > deadline:
                raise Failure(f"never saw {text!r}")
            time.sleep(0.1)
        # The screen before the clearing: none of its lines that the new one
        # does not have may still be there.
        kept = {line.rstrip() for line in text.split("\n")}
        lines = self.lines()
        for line in gone.split("\n"):
            line = line.rstrip()
            if line and line not in kept and line in lines:
                raise Failure(f"{line!r} is still on the screen: it was not cleared")

    def type(self, keys):
        for part in keys.replace("\r", "\n\r\n").split("\n"):
            if part == "\r":
                self.tmux("send-keys", "-t", self.target, "Enter")
            elif part:
                self.tmux("send-keys", "-t", self.target, "-l", part)

    def type_keys(self, keys):
        for key in keys:
            self.type(key)
            time.sleep(self.KEY_PAUSE)

    def status(self):
        try:
            with open(self.status_file) as f:
                return int(f.read().strip() or "-1")
        except FileNotFoundError:
            return None

    def expect_waiting(self, seconds=None):  # the console's window is always QUIET
        time.sleep(self.QUIET)
        if self.status() is not None:
            raise Failure(f"ended with status {self.status()} instead of waiting for a key")

    def expect_end(self):
        deadline = time.monotonic() + self.WAIT
        while self.status() is None:
            if time.monotonic() > deadline:
                raise Failure("the program did not end")
            time.sleep(0.1)
        if self.status() != 0:
            raise Failure(f"exit status {self.status()}")

    def close(self):
        self.tmux("kill-window", "-t", self.target, check=False)
