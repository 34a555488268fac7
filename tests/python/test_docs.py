# SPDX-License-Identifier: MIT
"""Every runnable block of README.md and docs/*.md is run, as a reader would
run it, page by page in the blocks' order:

- ```sh (or bash) blocks by the shell, stopping at the first failing command;
- ```console blocks: each `$ command` is run and must print exactly the
  lines shown under it;
- ```python blocks by Debian's Python.

A block that cannot run here says so on the line before it, with its reason:
`<!-- docs-test: skip (why) -->` (it needs data that is not in the project,
takes minutes, installs packages, or is a template with placeholders). Blocks in
other languages (c, fortran, text) are no commands: the README's C and
Fortran blocks are the example files the tests build and run
(test_readme.py). Indented code blocks and fences without a language are
refused, so that no block escapes both the runner and the skip list. Every
relative link of the pages must reach its file.

A page runs in a scratch directory that looks like the project's root (each
top-level entry linked, `build` the build tree under test, `../shared` the
shared data when it is there), with `geolocate` the tool under test and
`python3` Debian's interpreter first on PATH, so that commands written for the
root run unchanged and their outputs stay out of the tree.
"""
import glob
import os
import re
import subprocess
import sys

import pytest

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SHARED = os.path.realpath(os.path.join(ROOT, "..", "shared"))
PAGES = ["README.md"] + sorted(os.path.relpath(p, ROOT)
                               for p in glob.glob(os.path.join(ROOT, "docs", "*.md")))
SKIP = re.compile(r"^<!-- docs-test: skip \((.+)\) -->$")
RUNNABLE = {"sh", "bash", "console", "python"}
NOT_COMMANDS = {"c", "fortran", "text"}


def blocks(page):
    """(first line number, language, text, skip reason or None) of each fenced
    block; fails on indented code blocks and fences without a language."""
    lines = open(os.path.join(ROOT, page)).read().split("\n")
    out, i, paragraph_before = [], 0, ""
    while i < len(lines):
        line = lines[i]
        if line.lstrip().startswith("```"):
            # A fence may be indented, inside a list item; its block is
            # taken without that indent.
            indent = line[:len(line) - len(line.lstrip())]
            lang = line.strip()[3:].strip()
            assert lang in RUNNABLE | NOT_COMMANDS, \
                "%s:%d: a fence must name its language (%s)" % (
                    page, i + 1, ", ".join(sorted(RUNNABLE | NOT_COMMANDS)))
            end = lines.index(indent + "```", i + 1)
            m = SKIP.match(lines[i - 1].strip()) if i > 0 else None
            text = "\n".join(l[len(indent):] for l in lines[i + 1:end]) + "\n"
            out.append((i + 1, lang, text, m and m.group(1)))
            i, paragraph_before = end + 1, ""
            continue
        # An indented block: four spaces after a blank line that does not
        # continue a list item.
        if line.startswith("    ") and i > 0 and not lines[i - 1].strip() \
                and not re.match(r"^(\s*[-*]|\s*\d+\.)\s", paragraph_before):
            raise AssertionError("%s:%d: an indented code block; fence it with its language "
                                 "(and mark it if it cannot run)" % (page, i + 1))
        if line.strip() and not line.startswith(" "):
            paragraph_before = line
        i += 1
    return out


def scratch_root(tmp_path):
    root = tmp_path / "root"
    root.mkdir()
    build = os.path.dirname(os.environ["GEOLOCATE_LIBRARY"])
    for name in os.listdir(ROOT):
        if not name.startswith("build") and not name.startswith("."):
            os.symlink(os.path.join(ROOT, name), root / name)
    os.symlink(build, root / "build")
    if os.path.isdir(SHARED):
        os.symlink(SHARED, tmp_path / "shared")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    os.symlink(os.environ["GEOLOCATE_TOOL"], bin_dir / "geolocate")
    os.symlink(sys.executable, bin_dir / "python3")
    env = dict(os.environ, PATH="%s:%s" % (bin_dir, os.environ["PATH"]), MPLBACKEND="Agg",
               PYTHONPATH=os.path.join(ROOT, "python"))
    return root, env


def run(cmd, root, env, where, **kw):
    out = subprocess.run(cmd, cwd=root, env=env, capture_output=True, text=True, timeout=600,
                         **kw)
    assert out.returncode == 0, "%s: exit status %d\n%s%s" % (where, out.returncode,
                                                              out.stdout, out.stderr)
    return out.stdout


def run_block(lang, text, root, env, where):
    if lang in ("sh", "bash"):
        run([lang, "-e", "-c", text], root, env, where)
    elif lang == "python":
        run([sys.executable, "-c", text], root, env, where)
    elif lang == "console":
        steps = re.split(r"^\$ ", text, flags=re.M)
        assert steps[0] == "", "%s: a console block starts with '$ '" % where
        for step in steps[1:]:
            command, _, shown = step.partition("\n")
            got = run(["sh", "-c", command], root, env, "%s: %s" % (where, command))
            assert got == shown, "%s: %s printed\n%s\nthe page shows\n%s" % (
                where, command, got, shown)


def test_pages_have_only_fenced_blocks():
    for page in PAGES:
        blocks(page)


def test_relative_links_reach_their_files():
    broken = []
    for page in PAGES:
        text = open(os.path.join(ROOT, page)).read()
        for target in re.findall(r"\]\(([^)#\s]+)(?:#[^)]*)?\)", text):
            path = os.path.join(ROOT, os.path.dirname(page), target)
            if "://" not in target and not os.path.exists(path):
                broken.append("%s: %s" % (page, target))
    assert not broken, broken


@pytest.mark.parametrize("page", PAGES)
def test_runnable_blocks_run(page, tmp_path):
    if "GEOLOCATE_TOOL" not in os.environ or "GEOLOCATE_LIBRARY" not in os.environ:
        pytest.skip("needs GEOLOCATE_TOOL and GEOLOCATE_LIBRARY (the build under test)")
    todo = [(n, lang, text) for n, lang, text, skip in blocks(page)
            if lang in RUNNABLE and skip is None]
    if not todo:
        pytest.skip("%s has no runnable block" % page)
    if not os.path.isdir(SHARED) and any("../shared" in text for _, _, text in todo):
        pytest.skip("%s reads ../shared, which is absent" % page)
    helped = subprocess.run([os.environ["GEOLOCATE_TOOL"], "--help"], capture_output=True,
                            text=True).stdout
    for sub in ("sentinel1", "layers", "geocode"):
        if any("geolocate %s" % sub in text for _, _, text in todo) and sub not in helped:
            pytest.skip("%s runs geolocate %s, which this build left out" % (page, sub))
    # The optional Python packages a page's blocks use, by what they call.
    for word, module, package in (("radar_image.py", "osgeo", "python3-gdal"),
                                  ("radar_image.py", "xarray", "python3-xarray"),
                                  ("radar_image.py", "pyproj", "python3-pyproj"),
                                  ("terrain.", "osgeo", "python3-gdal"),
                                  ("terrain.", "xarray", "python3-xarray"),
                                  ("terrain.", "pyproj", "python3-pyproj"),
                                  ("geolocate.plot", "matplotlib", "python3-matplotlib")):
        if any(word in text for _, _, text in todo) and subprocess.run(
                [sys.executable, "-c", "import " + module], capture_output=True).returncode:
            pytest.skip("%s needs %s (%s)" % (page, module, package))
    root, env = scratch_root(tmp_path)
    for n, lang, text in todo:
        run_block(lang, text, root, env, "%s:%d" % (page, n))
