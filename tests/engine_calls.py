#!/usr/bin/env python3
"""Checks the engine's calls against its layers, in the built libraries.

The includes can point down while a call still runs back up (a function
declared in a lower layer's header and defined above it). This reads the
layers' static libraries, bottom up as given, with nm: every symbol an object
file needs that an object of the engine defines must be defined in the same
layer or one below, and the modules of one layer (a module's .cc files:
foo.cc, foo-posix.cc) must not need each other in a circle. A symbol counts as defined where it is defined strongly
(inline functions and template instances, defined weakly in every object
that uses them, tie nothing).
Usage: engine_calls.py NM LIBRARY... (bottom up); exits 1 and lists every
fault.
"""
import os
import re
import subprocess
import sys

from engine_layers import find_circle

STRONG = set("TDBR")


def members(nm, library):
    """{object name: (defined symbols, needed symbols)} of one archive."""
    out = subprocess.run([nm, "-A", "-P", library], check=True, capture_output=True, text=True).stdout
    objects = {}
    for line in out.splitlines():
        where, _, rest = line.partition(": ")
        fields = rest.split()
        if len(fields) < 2:
            continue
        obj = where.rsplit("[", 1)[-1].rstrip("]") if "[" in where else os.path.basename(where)
        symbol, kind = fields[0], fields[1]
        defined, needed = objects.setdefault(obj, (set(), set()))
        if kind == "U":
            needed.add(symbol)
        elif kind in STRONG:
            defined.add(symbol)
    return objects


def module(obj):
    """The module an object file belongs to: foo.cc.o, foo-posix.cc.o -> foo."""
    return re.sub(r"-(posix|win32|icu)$", "", obj.split(".", 1)[0])


def demangled(nm, symbol):
    try:
        return subprocess.run(["c++filt", symbol], check=True, capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return symbol


def check(nm, libraries):
    faults = []
    layer_of, defined_by = {}, {}
    layers = []
    for index, library in enumerate(libraries):
        objects = members(nm, library)
        layers.append(objects)
        for obj, (defined, _) in objects.items():
            layer_of[obj] = index
            for symbol in defined:
                defined_by[symbol] = obj
    name = [os.path.basename(lib) for lib in libraries]
    for index, objects in enumerate(layers):
        graph = {}
        for obj, (_, needed) in sorted(objects.items()):
            for symbol in sorted(needed):
                owner = defined_by.get(symbol)
                if owner is None or owner == obj:
                    continue
                if layer_of[owner] > index:
                    faults.append(f"{obj} ({name[index]}) calls {demangled(nm, symbol)}, "
                                  f"defined above it in {owner} ({name[layer_of[owner]]})")
                elif layer_of[owner] == index and module(owner) != module(obj):
                    graph.setdefault(module(obj), set()).add(module(owner))
        circle = find_circle(graph)
        if circle:
            faults.append(f"a circle of calls in {name[index]}: " + " -> ".join(circle))
    return faults


def main():
    faults = check(sys.argv[1], sys.argv[2:])
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"engine calls: every call of {len(sys.argv) - 2} layers points down")


if __name__ == "__main__":
    main()
