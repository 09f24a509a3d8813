#!/usr/bin/env bash
# The snapshot tool says why it cannot make its folder or write a picture: a file
# or a link to nothing where the folder goes, a folder where a picture goes, a
# pipe whose reader has gone. A run that meets its picture's failure is stopped
# once it has said so: the other pictures are not what is looked at here.
#
#   check_snapshot_messages.sh LUMIVANE_SNAPSHOT
set -euo pipefail

tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

touch plain
ln -s missing nowhere
mkdir -p folder-in-the-way/gallery.png pipe-gone

python3 - "$tool" "$work" <<'PY'
import os, subprocess, sys

tool, work = sys.argv[1], sys.argv[2]
env = dict(os.environ, DISPLAY=':4999')

# A pipe's writing end, handed to the tool under the same number, its reading end
# closed: the reader has gone before the first byte.
reading, writing = os.pipe()
os.close(reading)
os.symlink(f'/proc/self/fd/{writing}', f'{work}/pipe-gone/gallery.png')

cases = [
    ('plain', 'cannot make the folder {w}/plain: it is a file, not a folder'),
    ('nowhere', 'cannot make the folder {w}/nowhere: it is a symbolic link to something that does not exist'),
    ('nowhere/below', 'cannot make the folder {w}/nowhere/below: a part of its path is a symbolic link to something that does not exist'),
    ('folder-in-the-way', 'cannot write {w}/folder-in-the-way/gallery.png: it is a folder'),
    ('pipe-gone', 'cannot write {w}/pipe-gone/gallery.png: the program reading it stopped reading'),
]

failures = 0
for out, expected in cases:
    expected = expected.format(w=work)
    printed = open(f'{work}/printed', 'w')
    tool_run = subprocess.Popen([tool, '--out', out], cwd=work, env=env, pass_fds=(writing,),
                                stdout=printed, stderr=subprocess.PIPE, text=True)
    said = []
    # Read until the line looked for, or the end: the tool goes on with the
    # other pictures after one it cannot write.
    for line in tool_run.stderr:
        said.append(line.rstrip('\n'))
        if said[-1] == expected:
            break
    tool_run.kill()
    tool_run.wait()
    printed.close()

    if expected in said:
        print('ok  ', expected)
    else:
        print('FAIL', out, 'expected:', expected, 'said:', said[:5])
        failures += 1

sys.exit(1 if failures else 0)
PY
