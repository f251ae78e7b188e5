#!/usr/bin/env python3
"""The OpenGL objects' ACE tables stop the build on every fault they can hold: each case is
a small table that make_object_tables.py must refuse with its message."""
import os
import re
import subprocess
import sys
import tempfile

GENERATOR = sys.argv[1]
ROW = 'action 0 - - SetX "Set X to %0" Integer "X..."\n'
CASES = [
    ('gap in the numbers', 'titles action 5501\n' + ROW + 'action 2 - - SetY "Set Y"\n',
     r'action 2: numbers run from 0 without gaps, expected 1'),
    ('number given twice', 'titles action 5501\n' + ROW + 'action 0 - - SetY "Set Y"\n',
     r'action 0: numbers run from 0 without gaps, expected 1'),
    ('name given twice', 'titles action 5501\n' + ROW + 'expression 0 Integer - SetX "X("\n',
     r'SetX names action 0 already'),
    ('unknown parameter type', 'titles action 5501\naction 0 - - SetX "Set X" Number "X..."\n',
     r'parameter 0: expected one of'),
    ('unknown result type', 'expression 0 Double - X "X("\n', r'an expression returns one of'),
    ('unknown directive', 'titles action 5501\nstrings 5000\n' + ROW, r'expected a row or'),
    ('titles without a numbering', ROW, r'no titles directive numbers the action parameter titles'),
    ('title missing from its list', 'titles action 5100 "Y..."\n' + ROW,
     r"'X\.\.\.' is not listed in the action titles"),
    ('listed title no ACE takes', 'titles action 5100 "X..." "Y..."\n' + ROW,
     r"listed titles no action takes: \['Y\.\.\.'\]"),
    ('title on an ACE text id', 'titles action 5000\n' + ROW, r'string 5000 is'),
    ('triggered condition with a routine', 'condition 0 - yes OnLoad=Load "%o: On load"\n',
     r'a triggered condition answers with AlwaysTrue'),
    ('AceInfo for a parameter without a code', 'titles after-text\nace-infos\n'
     'action 0 - - Pick "Pick %0" Choice ""\n', r'action 0: a parameter of type Choice has no AceInfo code'),
    ('menu that leaves an ACE out', 'titles action 5501\nmenus 20000 20001 20002\n' + ROW
     + 'action 1 - - SetY "Set Y"\n', r'ActionMenu offers no item for actions \[1\]'),
]
MENUS = 'ActionMenu\n  0 "Set X"\nConditionMenu\nExpressionMenu\n'

failed = 0
for name, table, expect in CASES:
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, 'aces.tbl')
        with open(path, 'w') as f:
            f.write(table)
        with open(os.path.join(folder, 'menus.tbl'), 'w') as f:
            f.write(MENUS)
        r = subprocess.run([sys.executable, GENERATOR, path, 'Object', os.path.join(folder, 'gen')],
                           capture_output=True, text=True)
        made = os.path.isdir(os.path.join(folder, 'gen'))
    ok = r.returncode == 1 and re.search(expect, r.stderr) and not made
    print(f"{'ok' if ok else 'FAILED'}: {name}" + ('' if ok else f' (exit {r.returncode}: {r.stderr.strip()})'))
    failed += not ok
print(f'{len(CASES) - failed} passed, {failed} failed')
sys.exit(1 if failed else 0)
