#!/usr/bin/python3
"""Writes a zip archive whose entries carry exactly the names, types and modes a test asks for, which
`zip` itself would never produce ("../x", "/abs", FIFOs, devices, set-id bits).

usage: make_update_archive.py ARCHIVE SPEC.json
SPEC is a list of {"name", "type": "file"|"dir"|"symlink"|"fifo"|"char", "mode" (octal text),
"data" (text, the target of a link)}.
"""
import json
import stat
import sys
import zipfile

TYPES = {"file": stat.S_IFREG, "dir": stat.S_IFDIR, "symlink": stat.S_IFLNK, "fifo": stat.S_IFIFO,
         "char": stat.S_IFCHR}

archive, spec = sys.argv[1:3]
with open(spec) as f:
    entries = json.load(f)
with zipfile.ZipFile(archive, "w") as z:
    for entry in entries:
        info = zipfile.ZipInfo(entry["name"])
        info.create_system = 3
        mode = int(entry.get("mode", "644"), 8)
        info.external_attr = (TYPES[entry.get("type", "file")] | mode) << 16
        z.writestr(info, entry.get("data", "").encode())
