"""Writes veskstat/_docs.py: each export's comment in include/veskstat.h, as
plain text, so the docstrings say what the header says. The test suite runs
it in memory and fails when the checked-in file differs.

    python3 gen_docs.py [HEADER] [OUTPUT]
"""
from __future__ import annotations

import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
HEADER = HERE.parent / "include" / "veskstat.h"
OUTPUT = HERE / "veskstat" / "_docs.py"

_DECLARATION = re.compile(
    r"/\*\*(?P<comment>(?:(?!\*/).)*)\*/\s*VESK_API\s+[\w\s\*]+?VESK_CALL\s+(?P<name>\w+)\s*\(",
    re.S)


def _plain(comment: str) -> str:
    lines = [re.sub(r"^\s*\* ?", "", line) for line in comment.strip().splitlines()]
    text = "\n".join(lines).strip()
    text = re.sub(r"[@\\](?:p|ref|c|a)\s+(\S+)", r"\1", text)
    text = re.sub(r"[@\\]copydetails\s+\S+", "", text)
    text = re.sub(r"[@\\](?:brief)\s*", "", text)
    text = re.sub(r"[@\\]param\s+(\w+)", r"\1:", text)
    text = re.sub(r"[@\\]return", "Returns:", text)
    text = re.sub(r"[@\\]par\s+", "", text)
    text = re.sub(r"[@\\]\w+", "", text)  # the reference's own markers
    return "\n".join(line.rstrip() for line in text.splitlines()).strip()


def header_docs(header: pathlib.Path = HEADER) -> dict[str, str]:
    source = header.read_text(encoding="utf-8")
    return {m["name"]: _plain(m["comment"]) for m in _DECLARATION.finditer(source)}


def module_text(header: pathlib.Path = HEADER) -> str:
    docs = header_docs(header)
    body = "".join(f"    {name!r}: {text!r},\n" for name, text in sorted(docs.items()))
    return ('"""Each export\'s comment in include/veskstat.h; written by gen_docs.py."""\n\n'
            "DOCS: dict[str, str] = {\n" + body + "}\n")


if __name__ == "__main__":
    header = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HEADER
    output = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else OUTPUT
    output.write_text(module_text(header), encoding="utf-8")
