"""Reading of the ACE tables (aces.tbl) and menu tables (menus.tbl) that the objects'
descriptions, routine tables and resources are generated from.

An ACE table has one row per ACE, in number order within its kind, every number present:
  kind  number  result  triggered  handler  "title"  [type "parameter title"]...
Lines whose first word is not a kind are directives of the table's generator. Every check
failure raises TableError with the table's file and line.
"""
import re

KINDS = ('action', 'condition', 'expression')
MENUS = {'ActionMenu': 'action', 'ConditionMenu': 'condition', 'ExpressionMenu': 'expression'}
TOKEN = re.compile(r'"([^"]*)"|([^\s"]\S*)')


class TableError(Exception):
    pass


def fail(where, message):
    raise TableError(f'{where}: {message}')


def tokens(line, where):
    out = []
    for m in TOKEN.finditer(line.strip()):
        if m.group(1) is not None:
            out.append(('text', m.group(1)))
        elif '"' in m.group(2):
            fail(where, 'a text runs from one double quote to the next')
        else:
            out.append(('word', m.group(2)))
    return out


def check_text(text, where):
    # The description's reader works in place and knows no escapes but a backslash pair;
    # texts stay plain so that nothing in them can end a string, a container or a line.
    for bad in ('"', '\\', '[', ']', '{', '}', '//', '/*'):
        if bad in text:
            fail(where, f'text {text!r} holds {bad!r}')
    if any(ord(c) < 32 or ord(c) > 126 for c in text):
        fail(where, f'text {text!r} holds a character outside printable ASCII')


def source_lines(path):
    with open(path, encoding='ascii') as f:
        for number, line in enumerate(f, 1):
            if line.strip() and not line.lstrip().startswith('#'):
                yield f'{path}:{number}', line


def read_rows(path, parameter_types, result_types, directive=None):
    """The rows of an ACE table by kind. directive(where, tokens) takes the lines whose
    first word is not a kind; without it such a line is an error."""
    rows = {k: [] for k in KINDS}
    for where, line in source_lines(path):
        t = tokens(line, where)
        if directive and t and t[0][0] == 'word' and t[0][1] not in KINDS:
            directive(where, t)
            continue
        if len(t) < 6 or any(kind != 'word' for kind, _ in t[:5]) or t[5][0] != 'text':
            fail(where, 'expected: kind number result triggered handler "title" ...')
        kind, number, result, triggered, handler = (v for _, v in t[:5])
        title = t[5][1]
        if kind not in KINDS:
            fail(where, f'unknown kind {kind!r}')
        if not number.isdigit() or int(number) != len(rows[kind]):
            fail(where, f'{kind} {number}: numbers run from 0 without gaps, expected {len(rows[kind])}')
        params = []
        rest = t[6:]
        if len(rest) % 2:
            fail(where, 'parameters come as pairs: type "title"')
        for i in range(0, len(rest), 2):
            (tk, ptype), (ttk, ptitle) = rest[i], rest[i + 1]
            if tk != 'word' or ptype not in parameter_types or ttk != 'text':
                fail(where, f'parameter {i // 2}: expected one of {sorted(parameter_types)} and a quoted title')
            check_text(ptitle, where)
            params.append((ptype, ptitle))
        check_text(title, where)
        if kind == 'expression':
            if result not in result_types:
                fail(where, f'an expression returns one of {sorted(result_types)}')
        elif result != '-':
            fail(where, 'only expressions have a result')
        if kind == 'condition':
            if triggered not in ('yes', 'no'):
                fail(where, 'a condition is triggered: yes or no')
        elif triggered != '-':
            fail(where, 'only conditions are triggered')
        rows[kind].append({'where': where, 'kind': kind, 'number': len(rows[kind]), 'title': title,
                           'params': params, 'result': result, 'triggered': triggered == 'yes',
                           'handler': handler})
    return rows


def read_menus(path, rows, menus=MENUS):
    """The menus of a menu table: per menu name a list of entries, each 'Separator',
    (number, label) or a popup [title, entries...]. Every ACE with a handler is offered."""
    out = {}
    stack = []  # (indent, entry list, kind)
    for where, line in source_lines(path):
        indent = len(line) - len(line.lstrip(' '))
        t = tokens(line, where)
        if indent == 0:
            if len(t) != 1 or t[0][1] not in menus or t[0][1] in out:
                fail(where, f'expected one of {sorted(menus)} once each')
            out[t[0][1]] = []
            stack = [(0, out[t[0][1]], menus[t[0][1]])]
            continue
        if not stack:
            fail(where, 'an entry outside a menu')
        while stack and indent <= stack[-1][0]:
            stack.pop()
        if not stack or indent != stack[-1][0] + 2:
            fail(where, 'entries are indented two blanks below their menu or popup')
        entries, kind = stack[-1][1], stack[-1][2]
        if t == [('word', 'separator')]:
            if len(stack) > 1 and not entries:
                # The reader takes a popup whose first entry is a text as a named popup.
                fail(where, 'a popup cannot begin with a separator')
            entries.append('Separator')
        elif len(t) == 2 and t[0] == ('word', 'popup') and t[1][0] == 'text':
            check_text(t[1][1], where)
            popup = [t[1][1]]
            entries.append(popup)
            stack.append((indent, popup, kind))
        elif len(t) == 2 and t[0][0] == 'word' and t[0][1].isdigit() and t[1][0] == 'text':
            number = int(t[0][1])
            if number >= len(rows[kind]):
                fail(where, f'{kind} {number} does not exist')
            if rows[kind][number]['handler'] is None:
                fail(where, f'{kind} {number} is a placeholder')
            check_text(t[1][1], where)
            entries.append((number, t[1][1]))
        else:
            fail(where, 'expected: separator, popup "title" or number "label"')
    for name, kind in menus.items():
        if name not in out:
            fail(path, f'{name} is missing')
        offered = set()

        def walk(entries):
            for e in entries:
                if isinstance(e, tuple):
                    offered.add(e[0])
                elif isinstance(e, list):
                    walk(e[1:])
        walk(out[name])
        missing = [r['number'] for r in rows[kind] if r['handler'] and r['number'] not in offered]
        if missing:
            fail(path, f'{name} offers no item for {kind}s {missing}')
    return out


def write(path, text):
    with open(path, 'w', encoding='ascii', newline='\n') as f:
        f.write(text)
