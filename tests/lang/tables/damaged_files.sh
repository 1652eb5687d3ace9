#!/usr/bin/env bash
# Damaged table files: a table set written by qzsh, then bytes of its index (CDX) or memo (FPT)
# file patched, case by case. Every damage must come out as an error TRY catches, naming the file
# (2066 for the index, 41 for the memo file): no assertion, no endless walk, no walk or seek that
# quietly passes over part of the keys, no write over the header or other values, no giant file.
# Usage: damaged_files.sh QZSH
set -eu
qzsh=$1
. "$(dirname "$0")/work_dir.sh"

cat > make.prg <<'PRG'
CREATE TABLE t (name C(10), same C(4), note M)
LOCAL k
FOR k = 1 TO 600
  APPEND BLANK
  REPLACE name WITH CHR(65 + MOD(k * 7, 26)) + CHR(65 + MOD(k * 11, 26)) + PADL(TRANSFORM(k), 8, "0")
  REPLACE same WITH "AAAA"
  REPLACE note WITH "value " + TRANSFORM(k)
ENDFOR
INDEX ON name TAG name
INDEX ON same TAG same
INDEX ON name TAG part FOR name > "M"
USE
PRG
"$qzsh" make.prg > make.out 2>&1 || { cat make.out; fail "qzsh could not write the table"; }
mkdir base && mv t.dbf t.fpt t.cdx base/

python3 - "$qzsh" <<'PY'
import os, shutil, struct, subprocess, sys

qzsh = sys.argv[1]
work = os.getcwd()

def be32(b, at): return struct.unpack_from('>I', b, at)[0]
def le16(b, at): return struct.unpack_from('<H', b, at)[0]
def le32(b, at): return struct.unpack_from('<I', b, at)[0]

def compact_records(cdx, node):
    """The record numbers of a compact leaf's keys."""
    count = le16(cdx, node + 2)
    mask, size = le32(cdx, node + 14), cdx[node + 23]
    return [int.from_bytes(cdx[node + 24 + i * size:node + 24 + (i + 1) * size], 'little') & mask for i in range(count)]

def tag_header(cdx, name):
    """A tag's header offset, from the tag directory (its keys are the names, blank-padded)."""
    node = le32(cdx, 0)
    headers = compact_records(cdx, node)
    # Directory keys are stored from the node's end downwards; the names sort as the tags do.
    names = sorted(['NAME', 'PART', 'SAME'])
    return headers[names.index(name)]

def leaves(cdx, name):
    """The tag's leaves from left to right."""
    header = tag_header(cdx, name)
    key_length = le16(cdx, header + 12)
    node = le32(cdx, header)
    while le16(cdx, node) & 2 == 0:  # a branch: follow its first entry
        node = be32(cdx, node + 12 + key_length + 4)
    out = [node]
    while le32(cdx, node + 8) != 0xFFFFFFFF:
        node = le32(cdx, node + 8)
        out.append(node)
    return out

def set_le32(b, at, v): struct.pack_into('<I', b, at, v)

# --- the damages ------------------------------------------------------------------------------

def key_text_length_zero(f):
    h = tag_header(f['t.cdx'], 'NAME')
    struct.pack_into('<H', f['t.cdx'], h + 510, 0)

def key_text_blanked(f):
    h = tag_header(f['t.cdx'], 'NAME')
    f['t.cdx'][h + 512] = 0

def key_text_garbage(f):
    h = tag_header(f['t.cdx'], 'NAME')
    f['t.cdx'][h + 512:h + 516] = b'n)(e'

def collation_unknown(f):
    h = tag_header(f['t.cdx'], 'NAME')
    f['t.cdx'][h + 494:h + 502] = b'FRENCH\0\0'

def leaf_points_to_itself(f):
    first = leaves(f['t.cdx'], 'NAME')[0]
    set_le32(f['t.cdx'], first + 8, first)

def last_leaf_points_to_first(f):
    ls = leaves(f['t.cdx'], 'NAME')
    set_le32(f['t.cdx'], ls[-1] + 8, ls[0])
    set_le32(f['t.cdx'], ls[0] + 4, ls[-1])

def equal_keys_ring(f):
    ls = leaves(f['t.cdx'], 'SAME')
    assert len(ls) >= 2, ls
    set_le32(f['t.cdx'], ls[-1] + 8, ls[0])
    set_le32(f['t.cdx'], ls[0] + 4, ls[-1])

def first_leaf_left_to_last(f):
    ls = leaves(f['t.cdx'], 'NAME')
    set_le32(f['t.cdx'], ls[0] + 4, ls[-1])
    set_le32(f['t.cdx'], ls[-1] + 8, ls[0])

def name_root_to(where):
    """The NAME tag's root pointer led elsewhere: to one of its leaves, or another tree's root."""
    def patch(f):
        cdx = f['t.cdx']
        ls = leaves(cdx, 'NAME')
        assert len(ls) >= 3, ls
        target = {'first leaf': ls[0], 'middle leaf': ls[len(ls) // 2], 'last leaf': ls[-1],
                  'SAME root': le32(cdx, tag_header(cdx, 'SAME')), 'directory root': le32(cdx, 0)}[where]
        set_le32(cdx, tag_header(cdx, 'NAME'), target)
    return patch

def chain_cut(side):
    """A middle leaf of NAME lost its link to the right (or left) neighbour."""
    def patch(f):
        ls = leaves(f['t.cdx'], 'NAME')
        set_le32(f['t.cdx'], ls[len(ls) // 2] + (8 if side == 'right' else 4), 0xFFFFFFFF)
    return patch

def name_root(cdx):
    """The NAME tag's root (a branch over the leaves), its key length and its entries' offsets."""
    header = tag_header(cdx, 'NAME')
    root, key_length = le32(cdx, header), le16(cdx, header + 12)
    assert le16(cdx, root) & 2 == 0 and le16(cdx, root + 2) >= 3, 'the root is a branch of 3 entries or more'
    return root, key_length, [root + 12 + i * (key_length + 8) for i in range(le16(cdx, root + 2))]

def branch_count_lowered(f):
    root, _, _ = name_root(f['t.cdx'])
    struct.pack_into('<H', f['t.cdx'], root + 2, 1)

def separators(which, byte):
    """Separator keys of the NAME root overwritten with one byte value: all, the first or a middle one."""
    def patch(f):
        cdx = f['t.cdx']
        _, key_length, entries = name_root(cdx)
        chosen = {'all': entries, 'first': entries[:1], 'middle': [entries[len(entries) // 2]]}[which]
        for e in chosen:
            cdx[e:e + key_length] = bytes([byte]) * key_length
    return patch

def right_link_to(where):
    """The first leaf of NAME links rightwards to its last leaf, or to a leaf of the SAME tag."""
    def patch(f):
        cdx = f['t.cdx']
        ls = leaves(cdx, 'NAME')
        assert len(ls) >= 3, ls
        target = ls[-1] if where == 'last leaf' else leaves(cdx, 'SAME')[-1]
        set_le32(cdx, ls[0] + 8, target)
    return patch

def child_into_other_tag(f):
    """An entry of the NAME root leads to a leaf of the PART tag."""
    cdx = f['t.cdx']
    _, key_length, entries = name_root(cdx)
    struct.pack_into('>I', cdx, entries[1] + key_length + 4, leaves(cdx, 'PART')[0])

def part_for_text(text):
    """The PART tag's FOR text (name > "M") overwritten, padded with blanks to its length."""
    def patch(f):
        cdx = f['t.cdx']
        h = tag_header(cdx, 'PART')
        at, n = h + 512 + le16(cdx, h + 504), le16(cdx, h + 506) - 1
        assert bytes(cdx[at:at + n]) == b'name > "M"' and len(text) <= n
        cdx[at:at + n] = text.ljust(n).encode()
    return patch

def next_free(value):
    def patch(f): struct.pack_into('>I', f['t.fpt'], 0, value(f))
    return patch

def blocks_in_use(f): return len(f['t.fpt']) // be32(b'\0\0' + bytes(f['t.fpt'][6:8]), 0)

def zero_tail(f):
    f['t.fpt'] += bytes(200)  # an extension no header took up

def memo_pointer_past_end(f):
    dbf = f['t.dbf']
    header_length, record_length = le16(dbf, 8), le16(dbf, 10)
    # note is the third field: deletion flag, name (10), same (4), then the 4-byte block number
    set_le32(dbf, header_length + 1 + 14, 0x00FFFFFF)

def memo_truncated(f):
    del f['t.fpt'][4:]

# What each program does and prints; errors are caught and printed as number and message.
WALK = '''SET ORDER TO {tag}
GO {start}
k = 0
DO WHILE !{end}() AND k < 100000
  k = k + 1
  SKIP {step}
ENDDO
? "walked", k'''
FORWARD = WALK.format(tag='name', start='TOP', end='EOF', step='1')
BACKWARD = WALK.format(tag='name', start='BOTTOM', end='BOF', step='-1')
SAME = WALK.format(tag='same', start='TOP', end='EOF', step='1')
SEEK = 'SET ORDER TO name\nSEEK "KL"\n? "found", FOUND()'
# Every key of the first and of the last leaf is found.
SEEK_ENDS = '''SET ORDER TO name
GO TOP
a = name
GO BOTTOM
z = name
SEEK a
? "found", FOUND()
SEEK z
? "found", FOUND()'''
PART = WALK.format(tag='part', start='TOP', end='EOF', step='1')
# Every record's name is found by SEEK.
SEEK_ALL = '''SET ORDER TO name
k = 0
FOR r = 1 TO RECCOUNT()
  GO r
  c = name
  SEEK c
  k = k + IIF(FOUND() AND RECNO() = r, 1, 0)
ENDFOR
? "sought", k'''
WRITE = 'GO 3\nREPLACE note WITH "a new value"\nGO 3\n? note'
READ = 'GO 1\n? note'

CASES = [
    # name, damage, program, expected output
    ('intact walk', None, FORWARD, 'walked 600'),
    ('intact write', None, WRITE, 'a new value'),
    ('key text of length 0', key_text_length_zero, SEEK, '2066 INDEX'),
    ('key text blanked', key_text_blanked, SEEK, '2066 INDEX'),
    ('key text that does not compile', key_text_garbage, SEEK, '2066 INDEX'),
    ('collation not known', collation_unknown, SEEK, '2066 INDEX'),
    ('leaf whose right sibling is itself', leaf_points_to_itself, FORWARD, '2066 INDEX'),
    ('last leaf leads back to the first', last_leaf_points_to_first, FORWARD, '2066 INDEX'),
    ('first leaf leads back to the last', first_leaf_left_to_last, BACKWARD, '2066 INDEX'),
    ('ring of leaves of equal keys', equal_keys_ring, SAME, '2066 INDEX'),
    ('intact seek at both ends', None, SEEK_ENDS, 'found true\nfound true'),
    ('intact tag with FOR', None, PART, 'walked 300'),
    ('intact seek of every record', None, SEEK_ALL, 'sought 600'),
    ('root pointer to the first leaf', name_root_to('first leaf'), BACKWARD, '2066 INDEX'),
    ('root pointer to a middle leaf', name_root_to('middle leaf'), SEEK_ALL, '2066 INDEX'),
    ('root pointer to the last leaf', name_root_to('last leaf'), FORWARD, '2066 INDEX'),
    ("root pointer to another tag's root", name_root_to('SAME root'), FORWARD, '2066 INDEX'),
    ("root pointer to the directory's root", name_root_to('directory root'), FORWARD, '2066 INDEX'),
    ('right link of a middle leaf cut', chain_cut('right'), FORWARD, '2066 INDEX'),
    ('left link of a middle leaf cut', chain_cut('left'), BACKWARD, '2066 INDEX'),
    ('branch key count lowered, walk', branch_count_lowered, FORWARD, '2066 INDEX'),
    ('branch key count lowered, seek', branch_count_lowered, SEEK_ALL, '2066 INDEX'),
    ('branch key count lowered, walk back', branch_count_lowered, BACKWARD, '2066 INDEX'),
    ('right link skips to the last leaf', right_link_to('last leaf'), FORWARD, '2066 INDEX'),
    ("right link into another tag's leaf", right_link_to('SAME leaf'), FORWARD, '2066 INDEX'),
    ("child pointer into another tag", child_into_other_tag, SEEK_ALL, '2066 INDEX'),
    ('separators zeroed', separators('all', 0), SEEK_ALL, '2066 INDEX'),
    ('separators set to FF', separators('all', 0xFF), SEEK_ALL, '2066 INDEX'),
    ('middle separator zeroed', separators('middle', 0), SEEK_ALL, '2066 INDEX'),
    ('middle separator set to FF', separators('middle', 0xFF), SEEK_ALL, '2066 INDEX'),
    ('first separator zeroed, walk', separators('first', 0), FORWARD, '2066 INDEX'),
    ('first separator zeroed, seek', separators('first', 0), SEEK_ALL, '2066 INDEX'),
    ('FOR text of a memo field', part_for_text('note'), PART, '2066 INDEX'),
    ('FOR text that does not compile', part_for_text('name >'), PART, '2066 INDEX'),
    ('FOR text of a number', part_for_text('1'), PART, '37 You must use a logical expression with FILTER.'),
    ('next free block 0', next_free(lambda f: 0), WRITE, '41 MEMO'),
    ('next free block inside the header', next_free(lambda f: 1), WRITE, '41 MEMO'),
    ('next free block before blocks in use', next_free(lambda f: blocks_in_use(f) - 3), WRITE, '41 MEMO'),
    ('next free block far beyond the end', next_free(lambda f: 0x7FFFFFFF), WRITE, '41 MEMO'),
    ('next free block one past the end', next_free(lambda f: blocks_in_use(f) + 1), WRITE, '41 MEMO'),
    ('zero bytes behind the next free block', zero_tail, WRITE, 'a new value'),
    ('memo pointer past the end', memo_pointer_past_end, READ, '41 MEMO'),
    ('memo header cut short', memo_truncated, READ, '41 MEMO'),
]

failures = 0
for name, damage, body, expected in CASES:
    case = os.path.join(work, 'case')
    shutil.rmtree(case, ignore_errors=True)
    os.mkdir(case)
    files = {n: bytearray(open(os.path.join(work, 'base', n), 'rb').read()) for n in ('t.dbf', 't.fpt', 't.cdx')}
    if damage: damage(files)
    for n, b in files.items(): open(os.path.join(case, n), 'wb').write(b)
    before = {n: bytes(b) for n, b in files.items()}
    program = 'LOCAL e, k\nTRY\n  USE t\n' + '\n'.join('  ' + l for l in body.split('\n')) + \
              '\nCATCH TO e\n  ? e.ErrorNo, e.Message\nENDTRY\n'
    open(os.path.join(case, 'run.prg'), 'w').write(program)
    try:
        p = subprocess.run([qzsh, 'run.prg'], cwd=case, capture_output=True, timeout=60)
        out, err = p.stdout.decode(), p.stderr.decode()
        status = p.returncode
    except subprocess.TimeoutExpired:
        out, err, status = '', 'timed out', None
    got = out.strip().replace(case + '/', '')
    want = {'2066 INDEX': "2066 Index file 't.cdx' is corrupted. Please rebuild it.",
            '41 MEMO': '41 Memo file t.fpt is missing or is invalid.'}.get(expected, expected)
    problems = []
    if got != want: problems.append(f'printed {got!r}, expected {want!r}')
    if status != 0 or err: problems.append(f'status {status}, error output {err[:400]!r}')
    if expected == '41 MEMO':
        # A refused write changes nothing in the memo file.
        fpt = os.path.join(case, 't.fpt')
        if os.path.getsize(fpt) != len(before['t.fpt']):
            problems.append(f'the memo file grew to {os.path.getsize(fpt)} bytes')
        elif open(fpt, 'rb').read() != before['t.fpt']:
            problems.append('the memo file was changed')
    if problems:
        failures += 1
        print(f'FAIL {name}: ' + '; '.join(problems))
    else:
        print(f'ok   {name}')
sys.exit(1 if failures else 0)
PY
