#!/usr/bin/env python3
"""Checks the engine's layers against its includes.

The layers are the libraries of engine/CMakeLists.txt, bottom up in the order
they are added, each holding the files listed in its add_library() and
target_sources() calls; a header lies in the layer of its .cc files, and one
without a .cc is listed itself. A file of the engine may include the headers of its
own layer and of the layers below it; this refuses, naming the file and the
include:
  * an engine file in no layer, or in two;
  * an include of a header of a layer above, or of a header that is in no
    layer;
  * an include of the front ends' facade (merge_logic.hpp) from the engine;
  * a circle of includes among the modules of one layer (a module is a
    header with its .cc files: foo.hpp, foo.cc, foo-posix.cc, foo-win32.cc;
    unicode-icu.cc implements unicode.hpp);
  * a .cc file without a header of its own.
Usage: engine_layers.py ROOT (the source tree); exits 1 and lists every fault.
"""
import os
import re
import sys

FACADE = "merge_logic.hpp"


def module(name):
    """The module a file belongs to: its header's name without .hpp."""
    stem = name.rsplit(".", 1)[0]
    return re.sub(r"-(posix|win32|icu)$", "", stem)


def read_layers(cmake_path):
    """[(library, [files])] bottom up, as engine/CMakeLists.txt lists them."""
    text = re.sub(r"#[^\n]*", "", open(cmake_path, encoding="utf-8").read())
    layers, files_of = [], {}
    for call, body in re.findall(r"\b(add_library|target_sources)\s*\(([^)]*)\)", text):
        words = body.split()
        name = words[0]
        files = [w for w in words[1:] if re.search(r"\.(cc|hpp)$", w)]
        if call == "add_library":
            layers.append(name)
            files_of[name] = []
        if name in files_of:
            files_of[name].extend(files)
    return [(name, files_of[name]) for name in layers]


def includes(path):
    pattern = re.compile(r'^\s*#\s*include\s+"engine/([^"]+)"', re.M)
    return pattern.findall(open(path, encoding="utf-8").read())


def find_circle(graph):
    """One circle of `graph` (module -> set of modules) as a list, else None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        path.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, path)
                if found:
                    return found
        path.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def check(root):
    engine = os.path.join(root, "engine")
    faults = []
    layers = read_layers(os.path.join(engine, "CMakeLists.txt"))
    level = {}
    for index, (name, files) in enumerate(layers):
        for f in files:
            if f in level:
                faults.append(f"engine/{f}: listed in {layers[level[f]][0]} and in {name}")
            level[f] = index
    present = sorted(f for f in os.listdir(engine) if f.endswith((".cc", ".hpp")))
    # A header lies in the layer of its .cc files; one without any is listed.
    module_level = {module(f): i for f, i in level.items() if f.endswith(".cc")}
    for f in present:
        if f.endswith(".hpp") and f not in level and module(f) in module_level:
            level[f] = module_level[module(f)]
    for f in present:
        if f not in level:
            faults.append(f"engine/{f}: in no layer of engine/CMakeLists.txt")
    # A module's header and .cc files are one node; each layer's nodes must
    # not include each other in a circle.
    graph = {}
    for f in present:
        if f not in level:
            continue
        for inc in includes(os.path.join(engine, f)):
            where = f"engine/{f} includes engine/{inc}"
            if inc == FACADE:
                faults.append(f"{where}: the facade is for the front ends only")
            elif inc not in level:
                faults.append(f"{where}: a header in no layer")
            elif level[inc] > level[f]:
                faults.append(f"{where}: {layers[level[inc]][0]} lies above {layers[level[f]][0]}")
            elif level[inc] == level[f] and module(inc) != module(f):
                graph.setdefault(module(f), set()).add(module(inc))
    circle = find_circle(graph)
    if circle:
        faults.append("a circle of includes: " + " -> ".join(circle))
    headers = {f for f in present if f.endswith(".hpp")}
    for f in present:
        if f.endswith(".cc") and module(f) + ".hpp" not in headers:
            faults.append(f"engine/{f}: no header engine/{module(f)}.hpp declares what it defines")
    return faults


def main():
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print("engine layers: every include points down")


if __name__ == "__main__":
    main()
