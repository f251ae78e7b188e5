#!/usr/bin/env python3
"""Builds Quorvel's description from the tables beside this script.

make_description.py <out-dir>
  <out-dir>/Quorvel.json            the description, in the frame's JSON dialect
  <out-dir>/quorvel_aces.h          handler signatures and the list that binds them
  <out-dir>/quorvel_description.rc  resource "ZEFT" 102 holding Quorvel.json

Every check failure stops the build with the table's file and line.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from ace_table import (KINDS, MENUS, TableError, check_text, fail, read_menus, read_rows,
                       source_lines, tokens, write)

HERE = os.path.dirname(os.path.abspath(__file__))
PLACEHOLDERS = {'action': 'DUMMY', 'condition': '%o : DUMMY', 'expression': 'DUMMY('}
MAX_PARAMETERS = {'action': 16, 'condition': 2, 'expression': 3}
PARAMETER_TYPES = {'Integer': 'int32_t', 'Float': 'float', 'File': 'const char*'}
RESULT_TYPES = {'Integer': 'int32_t', 'Float': 'float', 'Text': 'const char*'}
ABOUT_KEYS = ('Name', 'Author', 'Copyright', 'Comment', 'URL', 'Help', 'Identifier')


def read_aces():
    rows = read_rows(os.path.join(HERE, 'aces.tbl'), PARAMETER_TYPES, RESULT_TYPES)
    for kind in KINDS:
        for row in rows[kind]:
            where, handler = row['where'], row['handler']
            if len(row['params']) > MAX_PARAMETERS[kind]:
                fail(where, f'a {kind} takes at most {MAX_PARAMETERS[kind]} parameters')
            placeholder = row['title'] == PLACEHOLDERS[kind]
            if placeholder != (handler == '-'):
                fail(where, f'a row is titled {PLACEHOLDERS[kind]!r} exactly when it has no handler')
            if placeholder and (row['params'] or row['triggered']):
                fail(where, 'a placeholder takes no parameters and is not triggered')
            if not placeholder and not re.fullmatch(r'[A-Za-z_][A-Za-z0-9_$]*', handler):
                fail(where, f'handler {handler!r} is no C++ name')
            if placeholder:
                row['handler'] = None
    return rows


def signature(row):
    if row['kind'] == 'action':
        result = 'void'
    elif row['kind'] == 'condition':
        result = 'bool'
    else:
        result = RESULT_TYPES[row['result']]
    return f"{result}({', '.join(PARAMETER_TYPES[t] for t, _ in row['params'])})"


def handler_signatures(rows):
    seen = {}
    for kind in KINDS:
        for row in rows[kind]:
            if row['handler'] is None:
                continue
            sig = signature(row)
            name = row['handler']
            if name in seen and seen[name][0] != sig:
                fail(row['where'], f"{name} is {seen[name][0]} at {seen[name][1]}, here {sig}")
            seen.setdefault(name, (sig, row['where']))
    return {name: sig for name, (sig, _) in seen.items()}


def read_menus_table(rows):
    return read_menus(os.path.join(HERE, 'menus.tbl'), rows)


def read_about():
    about = {}
    for where, line in source_lines(os.path.join(HERE, 'about.tbl')):
        t = tokens(line, where)
        if len(t) != 2 or t[0][0] != 'word' or t[0][1] not in ABOUT_KEYS or t[1][0] != 'text':
            fail(where, f'expected: one of {ABOUT_KEYS} and a quoted text')
        check_text(t[1][1], where)
        about[t[0][1]] = t[1][1]
    if len(about.get('Identifier', '')) != 4:
        fail('about.tbl', 'the Identifier has four characters')
    return about


def json_text(s):
    return '"' + s + '"'


def json_menu(entries, depth):
    out = []
    pad = '\t' * depth
    for e in entries:
        if e == 'Separator':
            out.append(f'{pad}"Separator",')
        elif isinstance(e, tuple):
            out.append(f'{pad}[{e[0]}, {json_text(e[1])}],')
        else:
            out.append(f'{pad}[{json_text(e[0])},')
            out.extend(json_menu(e[1:], depth + 1))
            out.append(f'{pad}],')
    return out


def json_ace(row):
    members = [f'"Title": {json_text(row["title"])}']
    if row['params']:
        params = ', '.join(f'[{json_text(t)}, {json_text(n)}]' for t, n in row['params'])
        members.append(f'"Parameters": [{params}]')
    if row['kind'] == 'condition':
        members.append(f'"Triggered": {"true" if row["triggered"] else "false"}')
    if row['kind'] == 'expression':
        members.append(f'"Returns": {json_text(row["result"])}')
    return '\t{' + ', '.join(members) + '},\t// ' + str(row['number'])


def description(about, menus, rows):
    out = ['// Quorvel. Generated from physics/res (about.tbl, menus.tbl, aces.tbl).', '"About": {']
    out += [f'\t{json_text(k)}: {json_text(about[k])},' for k in ABOUT_KEYS if k in about]
    out.append('}')
    for name in MENUS:
        out.append(f'{json_text(name)}: [')
        out += json_menu(menus[name], 1)
        out.append(']')
    for name, kind in (('Actions', 'action'), ('Conditions', 'condition'), ('Expressions', 'expression')):
        out.append(f'{json_text(name)}: [')
        out += [json_ace(r) for r in rows[kind]]
        out.append(']')
    return '\n'.join(out) + '\n'


def header(rows, signatures):
    kind_name = {'action': 'Action', 'condition': 'Condition', 'expression': 'Expression'}
    out = ['// Generated by physics/res/make_description.py from physics/res/aces.tbl: do not edit.',
           '#pragma once',
           '',
           '#include <cstdint>',
           '#include <type_traits>',
           '',
           '// The signature of every handler of the table. The Extension declares its handlers with',
           '// QUORVEL_HANDLER(Name): a handler without a row has no signature here and does not',
           '// compile, and a definition whose parameters differ from its row matches no declaration.',
           'namespace quorvel_ace {',
           '']
    for name, sig in signatures.items():
        out.append(f'using {name} = {sig};')
    out += ['',
            '}  // namespace quorvel_ace',
            '',
            '#define QUORVEL_HANDLER(name) ::quorvel_ace::name name',
            '',
            'namespace quorvel_ace {',
            '',
            'enum class Kind { Action, Condition, Expression };',
            f'constexpr int kActionCount = {len(rows["action"])};',
            f'constexpr int kConditionCount = {len(rows["condition"])};',
            f'constexpr int kExpressionCount = {len(rows["expression"])};',
            '',
            '// Whether an Extension class declares a handler: rows bind as their handlers arrive.']
    for name in signatures:
        out.append(f'template <class Ext, class = void> struct Has_{name} : std::false_type {{}};')
        out.append(f'template <class Ext> struct Has_{name}<Ext, std::void_t<decltype(&Ext::{name})>>'
                   f' : std::true_type {{}};')
    letter = {'Integer': 'i', 'Float': 'f', 'File': 't', 'Text': 't'}
    out += ['',
            '// Every row that names a handler, with its signature in letters: i int32_t, f float,',
            '// t const char*; an expression gives its result first, then its parameters in',
            '// parentheses ("f(ii)").',
            'struct RowSignature {',
            '  Kind kind;',
            '  int number;',
            '  const char* handler;',
            '  const char* letters;',
            '};',
            'constexpr RowSignature kRowSignatures[] = {']
    for kind in KINDS:
        for r in rows[kind]:
            if not r['handler']:
                continue
            params = ''.join(letter[t] for t, _ in r['params'])
            text = f"{letter[r['result']]}({params})" if kind == 'expression' else params
            out.append(f'    {{Kind::{kind_name[kind]}, {r["number"]}, "{r["handler"]}", "{text}"}},')
    out += ['};',
            '',
            '// Which ACEs of each kind Ext has a handler for.',
            'template <class Ext>',
            'struct Bound {']
    for kind in KINDS:
        values = ', '.join(f'Has_{r["handler"]}<Ext>::value' if r['handler'] else 'false' for r in rows[kind])
        out.append(f'  static constexpr bool {kind}[] = {{{values}}};')
    out += ['};',
            '',
            '// Calls binder.template Bind<kind, number, &Ext::Handler>() for every row whose handler',
            '// Ext declares, after checking at compile time that the handler takes and gives what',
            '// its row says.',
            'template <class Ext, class Binder>',
            'void BindHandlers(Binder& binder) {',
            '  (void)binder;']
    for kind in KINDS:
        for r in rows[kind]:
            h = r['handler']
            if not h:
                continue
            out.append(f'  if constexpr (Has_{h}<Ext>::value) {{')
            out.append(f'    static_assert(std::is_same_v<decltype(&Ext::{h}), {h} Ext::*>,')
            out.append(f'                  "Extension::{h} differs from {kind} {r["number"]} of aces.tbl");')
            out.append(f'    binder.template Bind<Kind::{kind_name[kind]}, {r["number"]}, &Ext::{h}>();')
            out.append('  }')
    out += ['}', '',
            '// ACE numbers by handler, for the programs that call the ACEs (tests, benches, the',
            '// scene); a handler that serves several rows names its first.']
    for kind in KINDS:
        out.append(f'namespace {kind} {{')
        named = set()
        for r in rows[kind]:
            h = r['handler']
            if h and h not in named:
                named.add(h)
                out.append(f'constexpr int32_t {h} = {r["number"]};')
        out.append(f'}}  // namespace {kind}')
    out += ['', '}  // namespace quorvel_ace', '']
    return '\n'.join(out)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out_dir = argv[1]
    try:
        rows = read_aces()
        signatures = handler_signatures(rows)
        menus = read_menus_table(rows)
        about = read_about()
    except TableError as e:
        print(f'make_description.py: {e}', file=sys.stderr)
        return 1
    os.makedirs(out_dir, exist_ok=True)
    json_path = os.path.join(out_dir, 'Quorvel.json')
    write(json_path, description(about, menus, rows))
    write(os.path.join(out_dir, 'quorvel_aces.h'), header(rows, signatures))
    rc_path = json_path.replace('\\', '/')
    write(os.path.join(out_dir, 'quorvel_description.rc'),
          f'// Generated: Quorvel\'s description.\n102 ZEFT "{rc_path}"\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
