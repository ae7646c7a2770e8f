#!/usr/bin/env python3
"""Fails when a unit of the opener reaches a layer above its own, or a sibling layer.

Layers, lowest first: platform; ui and steps (siblings); flow; main. A unit may use its own layer
and the layers below. Two ways in are checked:

  includes  every #include of the layers' sources, in any form ("flow/x.h", <flow/x.h>,
            "../flow/x.h", "./x.h", with blanks after the '#'), resolved the way the compiler
            resolves it (beside the including file, then from the source root); resources/ and
            generated headers may be included from anywhere.
  calls     every object file of a layer: a symbol it needs (undefined in it) that only objects
            of a higher or sibling layer define.

Usage:
  layering_check.py --nm NM SOURCE_ROOT [OBJECT...]
  layering_check.py --self-test --nm NM --cxx CXX SOURCE_ROOT OBJECT...
      also plants an upward include of each form, and an object of the lowest layer that calls up,
      and fails unless the check catches every one of them.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

RANKS = {"platform": 1, "ui": 2, "steps": 2, "flow": 3, "main": 4}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".cpp")


def layer_of(path, root):
    """The layer folder a path (file or object) lies in, or None."""
    rel = os.path.relpath(os.path.normpath(path), root)
    first = rel.split(os.sep)[0]
    return first if first in RANKS else None


def object_layer(path):
    parts = os.path.normpath(path).split(os.sep)
    for part in reversed(parts[:-1]):
        if part in RANKS:
            return part
    return None


def resolve(include, quoted, including_file, root):
    """The file an include names: beside the including file (quoted form), else from the root."""
    candidates = []
    if quoted:
        candidates.append(os.path.join(os.path.dirname(including_file), include))
    candidates.append(os.path.join(root, include))
    for candidate in candidates:
        if os.path.isfile(candidate):
            return os.path.normpath(candidate)
    # Not found: judge by the text, read from where the compiler would look first.
    return os.path.normpath(candidates[0])


def include_findings(root):
    findings = []
    for layer in RANKS:
        folder = os.path.join(root, layer)
        if not os.path.isdir(folder):
            findings.append("missing layer folder: " + layer)
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = resolve(match.group(2), match.group(1) == '"', path, root)
                    other = layer_of(target, root)
                    if other is None or other == layer:
                        continue
                    if RANKS[other] >= RANKS[layer]:
                        findings.append("%s:%d: %s includes %s (%s)" % (
                            os.path.relpath(path, root), number, layer, other, line.strip()))
    return findings


def symbols(nm, obj):
    """(defined, undefined) external symbols of an object file."""
    out = subprocess.run([nm, "--extern-only", obj], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[-2] == "U":
            undefined.add(fields[-1])
        elif len(fields) >= 3:
            defined.add(fields[-1])
    return defined, undefined


def call_findings(nm, objects):
    layered = [(obj, object_layer(obj)) for obj in objects]
    layered = [(obj, layer) for obj, layer in layered if layer is not None]
    table = {obj: symbols(nm, obj) for obj, _ in layered}
    definers = {}
    for obj, layer in layered:
        for name in table[obj][0]:
            definers.setdefault(name, set()).add(layer)
    findings = []
    for obj, layer in layered:
        for name in sorted(table[obj][1]):
            layers = definers.get(name)
            # A symbol that the own layer or one below also defines is not a call up.
            if not layers or any(RANKS[other] < RANKS[layer] or other == layer for other in layers):
                continue
            findings.append("%s: %s calls %s, defined in %s" % (
                os.path.basename(obj), layer, name, ", ".join(sorted(layers))))
    return findings


def check(nm, root, objects):
    return include_findings(root) + call_findings(nm, objects)


def report(findings):
    for finding in findings:
        print(finding)
    if findings:
        print("%d use(s) against the layer order" % len(findings))
        return 1
    print("layer order kept")
    return 0


PLANTED_INCLUDES = [
    '#include "flow/join_flow.h"',
    "#include <flow/join_flow.h>",
    '#include "../flow/join_flow.h"',
    '#  include  "./../steps/installer.h"',
    '#include "../ui/progress_window.h"',
]


def copy_sources(root, target):
    for layer in list(RANKS) + ["resources"]:
        source = os.path.join(root, layer)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(target, layer))


def self_test(nm, cxx, root, objects):
    failures = []
    if check(nm, root, objects):
        failures.append("the tree itself does not pass")
    with tempfile.TemporaryDirectory() as scratch:
        for planted in PLANTED_INCLUDES:
            tree = os.path.join(scratch, "tree%d" % PLANTED_INCLUDES.index(planted))
            copy_sources(root, tree)
            with open(os.path.join(tree, "platform", "byte_buffer.cpp"), "a", encoding="utf-8") as unit:
                unit.write("\n" + planted + "\n")
            found = include_findings(tree)
            if not any(f.startswith(os.path.join("platform", "byte_buffer.cpp")) for f in found):
                failures.append("not caught: " + planted)
        # An object of the lowest layer calling the flow's teardown, without any include.
        planted_dir = os.path.join(scratch, "objects", "platform")
        os.makedirs(planted_dir)
        source = os.path.join(planted_dir, "planted.cpp")
        with open(source, "w", encoding="utf-8") as unit:
            unit.write("void uninit_opener_worker();\nvoid planted_upward_call() { uninit_opener_worker(); }\n")
        planted_object = os.path.join(planted_dir, "planted.cpp.obj")
        subprocess.run([cxx, "-c", source, "-o", planted_object], check=True)
        found = call_findings(nm, objects + [planted_object])
        if not any("planted.cpp.obj: platform calls" in f and "uninit_opener_worker" in f for f in found):
            failures.append("not caught: a platform object calling uninit_opener_worker")
    for failure in failures:
        print("self test: " + failure)
    if not failures:
        print("self test: %d planted includes and a planted call were caught" % len(PLANTED_INCLUDES))
    return 1 if failures else 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--cxx")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("root")
    parser.add_argument("objects", nargs="*")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    if args.self_test:
        if not args.cxx or not args.objects:
            parser.error("--self-test needs --cxx and the object files")
        return self_test(args.nm, args.cxx, root, args.objects)
    return report(check(args.nm, root, args.objects))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
