# SPDX-License-Identifier: MIT
"""The README's examples are the programs in examples/ that the tests build
and run: each fenced block introduced by a line naming `examples/...` must
be that file, as it is."""
import os
import re

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def test_readme_blocks_are_the_example_files():
    with open(os.path.join(ROOT, "README.md")) as f:
        text = f.read()
    blocks = re.findall(r"\(`(examples/[^`]+)`\)[^\n]*\n(?:[^\n]*\n)?\n?```\w*\n(.*?)```", text,
                        re.S)
    assert len(blocks) == 4, [name for name, _ in blocks]
    for name, block in blocks:
        with open(os.path.join(ROOT, name)) as f:
            assert block == f.read(), "README's block for %s differs from the file" % name
