"""How every scripted test starts tavik, or a probe built beside it: under
the build's emulator where it has one (qemu, Wine: settings.emulator), after
a measuring program where one is given (GNU time), never through a shell.

    command(program, emulator="", before=())   the argument list
    start(program, emulator="", before=(), **popen)   running: subprocess.Popen
    run(program, emulator="", before=(), **run)       finished: subprocess.run
"""

import shlex
import subprocess


def command(program, emulator="", before=()):
    return [*before, *shlex.split(emulator), program]


def start(program, emulator="", before=(), **popen):
    return subprocess.Popen(command(program, emulator, before), **popen)


def run(program, emulator="", before=(), **options):
    return subprocess.run(command(program, emulator, before), **options)
