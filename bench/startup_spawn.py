#!/usr/bin/env python3
"""Times whole scripted runs (banner, 1, 4, 17, 5, Enter) of each program
named, interleaved round by round, each started with posix_spawn and its
standard input the keys, its output thrown away: less noise than a shell in
between. Prints the median and the mean of the middle half for each.

  bench/startup_spawn.py [--rounds N] PROGRAM...   (e.g. build/tavik /bin/true)
"""

import argparse
import os
import tempfile
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--rounds", type=int, default=3000)
    args = parser.parse_args()
    programs = [os.path.abspath(p) if os.sep in p else p for p in args.programs]
    times = {p: [] for p in programs}
    with tempfile.NamedTemporaryFile() as keys:
        keys.write(b"\n1\n4\n17\n5\n\n")
        keys.flush()
        devnull = os.open(os.devnull, os.O_WRONLY)
        for _ in range(args.rounds):
            for program in programs:
                fd = os.open(keys.name, os.O_RDONLY)
                start = time.perf_counter()
                pid = os.posix_spawn(program, [program], os.environ,
                                     file_actions=[(os.POSIX_SPAWN_DUP2, fd, 0), (os.POSIX_SPAWN_DUP2, devnull, 1)])
                os.waitpid(pid, 0)
                times[program].append(time.perf_counter() - start)
                os.close(fd)
    for program in programs:
        ordered = sorted(times[program])
        n = len(ordered)
        middle = ordered[n // 4: 3 * n // 4]
        print(f"{program}: median {ordered[n // 2] * 1e6:.0f} us, "
              f"mean of the middle half {sum(middle) / len(middle) * 1e6:.0f} us")


if __name__ == "__main__":
    main()
