#!/usr/bin/env python3
"""Checks udev rules files the way udev reads them, for machines whose udevadm
has no `verify` (before systemd 254): every line a list of KEY[{attr}]OP"value"
pairs separated by commas, keys that exist, operators that suit them, closed
quotes, known substitutions and builtins, and at least one assignment per rule.
Prints one line per fault; exit status 1 when there is any."""
import re
import sys

MATCH_ONLY = {"ACTION", "DEVPATH", "KERNEL", "KERNELS", "SUBSYSTEM", "SUBSYSTEMS", "DRIVER", "DRIVERS",
              "ATTRS", "TAGS", "TEST", "PROGRAM", "RESULT", "CONST", "SYMLINK", "NAME"}
ASSIGN_ONLY = {"OWNER", "GROUP", "MODE", "SECLABEL", "RUN", "LABEL", "GOTO", "IMPORT", "OPTIONS"}
BOTH = {"ATTR", "SYSCTL", "ENV", "TAG", "SYMLINK", "NAME"}
WITH_ATTRIBUTE = {"ATTR", "ATTRS", "SYSCTL", "ENV", "TEST", "RUN", "IMPORT", "SECLABEL", "CONST"}
MATCH_OPS = {"==", "!="}
ASSIGN_OPS = {"=", "+=", "-=", ":="}
BUILTINS = {"blkid", "btrfs", "hwdb", "input_id", "keyboard", "kmod", "net_id", "net_setup_link", "path_id",
            "uaccess", "usb_id"}
SUBSTITUTIONS = {"kernel", "number", "devpath", "id", "driver", "attr", "sysfs", "env", "major", "minor",
                 "result", "parent", "name", "links", "root", "sys", "devnode", "tempnode"}
PAIR = re.compile(r'\s*([A-Z_]+)(\{([^}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*(,|$)')


def check_line(text, where, faults):
    pos, assigned = 0, False
    while pos < len(text):
        m = PAIR.match(text, pos)
        if not m:
            faults.append(f"{where}: cannot read from column {pos + 1}: {text[pos:pos + 30]!r}")
            return
        key, attr, op, value, sep = m.group(1), m.group(3), m.group(4), m.group(5), m.group(6)
        if key not in MATCH_ONLY | ASSIGN_ONLY | BOTH:
            faults.append(f"{where}: unknown key {key}")
        if attr is None and key in {"ATTR", "ATTRS", "SYSCTL", "ENV", "CONST"}:
            faults.append(f"{where}: {key} needs an attribute in braces")
        if attr is not None and key not in WITH_ATTRIBUTE:
            faults.append(f"{where}: {key} takes no attribute")
        if op in MATCH_OPS and key in ASSIGN_ONLY:
            faults.append(f"{where}: {key} cannot be matched")
        if op in ASSIGN_OPS:
            if key in MATCH_ONLY - BOTH:
                faults.append(f"{where}: {key} cannot be assigned")
            assigned = True
        if key in {"RUN", "IMPORT"} and attr == "builtin":
            name = value.split()[0] if value.split() else ""
            if name not in BUILTINS:
                faults.append(f"{where}: unknown builtin {name!r}")
        for sub in re.findall(r"\$([a-z]+)", value):
            if sub not in SUBSTITUTIONS:
                faults.append(f"{where}: unknown substitution ${sub}")
        pos = m.end()
        if sep == "" and pos < len(text):
            faults.append(f"{where}: missing comma before column {pos + 1}")
            return
    if not assigned:
        faults.append(f"{where}: a rule without any assignment does nothing")


def main(paths):
    faults = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        rule, start = "", 0
        for number, line in enumerate(lines, 1):
            if not rule and (not line.strip() or line.lstrip().startswith("#")):
                continue
            if not rule:
                start = number
            if line.endswith("\\"):
                rule += line[:-1]
                continue
            rule += line
            check_line(rule.strip(), f"{path}:{start}", faults)
            rule = ""
        if rule:
            faults.append(f"{path}:{start}: the last rule ends in a line continuation")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
