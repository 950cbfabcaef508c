#!/usr/bin/env python3
"""What `load` costs beyond its pauses, against smsim and against the floor.

For each count n of key lines, alternating runs of `load` and of load_floor
(bench/load_floor.c: the same frames, the same pauses, nothing else), each
against a freshly started smsim on a Unix socket. Reported per n: the median
wall time of each beyond the (n + 1) x 30 ms of pauses, and the median of
the pairwise differences, which is what `load` itself adds.

Both contenders must leave the same journal in smsim (the same commands, in
the same order) and exit 0; otherwise the run stops with exit status 3.

  python3 bench/load_pace.py --bin build/release/bin [--n 0,10,50] [--pairs 7]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HEADER = bytes([0xED, 0xF1, 0x2B, 0x00, 0xFE, 0xED])
SLOT = "VK03"
PAUSE_MS = 30.0


def crc16_arc(data: bytes) -> int:
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(text: str) -> bytes:
    line = text.encode() + b"%04X\r" % crc16_arc(text.encode())
    body = HEADER + line
    return len(body).to_bytes(2, "big") + body


def key_file(n: int) -> list[str]:
    lines = [f"SLT{SLOT};KSLKMC-0003"]
    for i in range(n):
        lines.append(f"KID{i + 10};SGC{123456 + i};KTC2;KRN3;KEN255;DKG04;"
                     "BDT20140101T000000Z")
    return lines


def frames_for(lines: list[str]) -> bytes:
    # What load sends for these lines against a module that names the slot
    # SLOT: the reservation, one load per key, the finish.
    out = [frame(f"SM?KRP{lines[0]}~")]
    out += [frame(f"SM?KLP{SLOT}~P{line}~") for line in lines[1:]]
    out.append(frame(f"SM?KFP{SLOT}~"))
    return b"".join(out)


class Module:
    """One smsim on a fresh socket and journal, for one run."""

    def __init__(self, smsim: str, work: str):
        self.sock = os.path.join(work, "sm.sock")
        self.journal = os.path.join(work, "journal")
        for path in (self.sock, self.journal):
            if os.path.exists(path):
                os.unlink(path)
        self.log = open(os.path.join(work, "smsim.log"), "w+")
        self.proc = subprocess.Popen(
            [smsim, "--unix", self.sock, "--journal", self.journal],
            stdout=subprocess.DEVNULL, stderr=self.log)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            self.log.seek(0)
            if " ready: " in self.log.read():
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.01)
        self.stop()
        sys.exit("smsim did not start")

    def stop(self) -> str:
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        try:
            with open(self.journal) as f:
                return f.read()
        except FileNotFoundError:
            return ""


def commands(journal: str) -> list[str]:
    # A journal line starts with the arrival time; the rest (listener, the
    # reply's status, the command) must match.
    return [line.split(" ", 1)[-1] for line in journal.splitlines()]


def timed(argv: list[str], cwd: str) -> tuple[float, int, str]:
    start = time.perf_counter()
    done = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=600)
    elapsed = (time.perf_counter() - start) * 1000
    return elapsed, done.returncode, done.stderr.decode(errors="replace")


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", required=True,
                    help="directory with load and smsim")
    ap.add_argument("--n", default="0,10,50", help="key line counts")
    ap.add_argument("--pairs", type=int, default=7)
    args = ap.parse_args()
    load = os.path.abspath(os.path.join(args.bin, "load"))
    smsim = os.path.abspath(os.path.join(args.bin, "smsim"))
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp(prefix="load-pace-")
    try:
        floor = os.path.join(work, "load_floor")
        cc = os.environ.get("CC", "cc")
        src = os.path.join(here, "load_floor.c")
        if subprocess.run([cc, "-O2", "-static", "-o", floor, src]).returncode:
            subprocess.run([cc, "-O2", "-o", floor, src], check=True)
        os.makedirs(os.path.join(work, "etc"))
        with open(os.path.join(work, "etc", "tally.toml"), "w") as f:
            f.write(f'device = "{os.path.join(work, "sm.sock")}"\n')
        summary = []
        for n in (int(x) for x in args.n.split(",")):
            lines = key_file(n)
            keys = os.path.join(work, f"keys{n}.txt")
            with open(keys, "w") as f:
                f.write("\n".join(lines) + "\n")
            frames = os.path.join(work, f"frames{n}.bin")
            with open(frames, "wb") as f:
                f.write(frames_for(lines))
            sock = os.path.join(work, "sm.sock")
            runs = {"load": [load, keys], "floor": [floor, sock, frames]}
            over = {"load": [], "floor": []}
            for pair in range(args.pairs + 1):  # the first pair warms up
                journals = {}
                for name, argv in runs.items():
                    module = Module(smsim, work)
                    try:
                        ms, rc, err = timed(argv, work)
                    finally:
                        journals[name] = commands(module.stop())
                    if rc != 0:
                        print(f"{name} n={n}: exit status {rc}: {err}")
                        return 3
                    if pair > 0:
                        over[name].append(ms - (n + 1) * PAUSE_MS)
                if journals["load"] != journals["floor"]:
                    print(f"n={n}: load and the floor sent different commands")
                    return 3
                if len(journals["load"]) != n + 2:
                    print(f"n={n}: {len(journals['load'])} commands, "
                          f"expected {n + 2}")
                    return 3
            diff = statistics.median(
                a - b for a, b in zip(over["load"], over["floor"]))
            print(f"n={n:<4} beyond {(n + 1) * PAUSE_MS:.0f} ms of pauses: "
                  f"load +{statistics.median(over['load']):.2f} ms, "
                  f"floor +{statistics.median(over['floor']):.2f} ms, "
                  f"load - floor {diff:+.2f} ms")
            summary.append(f"n={n} {diff:+.2f}")
        print("load - floor (ms): " + " ".join(summary))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
