#!/usr/bin/env python3
"""Keeps the transport scoreboard's table (scores.txt beside this file).

  update.py run BUILD [--accept-worse]
      plays every cell with BUILD's tests/lumivane_scoreboard_tests, a process a
      host (LUMIVANE_JOBS at once), and writes the cells that scored better into
      the table. A cell that scored worse is named and left as it stands, and the
      command fails; with --accept-worse it is written too, for a trade-off that
      the row's text then explains.
  update.py best TABLE...
      writes, cell by cell, the best row of the tables given (the scores of
      several builds, as `run` left them in its folder) into the table: the row
      whose faults weigh least, a note left sounding most, then a wrong pitch or
      a due note never played, then a note cut short or struck twice (as much as
      a beat 100 samples late), then the onsets, then the tempo.
"""
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "scores.txt")
ONSET_TOLERANCE = 1.0


def read(path):
    """The header lines and the rows of a table, in order: {cell: (figures, why)}."""
    header, rows = [], {}
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                if not rows:
                    header.append(line)
                continue
            fields = line.split(None, 11)
            key = tuple(fields[:4])
            figures = [float(fields[4])] + [int(v) for v in fields[5:11]]
            rows[key] = (figures, fields[11].strip() if len(fields) > 11 else "")
    return header, rows


def worse(new, row):
    return (new[0] > row[0] + ONSET_TOLERANCE or any(n > r for n, r in zip(new[1:6], row[1:6]))
            or new[6] > row[6] + 2 + row[6] // 100)


def cost(figures):
    onset, wrong, missed, short, twice, hung, tempo = figures
    return 1000 * hung + 100 * (wrong + missed) + 10 * (short + twice) + onset / 10 + tempo / 1000


def fmt(key, figures, why):
    host, scenario, latency, block = key
    line = "%-20s %-17s %3d %4d %7.1f %5d %6d %5d %5d %4d %6d" % (
        host, scenario, int(latency), int(block), figures[0], *figures[1:])
    return line + ("  " + why if why else "")


def write(header, rows):
    with open(TABLE, "w") as f:
        f.writelines(header)
        for key, (figures, why) in rows.items():
            f.write(fmt(key, figures, why) + "\n")


def play(build):
    """Every cell's scores, in the hosts' order; and the folder they were written to."""
    binary = os.path.join(build, "tests", "lumivane_scoreboard_tests")
    listed = subprocess.run([binary, "--gtest_list_tests"], capture_output=True, text=True, check=True).stdout
    names, suite = [], ""
    for line in listed.splitlines():
        if not line.startswith(" "):
            suite = line.strip()
        elif suite.startswith("Hosts/TransportScoreboardTest"):
            names.append(suite + line.split()[0])
    out = tempfile.mkdtemp(prefix="scoreboard-")
    env = dict(os.environ, LUMIVANE_SCOREBOARD_OUT=out, DISPLAY=":4999")

    def one(name):
        subprocess.run([binary, "--gtest_filter=" + name], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    with ThreadPoolExecutor(max_workers=int(os.environ.get("LUMIVANE_JOBS", os.cpu_count()))) as pool:
        list(pool.map(one, names))

    # Each host's file is named for the host; its test, for the host with every
    # character but letters and digits an underscore.
    files = {"".join(c if c.isalnum() else "_" for c in name[:-4]): name for name in os.listdir(out)}
    header, rows = [], {}
    for name in names:
        path = os.path.join(out, files.get(name.rsplit("/", 1)[1], "-"))
        host_header, host_rows = read(path) if os.path.exists(path) else ([], {})
        header = header or host_header
        rows.update(host_rows)
    print("scores of this run: " + out)
    return header, rows


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("run", "best"):
        print(__doc__)
        return 2

    header, table = read(TABLE) if os.path.exists(TABLE) and os.path.getsize(TABLE) > 0 else ([], {})

    if sys.argv[1] == "best":
        merged = {}
        for path in sys.argv[2:]:
            path_header, rows = read(path)
            header = header or path_header
            for key, (figures, why) in rows.items():
                if key in merged and cost(merged[key][0]) <= cost(figures):
                    continue
                merged[key] = (figures, table.get(key, ([], why))[1])
        write(header, merged)
        return 0

    run_header, scored = play(sys.argv[2])
    header = header or run_header
    status = 0
    merged = {}
    for key, (figures, _) in scored.items():
        row = table.get(key)
        if row is None:
            print("new:    " + fmt(key, figures, ""))
            merged[key] = (figures, "")
        elif worse(figures, row[0]):
            print("row:    " + fmt(key, *row) + "\nworse:  " + fmt(key, figures, ""))
            merged[key] = (figures, row[1]) if "--accept-worse" in sys.argv else row
            status = 0 if "--accept-worse" in sys.argv else 1
        else:
            # Each figure only ever comes down: one within its tolerance of the row
            # leaves the row's.
            least = [min(n, r) for n, r in zip(figures, row[0])]
            if least != row[0]:
                print("row:    " + fmt(key, *row) + "\nbetter: " + fmt(key, least, ""))
            merged[key] = (least, row[1])
    write(header, merged)
    return status


if __name__ == "__main__":
    sys.exit(main())
