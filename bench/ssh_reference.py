#!/usr/bin/env python3
"""Runs a reference client (OpenSSH's ssh -tt) and reads its output as the program reads a
session: on a thread that does nothing else, 1 MiB at a time, through a pipe made as large
as the system allows, so a busy machine slows the reference no more than the program.
Prints one JSON line: bytes, first byte to last (ms), wall time (ms), the child's own CPU (s)
and its exit status.

  python3 bench/ssh_reference.py ssh -tt ... 'command'
"""
import fcntl
import json
import os
import subprocess
import sys
import time

F_SETPIPE_SZ = 1031


def pipe_max_size() -> int:
    try:
        with open("/proc/sys/fs/pipe-max-size") as limit:
            return int(limit.read())
    except OSError:
        return 1 << 20


def main() -> int:
    read_end, write_end = os.pipe()
    try:
        fcntl.fcntl(read_end, F_SETPIPE_SZ, pipe_max_size())
    except OSError:
        pass
    started = time.monotonic_ns()
    # stdin stays an open pipe nobody writes, as a terminal the user does not type into.
    child = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=write_end, stderr=subprocess.DEVNULL)
    os.close(write_end)
    first = last = None
    total = 0
    while True:
        chunk = os.read(read_end, 1 << 20)
        if not chunk:
            break
        last = time.monotonic_ns()
        if first is None:
            first = last
        total += len(chunk)
    child.stdin.close()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic_ns() - started
    print(json.dumps({
        "bytes": total,
        "firstToLastMs": 0 if first is None else (last - first) / 1e6,
        "wallMs": wall / 1e6,
        "cpu": usage.ru_utime + usage.ru_stime,
        "status": os.waitstatus_to_exitcode(status),
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main())
