"""Prints test results, one line each with the problems under a failure,
and a closing 'N passed, N failed' line; returns the exit status."""


def report(results):
    """results: a list of (name, problems), problems a list of strings."""
    failed = 0
    for number, (name, problems) in enumerate(results, 1):
        if problems:
            failed += 1
            print(f"FAIL {number:03d} {name}")
            for problem in problems:
                print("  " + problem)
        else:
            print(f"ok   {number:03d} {name}")
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0
