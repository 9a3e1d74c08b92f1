"""Shared fixtures: the project's examples, the command-line binaries the
results are compared with, and generated labelled strokes.

The binaries come from VANTREL_BUILD_DIR (default: the project's build/);
.ci/run sets it. Without them the comparisons are skipped, not passed.
"""

import json
import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"


def _binary(name):
    build = Path(os.environ.get("VANTREL_BUILD_DIR", ROOT / "build"))
    path = build / name
    if not path.exists():
        if "VANTREL_BUILD_DIR" in os.environ:
            pytest.fail(f"{path} is missing; build the project first")
        pytest.skip(f"{path} is missing: set VANTREL_BUILD_DIR to a build of the project")
    return path


@pytest.fixture(scope="session")
def examples():
    return EXAMPLES


@pytest.fixture(scope="session")
def tool():
    """Runs vantrel-tool; returns the completed process (text)."""
    path = _binary("vantrel-tool")

    def run(*args, check=True):
        done = subprocess.run([str(path), *map(str, args)], capture_output=True, text=True)
        if check and done.returncode != 0:
            raise AssertionError(f"vantrel-tool {' '.join(map(str, args))} failed: {done.stderr}")
        return done

    return run


def tool_error(done):
    """The one line vantrel-tool printed on stderr, without its prefix."""
    lines = done.stderr.strip().splitlines()
    assert done.returncode != 0 and lines, done
    assert lines[-1].startswith("vantrel-tool: "), lines
    return lines[-1][len("vantrel-tool: "):]


def batch_output(done):
    return [json.loads(line) for line in done.stdout.splitlines()]


@pytest.fixture(scope="session")
def generated(tmp_path_factory):
    """A few hundred labelled strokes from make-labelled-strokes: angles and
    pen points, over the bundled pen dictionary."""
    make = _binary("make-labelled-strokes")
    folder = tmp_path_factory.mktemp("generated")
    files = {}
    for name, extra in {"angles": [], "points": ["--points"]}.items():
        path = folder / f"{name}.jsonl"
        with open(path, "w") as out:
            subprocess.run([str(make), str(EXAMPLES / "pen_dict.txt"), "-n", "200", "--sigma", "0.6",
                            "--seed", "7", *extra], stdout=out, check=True)
        files[name] = path
    return files
