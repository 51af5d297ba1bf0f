"""The layers of src/ and the library graph, read from the tree.

Shared by scripts/check-layers (which holds the tree to the README's order)
and scripts/link-edges (which writes the link lines of CMakeLists.txt from
the includes). A folder's library is `receiver_<folder>`; it links a lower
library exactly when a file of the folder includes a header of it. The link
is PUBLIC when one of the folder's headers includes it (its users compile
against it too), PRIVATE when only its .cpp files do.
"""
import os
import re

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/([^"]+)"')
LAYER_LINE = re.compile(r'^\d+\.\s+`([a-z0-9_]+)`')
# The link lines of the layer libraries stand between these two lines.
BEGIN = "# Link edges of the layer libraries (scripts/link-edges writes them from the includes)."
END = "# End of the link edges."
LINK = re.compile(r"target_link_libraries\(\s*receiver_([a-z0-9_]+)([^)]*)\)")


def layers():
    """The layer folders in order, lowest first, from the README."""
    order, inside = [], False
    with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                inside = line.strip() == "## Layout"
                continue
            m = LAYER_LINE.match(line) if inside else None
            if m:
                order.append(m.group(1))
    return order


def sources(folder):
    for root, dirs, files in os.walk(os.path.join(TOP, folder)):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                yield os.path.join(root, name)


def src_folders():
    src = os.path.join(TOP, "src")
    return sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))


def includes(folder):
    """(file relative to the top, included folder, header, from a header) of
    every include of src/<folder> that names another folder."""
    found = []
    for path in sources(os.path.join("src", folder)):
        rel = os.path.relpath(path, TOP)
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if m and m.group(1) != folder:
                    found.append((rel, m.group(1), f"{m.group(1)}/{m.group(2)}", rel.endswith(".h")))
    return found


def include_edges(order):
    """{library folder: {linked folder: "PUBLIC" or "PRIVATE"}} as the includes ask."""
    known = set(order)
    edges = {}
    for folder in src_folders():
        if folder not in known:
            continue
        deps = edges.setdefault(folder, {})
        for _, target, _, from_header in includes(folder):
            if target not in known:
                continue
            if from_header or deps.get(target) == "PUBLIC":
                deps[target] = "PUBLIC"
            else:
                deps[target] = "PRIVATE"
    return edges


def link_lines(order, downward=False):
    """The target_link_libraries lines of the layer libraries, lowest first
    (a long one runs over a few lines, a scope on each); downward: without
    the links that run upward."""
    edges = include_edges(order)
    rank = {name: i for i, name in enumerate(order)}
    lines = []
    for folder in order:
        deps = edges.get(folder)
        if deps and downward:
            deps = {d: s for d, s in deps.items() if rank[d] < rank[folder]}
        if not deps:
            continue
        parts = []
        for scope in ("PUBLIC", "PRIVATE"):
            names = sorted((d for d, s in deps.items() if s == scope), key=lambda d: rank[d])
            if names:
                parts.append(scope + " " + " ".join(f"receiver_{d}" for d in names))
        line = f"target_link_libraries(receiver_{folder} {' '.join(parts)})"
        if len(line) > 100:
            line = f"target_link_libraries(receiver_{folder}\n  " + "\n  ".join(parts) + ")"
        lines.append(line)
    return lines


def cmake_text():
    with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as f:
        return f.read()


def cmake_edges(text, order):
    """{library folder: set of linked layer folders} as CMakeLists.txt says."""
    known = set(order)
    edges = {}
    for m in LINK.finditer(text):
        lib = m.group(1)
        if lib not in known:
            continue
        for dep in re.findall(r"\breceiver_([a-z0-9_]+)\b", m.group(2)):
            if dep in known:
                edges.setdefault(lib, set()).add(dep)
    return edges


def cycles(edges, order):
    """The libraries that link one another round a cycle, one sorted list
    (lowest layer first) per strongly connected set of two or more, and any
    library that links itself."""
    rank = {name: i for i, name in enumerate(order)}
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1 or v in edges.get(v, ()):
                out.append(sorted(group, key=lambda n: rank.get(n, len(rank))))

    for v in sorted(edges, key=lambda n: rank.get(n, len(rank))):
        if v not in index:
            visit(v)
    return sorted(out, key=lambda g: rank.get(g[0], len(rank)))


def cycle_line(group):
    return "CMakeLists.txt: " + ", ".join(f"receiver_{g}" for g in group) + " link one another round a cycle"
