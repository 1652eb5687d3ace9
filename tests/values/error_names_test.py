#!/usr/bin/env python3
"""The error list QZ_ERROR_LIST of runtime/include/qzbase_errors.h, from which both the error
names and the error table are expanded: every row is well formed, names and numbers are unique,
and a detail format holds exactly one "%s" (the detail goes there and nowhere else).
Usage: error_names_test.py SOURCE_DIR"""
import re
import sys

root = sys.argv[1]
header = open(f"{root}/runtime/include/qzbase_errors.h", encoding="utf-8").read()
start = header.index("#define QZ_ERROR_LIST(X)")
block = header[start:header.index("\n\n", start)]
STRING = r'"(?:[^"\\]|\\.)*"'
ROW = re.compile(rf'^\s*X\((kErr\w+), (\d+), ({STRING}), ({STRING}|nullptr)\)\s*\\?$')
faults = []
rows = [line for line in block.split("\n")[1:] if line.strip()]
if not rows:
    faults.append("no rows found")
seen_numbers, seen_names = {}, set()
for line in rows:
    m = ROW.match(line)
    if not m:
        faults.append(f"malformed row: {line.strip()}")
        continue
    name, number, message, fmt = m.group(1), int(m.group(2)), m.group(3), m.group(4)
    if name in seen_names:
        faults.append(f"{name} named twice")
    seen_names.add(name)
    if number in seen_numbers:
        faults.append(f"{number} has two names: {seen_numbers[number]}, {name}")
    seen_numbers[number] = name
    if message == '""':
        faults.append(f"{name}: empty message")
    if fmt != "nullptr" and fmt.count("%") != 1 or fmt != "nullptr" and "%s" not in fmt:
        faults.append(f"{name}: the detail format {fmt} must hold exactly one %s")
for fault in faults:
    print(fault)
print(f"{len(rows)} errors")
sys.exit(1 if faults else 0)
