"""The examples of docs/python.md and examples/python_tour.py run as shown."""

import re
import subprocess
import sys

import vantrel
from conftest import ROOT


def run_python(code_or_path, *args):
    command = [sys.executable, *([code_or_path] if str(code_or_path).endswith(".py") else ["-c", code_or_path])]
    done = subprocess.run(command + [str(a) for a in args], cwd=ROOT, capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stderr
    return done.stdout


def doc_blocks():
    """The fenced blocks of docs/python.md: (language, text)."""
    text = (ROOT / "docs" / "python.md").read_text()
    return re.findall(r"^```(\w*)\n(.*?)^```", text, flags=re.S | re.M)


def test_the_ten_line_example_prints_what_the_page_shows():
    blocks = doc_blocks()
    first = next(i for i, (language, _) in enumerate(blocks) if language == "python")
    code, shown = blocks[first][1], blocks[first + 1][1]
    assert len(code.strip().splitlines()) == 10
    assert run_python(code) == shown


def test_the_laptop_dask_example_runs():
    laptop = [code for language, code in doc_blocks() if language == "python" and "LocalCluster" in code]
    assert len(laptop) == 1
    out = run_python(laptop[0])
    assert out.startswith("^LU$ [") and "top-1 accuracy: 1.0000 (40/40)" in out


def test_the_tour_runs(tmp_path):
    out = run_python(ROOT / "examples" / "python_tour.py", tmp_path)
    assert "with the fitted model: ^RU$" in out
    assert (tmp_path / "stroke.svg").read_text().rstrip().endswith("</svg>")
    assert vantrel.Model.load(tmp_path / "model.json").figures is not None
