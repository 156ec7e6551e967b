#!/usr/bin/env python3
"""The docs against the tree they describe.

Fails when README.md or a page under docs/ names a build target that no
CMakeLists.txt defines, a source path or a folder that does not exist, or a
--backend choice that the backend factory does not offer. Run from anywhere;
`make style` runs it.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
pages = [root / "README.md", *sorted((root / "docs").glob("*.md")), root / "docs" / "operator-guide.html"]

cmake_text = "\n".join(p.read_text(encoding="utf-8") for p in root.rglob("CMakeLists.txt")
                       if "build" not in p.relative_to(root).parts[0])
cmake_text += "\n".join(p.read_text(encoding="utf-8") for p in (root / "cmake").glob("*.cmake"))
targets = set(re.findall(r"(?:add_library|add_executable|function|vestrel_add_test)\(\s*([A-Za-z0-9_-]+)", cmake_text))

factory = (root / "src/backends/factory/select_backend.cpp").read_text(encoding="utf-8")
# The factory's table of backends: each entry starts with its name.
registry = re.search(r"Registration Registry\[\] = \{(.*?)\n\};", factory, re.S)
backends = set(re.findall(r'^\s*\{"([a-z0-9]+)"', registry.group(1), re.M)) if registry else set()
if not backends:
    sys.exit("docs: no backend table found in src/backends/factory/select_backend.cpp")

folders = {p.name for p in (root / "src").rglob("*") if p.is_dir()}
folders |= {p.name for p in root.iterdir() if p.is_dir()}

problems = []
for page in pages:
    if not page.exists():
        continue
    name = page.relative_to(root)
    for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
        for target in re.findall(r"\bvestrel_[a-z0-9_]+\b", line):
            if target not in targets:
                problems.append(f"{name}:{number}: no target {target}")
        # A path in the source tree (a build tree's src/... is not one).
        for path in re.findall(r"(?<![\w/.-])src/[A-Za-z0-9_./-]*[A-Za-z0-9_]", line):
            if not (root / path).exists():
                problems.append(f"{name}:{number}: no {path}")
        # A folder named on its own, as `name/`.
        for folder in re.findall(r"`([a-z0-9_]+)/`", line):
            if folder not in folders:
                problems.append(f"{name}:{number}: no folder {folder}/")
        for choice in re.findall(r"--backend[ =]([a-z0-9]+)", line):
            if choice not in backends:
                problems.append(f"{name}:{number}: no backend {choice}")

for problem in problems:
    print(problem)
if problems:
    print("docs: they name what the tree does not have")
    sys.exit(1)
print(f"docs: {len(pages)} pages name only what exists")
