#!/usr/bin/env python3
"""Builds what an OpenGL object's ACE table (<folder>/aces.tbl) gives the module.

make_object_tables.py <aces.tbl> <Object> <out-dir>
  <out-dir>/<object>_aces.h          the ACE numbers by name and the counts, namespace <object>_ace
  <out-dir>/<object>_routines.inc    the three routine tables, included by <folder>/aces.cpp
  <out-dir>/<object>_strings.rc      the ACE texts and parameter titles as string resources
  <out-dir>/<object>_ace_infos.inc   with the directive ace-infos: the editor's AceInfo words
  <out-dir>/<object>_menus.rc        with the directive menus: the editor's three menus

Rows are those of physics/res/aces.tbl; here the handler is Name or Name=Routine: Name
gives the number its name (k<Name>), Routine is the routine in the table (Name when not
given). A triggered condition's routine is the template's AlwaysTrue.

Directives:
  titles after-text           each action's parameter titles follow its text from 5000 on
  titles <kind> <base> [...]  the kind's parameter titles from <base>, each distinct title
                              once: in order of first use, or in the order listed after the
                              base, "-" leaving a string id unused
  ace-infos                   write the AceInfo records
  menus <a> <c> <e>           the menus.tbl beside the table gives the editor's action,
                              condition and expression menus, menu resources <a>, <c>, <e>
A parameter whose title is "" has no string. Every check failure stops the build.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from ace_table import KINDS, MENUS, TableError, fail, read_menus, read_rows, write

PARAMETER_TYPES = ('Integer', 'Float', 'Text', 'Object', 'Colour', 'Choice')
RESULT_TYPES = ('Integer', 'Float', 'Text')
TEXT_BASES = {'action': 5000, 'condition': 6000, 'expression': 7000}
# The host's side of an AceInfo record is host/ace_info.h's: the records name its constants,
# and the menus take its menu bases from it.
HOST_CONTRACT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'host', 'ace_info.h')
MENU_BASE_NAMES = {'action': 'kActionMenuBase', 'condition': 'kConditionMenuBase',
                   'expression': 'kExpressionMenuBase'}
ACTION_CODES = {'Integer': 'kCodeNumber', 'Float': 'kCodeNumber', 'Text': 'kCodeText',
                'Object': 'kCodeObject', 'Colour': 'kCodeColour'}
EXPRESSION_CODES = {'Integer': 'kExprCodeNumber', 'Text': 'kExprCodeText'}
RESULT_FLAGS = {'Integer': '0', 'Float': 'kAceFlagFloatResult', 'Text': 'kAceFlagTextResult'}
ROUTINE_TYPES = {'action': 'ActionRoutine', 'condition': 'ConditionRoutine',
                 'expression': 'ExpressionRoutine'}
TABLE_NAMES = {'action': 'kActions', 'condition': 'kConditions', 'expression': 'kExpressions'}
NAME = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')


class Table:
    def __init__(self, path):
        self.path = path
        self.after_text = False
        self.pools = {}  # kind -> (where, base, listed titles or None)
        self.ace_infos = False
        self.menu_ids = None  # resource ids of the menus, by kind
        self.rows = read_rows(path, PARAMETER_TYPES, RESULT_TYPES, self.directive)
        self.check_rows()
        self.ids = self.number_strings()
        self.menus = None
        if self.menu_ids:
            self.menus = read_menus(os.path.join(os.path.dirname(path), 'menus.tbl'), self.rows)

    def directive(self, where, t):
        words = [v for k, v in t if k == 'word']
        if t[0][1] == 'ace-infos' and len(t) == 1:
            self.ace_infos = True
        elif t[0][1] == 'menus' and len(words) == 4 == len(t) and all(w.isdigit() for w in words[1:]):
            self.menu_ids = dict(zip(KINDS, map(int, words[1:])))
        elif words[:2] == ['titles', 'after-text'] and len(t) == 2:
            self.after_text = True
        elif (len(t) >= 3 and t[0][1] == 'titles' and t[1] in (('word', k) for k in KINDS)
              and t[2][0] == 'word' and t[2][1].isdigit()):
            kind = t[1][1]
            if kind in self.pools:
                fail(where, f'the {kind} titles are numbered twice')
            listed = None
            if len(t) > 3:
                listed = []
                for k, v in t[3:]:
                    if k == 'word' and v != '-':
                        fail(where, 'listed titles are quoted texts or - for an unused id')
                    listed.append(None if k == 'word' else v)
                named = [x for x in listed if x is not None]
                if len(set(named)) != len(named):
                    fail(where, 'a title is listed twice')
            self.pools[kind] = (where, int(t[2][1]), listed)
        else:
            fail(where, 'expected a row or: titles after-text, titles <kind> <base> [titles], ace-infos, '
                 'menus <action> <condition> <expression>')

    def check_rows(self):
        names = {}
        for kind in KINDS:
            for row in self.rows[kind]:
                where = row['where']
                name, _, routine = row['handler'].partition('=')
                if not NAME.fullmatch(name):
                    fail(where, f'{name!r} is no C++ name')
                if name in names:
                    fail(where, f'{name} names {names[name]} already')
                names[name] = f"{kind} {row['number']}"
                if row['triggered']:
                    if routine:
                        fail(where, 'a triggered condition answers with AlwaysTrue')
                    routine = 'AlwaysTrue'
                elif not routine:
                    routine = name
                elif re.search(r'\s', routine):
                    fail(where, 'a routine is written without blanks')
                row['name'], row['routine'] = name, routine
                if row['triggered'] and row['params']:
                    fail(where, 'a triggered condition takes no parameters')

    def number_strings(self):
        """String ids: per row its text id and one id (or None) per parameter title."""
        ids = {}
        used = {}

        def take(sid, text, where):
            if sid in used and used[sid] != text:
                fail(where, f'string {sid} is {used[sid]!r} already')
            used[sid] = text

        if self.after_text:
            if 'action' in self.pools:
                fail(self.pools['action'][0], 'the action titles follow their texts')
            sid = TEXT_BASES['action']
            for row in self.rows['action']:
                text_id = sid
                take(sid, row['title'], row['where'])
                sid += 1
                titles = []
                for _, title in row['params']:
                    if title:
                        take(sid, title, row['where'])
                        titles.append(sid)
                        sid += 1
                    else:
                        titles.append(None)
                ids[('action', row['number'])] = (text_id, titles)
        for kind in KINDS:
            if kind == 'action' and self.after_text:
                continue
            pool = self.pools.get(kind)
            order = {}
            if pool and pool[2] is not None:
                order = {title: pool[1] + i for i, title in enumerate(pool[2]) if title is not None}
            for row in self.rows[kind]:
                text_id = TEXT_BASES[kind] + row['number']
                take(text_id, row['title'], row['where'])
                titles = []
                for _, title in row['params']:
                    if not title:
                        titles.append(None)
                        continue
                    if not pool:
                        fail(row['where'], f'no titles directive numbers the {kind} parameter titles')
                    if title not in order:
                        if pool[2] is not None:
                            fail(row['where'], f'{title!r} is not listed in the {kind} titles')
                        order[title] = pool[1] + len(order)
                    take(order[title], title, row['where'])
                    titles.append(order[title])
                ids[(kind, row['number'])] = (text_id, titles)
            if pool and pool[2] is not None:
                unused = [t for t in pool[2] if t is not None and t not in
                          {title for r in self.rows[kind] for _, title in r['params']}]
                if unused:
                    fail(pool[0], f'listed titles no {kind} takes: {unused}')
        self.strings = used
        return ids


def header(table, obj, space):
    out = [f'// Generated by physics/res/make_object_tables.py from {table.source}: do not edit.',
           '#pragma once',
           '',
           '#include <cstdint>',
           '',
           f"// {obj}'s actions, conditions and expressions by name.",
           f'namespace {space} {{',
           '']
    for kind in KINDS:
        out.append(f'enum {kind.capitalize()} : int32_t {{')
        out += [f"  k{r['name']} = {r['number']}," for r in table.rows[kind]]
        out.append('};')
    out.append('')
    for kind in KINDS:
        out.append(f'constexpr uint16_t k{kind.capitalize()}Count = {len(table.rows[kind])};')
    if table.menu_ids:
        out.append('// The editor\'s menu resources.')
        for kind in KINDS:
            out.append(f'constexpr int32_t k{kind.capitalize()}MenuResource = {table.menu_ids[kind]};')
    out += ['', f'}}  // namespace {space}', '']
    return '\n'.join(out)


def routines(table):
    out = [f'// Generated by physics/res/make_object_tables.py from {table.source}: do not edit.',
           '// The routine tables in ACE number order, each with a final zero entry.']
    for kind in ('condition', 'action', 'expression'):
        out.append(f'static const {ROUTINE_TYPES[kind]} {TABLE_NAMES[kind]}[] = {{')
        out += [f"    {r['routine']},  // {r['number']}" + (f" {r['name']}" if r['routine'] != r['name'] else '')
                for r in table.rows[kind]]
        out.append('    nullptr};')
    return '\n'.join(out) + '\n'


def strings(table):
    out = [f'// Generated by physics/res/make_object_tables.py from {table.source}: do not edit.',
           'STRINGTABLE', 'BEGIN']
    out += [f'  {sid} "{text}"' for sid, text in sorted(table.strings.items())]
    out.append('END')
    return '\n'.join(out) + '\n'


def ace_infos(table):
    out = [f'// Generated by physics/res/make_object_tables.py from {table.source}: do not edit.',
           '// Per ACE: menu id, text id, number, flags, parameter count, the parameters\' codes',
           '// and their titles\' string ids.']
    for kind in ('condition', 'action', 'expression'):
        out.append(f'const uint16_t k{kind.capitalize()}Words[] = {{')
        for r in table.rows[kind]:
            text_id, titles = table.ids[(kind, r['number'])]
            if kind == 'action' or kind == 'condition':
                codes = ACTION_CODES
            else:
                codes = EXPRESSION_CODES
            for t, _ in r['params']:
                if t not in codes:
                    fail(r['where'], f"{kind} {r['number']}: a parameter of type {t} has no AceInfo code")
            if kind == 'expression':
                flags = RESULT_FLAGS[r['result']]
            elif kind == 'condition':
                flags = '0' if r['triggered'] else 'kConditionNotTriggered'
            else:
                flags = '0'
            words = [f"{MENU_BASE_NAMES[kind]} + {r['number']}", text_id, r['number'], flags,
                     len(r['params'])]
            words += [codes[t] for t, _ in r['params']]
            words += [sid or 0 for sid in titles]
            out.append(f"    {', '.join(map(str, words))},  // {r['name']}")
        out.append('};')
    return '\n'.join(out) + '\n'


def menu_bases():
    with open(HOST_CONTRACT, encoding='ascii') as f:
        text = f.read()
    bases = {}
    for kind, name in MENU_BASE_NAMES.items():
        m = re.search(rf'constexpr int32_t {name} = (\d+);', text)
        if not m:
            fail(HOST_CONTRACT, f'{name} is not declared')
        bases[kind] = int(m.group(1))
    return bases


def menus(table):
    bases = menu_bases()
    out = [f'// Generated by physics/res/make_object_tables.py from {table.source} and menus.tbl: do not edit.',
           '// Each menu is one popup whose items the editor shows.']

    def entries(items, kind, pad):
        for e in items:
            if e == 'Separator':
                out.append(f'{pad}MENUITEM SEPARATOR')
            elif isinstance(e, tuple):
                out.append(f'{pad}MENUITEM "{e[1]}", {bases[kind] + e[0]}')
            else:
                out.append(f'{pad}POPUP "{e[0]}"')
                out.append(f'{pad}BEGIN')
                entries(e[1:], kind, pad + '  ')
                out.append(f'{pad}END')

    for name, kind in MENUS.items():
        out += ['', f'{table.menu_ids[kind]} MENU', 'BEGIN', '  POPUP ""', '  BEGIN']
        entries(table.menus[name], kind, '    ')
        out += ['  END', 'END']
    return '\n'.join(out) + '\n'


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    path, obj, out_dir = argv[1:]
    try:
        table = Table(path)
    except TableError as e:
        print(f'make_object_tables.py: {e}', file=sys.stderr)
        return 1
    folder = os.path.basename(os.path.dirname(os.path.abspath(path)))
    table.source = f'{folder}/{os.path.basename(path)}'
    stem = obj.lower()
    try:
        files = {f'{stem}_aces.h': header(table, obj, f'{stem}_ace'),
                 f'{stem}_routines.inc': routines(table),
                 f'{stem}_strings.rc': strings(table)}
        if table.ace_infos:
            files[f'{stem}_ace_infos.inc'] = ace_infos(table)
        if table.menus:
            files[f'{stem}_menus.rc'] = menus(table)
    except TableError as e:
        print(f'make_object_tables.py: {e}', file=sys.stderr)
        return 1
    os.makedirs(out_dir, exist_ok=True)
    for name, text in files.items():
        write(os.path.join(out_dir, name), text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
