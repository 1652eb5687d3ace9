#!/usr/bin/env python3
"""The error names of runtime/include/qzbase_errors.h against the error table of
runtime/platform/errors.cpp: every name's number has a row, the message beside the name is that
row's, and each number has one name.  Usage: error_names_test.py SOURCE_DIR"""
import re
import sys

root = sys.argv[1]
header = open(f"{root}/runtime/include/qzbase_errors.h", encoding="utf-8").read()
table = open(f"{root}/runtime/platform/errors.cpp", encoding="utf-8").read()
rows = {int(n): text for n, text in re.findall(r'^\s*\{(\d+), "((?:[^"\\]|\\.)*)"', table, re.M)}
names = re.findall(r"inline constexpr int (kErr\w+) = (\d+);\s*// (.*)$", header, re.M)
faults = []
if not names:
    faults.append("no names found")
seen_numbers, seen_names = {}, set()
for name, number, comment in names:
    number = int(number)
    if name in seen_names:
        faults.append(f"{name} named twice")
    seen_names.add(name)
    if number in seen_numbers:
        faults.append(f"{number} has two names: {seen_numbers[number]}, {name}")
    seen_numbers[number] = name
    if number not in rows:
        faults.append(f"{name} = {number}: no row in the error table")
    elif rows[number] != comment.strip():
        faults.append(f"{name} = {number}: comment '{comment.strip()}' but the table says '{rows[number]}'")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
