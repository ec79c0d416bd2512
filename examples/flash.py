#!/usr/bin/python3
"""Flashes a device with the tarnock module and shows the run as it goes.

    python3 flash.py /dev/ttyUSB0 FLASH.DAT

Exits with the flash's code: 0 success, else tarnock-cli's exit status. Ctrl-C cancels the
run; the port is released first.
"""
import sys

import tarnock


def show(event: tarnock.Event) -> None:
    if event.kind == "status":
        left = f"  ({event.left_s} s left)" if event.left_s is not None else ""
        print(f"{event.percent:3d}%  {event.text}{left}")
    elif event.kind == "message":
        print("\n".join(event.lines + ["  " + line for line in event.detail]))


def main() -> int:
    if len(sys.argv) not in (2, 3):
        print(f"usage: {sys.argv[0]} PORT [FLASH-FILE]", file=sys.stderr)
        return tarnock.USAGE_ERROR
    try:
        outcome = tarnock.flash(sys.argv[1], *sys.argv[2:], on_event=show)
    except tarnock.FileRefused as refused:
        print(refused, file=sys.stderr)
        return refused.outcome.code
    except KeyboardInterrupt:
        return tarnock.INTERRUPTED
    print(f"code {outcome.code}: {outcome.code_text}")
    return outcome.code


if __name__ == "__main__":
    sys.exit(main())
