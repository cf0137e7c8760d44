#!/usr/bin/env python3
"""Checks that the modules of src/ include only what src/layers.txt lets them.

Each line of the map names a module (a folder of src/), its layer and the
modules it may include. The check fails, naming the file and line, when a
source of a module includes `"other/..."` for a module its line does not
name; and it fails when the map itself is wrong: a module that names one of
a higher layer, names a module the map does not have, or a cycle among the
names. Every folder of src/ must have a line, so a new module is placed in a
layer before it is used.

Only quoted includes whose first path segment is a folder of src/ count;
system headers and the generated headers (no folder) are not modules.

The build makes one library per module from the same map; with --links it
also checks that the link graph the build ended up with is the map: a
module's library links exactly the libraries of the modules its line names,
so neither a link added by hand nor a missing one goes unnoticed. The links
file (the build writes it as module-links.txt) has one line per module: its
name, then the targets it links; targets named qwl_<module> count, others
(system libraries, the shared base) are ignored.

usage: check_layers.py [--links LINKS_FILE] SRC_DIR [MAP_FILE]
MAP_FILE defaults to SRC_DIR/layers.txt. Prints each fault; exits 1 when
there is one.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"')
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")


def read_map(path):
    """{module: (layer, [allowed], line number)} and the faults of its lines."""
    modules, faults = {}, []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].split()
            if not line:
                continue
            if len(line) < 2 or not line[1].isdigit():
                faults.append(f"{path}:{number}: expected 'module layer [allowed ...]'")
                continue
            name, layer, allowed = line[0], int(line[1]), line[2:]
            if name in modules:
                faults.append(f"{path}:{number}: {name} has a second line")
                continue
            modules[name] = (layer, allowed, number)
    return modules, faults


def map_faults(path, modules):
    faults = []
    for name, (layer, allowed, number) in modules.items():
        for dep in allowed:
            if dep == name:
                faults.append(f"{path}:{number}: {name} names itself")
            elif dep not in modules:
                faults.append(f"{path}:{number}: {name} names {dep}, which has no line")
            elif modules[dep][0] > layer:
                faults.append(f"{path}:{number}: {name} (layer {layer}) names {dep} of the higher layer "
                              f"{modules[dep][0]}")
    # A cycle among the names: depth-first, reporting each cycle once.
    state, stack, seen_cycles = {}, [], set()

    def visit(name):
        state[name] = "open"
        stack.append(name)
        for dep in modules[name][1]:
            if dep not in modules or dep == name:
                continue
            if state.get(dep) == "open":
                cycle = stack[stack.index(dep):] + [dep]
                key = frozenset(cycle)
                if key not in seen_cycles:
                    seen_cycles.add(key)
                    faults.append(f"{path}: cycle: {' -> '.join(cycle)}")
            elif dep not in state:
                visit(dep)
        stack.pop()
        state[name] = "done"

    for name in modules:
        if name not in state:
            visit(name)
    return faults


def include_faults(src, modules):
    faults = []
    folders = sorted(e for e in os.listdir(src) if os.path.isdir(os.path.join(src, e)))
    for folder in folders:
        if folder not in modules:
            faults.append(f"{os.path.join(src, folder)}: the folder has no line in the layer map")
    for folder in folders:
        if folder not in modules:
            continue
        layer, allowed, _ = modules[folder]
        for root, _, files in os.walk(os.path.join(src, folder)):
            for file in sorted(files):
                if not file.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(root, file)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if target == folder or target not in folders:
                            continue
                        include = line.strip()
                        if target in modules and modules[target][0] > layer:
                            faults.append(f"{path}:{number}: {folder} (layer {layer}) includes {target} of the "
                                          f"higher layer {modules[target][0]}: {include}")
                        elif target not in allowed:
                            faults.append(f"{path}:{number}: {folder} includes {target}, which its line in the "
                                          f"layer map does not name: {include}")
    return faults


def link_faults(links_path, modules):
    faults, seen = [], set()
    with open(links_path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            words = raw.split()
            if not words:
                continue
            name, targets = words[0], words[1:]
            where = f"{links_path}:{number}"
            if name not in modules:
                faults.append(f"{where}: the build has a library for {name}, which has no line in the layer map")
                continue
            seen.add(name)
            linked = {t[len("qwl_"):] for t in targets if t.startswith("qwl_") and t[len("qwl_"):] in modules}
            allowed = set(modules[name][1])
            for dep in sorted(linked - allowed):
                faults.append(f"{where}: {name} links {dep}, which its line in the layer map does not name")
            for dep in sorted(allowed - linked):
                faults.append(f"{where}: {name} does not link {dep}, which its line in the layer map names")
    for name in modules:
        if name not in seen:
            faults.append(f"{links_path}: the build has no library for {name}")
    return faults


def main(argv):
    args = argv[1:]
    links = None
    if len(args) >= 2 and args[0] == "--links":
        links, args = args[1], args[2:]
    if len(args) not in (1, 2):
        print(__doc__, file=sys.stderr)
        return 2
    src = args[0]
    map_path = args[1] if len(args) == 2 else os.path.join(src, "layers.txt")
    modules, faults = read_map(map_path)
    faults += map_faults(map_path, modules)
    faults += include_faults(src, modules)
    if links:
        faults += link_faults(links, modules)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layer fault(s)")
        return 1
    print(f"{len(modules)} modules keep to their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
