#!/usr/bin/env python3
"""Makes the two saved states scripts/chord_cost.sh measures, from the Init
preset's state as lumivane_headless --save-state writes it: a chain of one Chord
module with its defaults (every module replaced by a Chord module element with no
settings, which the headless host then plays and saves whole), and MIDI through
(no destination: the plug-in passes the host's MIDI on).

    python3 scripts/make-chord-cost-states.py INIT.state CHORD-EDIT.state THRU.state
"""
import re
import struct
import sys

XML_MARK = 0x21324356  # the framework's mark of a state saved as XML
CHORD_TYPE = 9


def read_state(path):
    data = open(path, 'rb').read()
    mark, length = struct.unpack('<II', data[:8])
    if mark != XML_MARK:
        sys.exit(f'{path} is not a saved state')
    return data[8:8 + length].rstrip(b'\0').decode('utf-8')


def write_state(path, text):
    body = text.encode('utf-8') + b'\0'
    open(path, 'wb').write(struct.pack('<II', XML_MARK, len(body)) + body)


def replace_once(text, pattern, replacement, what):
    result, count = re.subn(pattern, replacement, text, flags=re.S)
    if count == 0:
        sys.exit(f'the Init state holds no {what}')
    return result


init, chord_path, thru_path = sys.argv[1:4]
text = read_state(init)

modules = re.compile(r'<MODULE\b.*?</MODULE>|<MODULE\b[^>]*/>', re.S)
first = modules.search(text)
if first is None:
    sys.exit('the Init state holds no module')
chain = f'<MODULE id="saveStateModuleType" index="0" value="{CHORD_TYPE}"/>'
write_state(chord_path, text[:first.start()] + chain + modules.sub('', text[first.start():]))

destination = r'(<GLOBAL id="saveStateCurrentDestination" value=")\d+("/>)'
write_state(thru_path, replace_once(modules.sub('', text), destination, r'\g<1>0\g<2>', 'destination'))
