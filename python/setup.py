"""Builds the extension vantrel._vantrel by driving the project's CMake build.

The C++ sources stay where they are, one folder up: CMake compiles the
libraries the module needs (with the project's flags, -ffp-contract=off
among them) and the module itself, and setuptools installs the result.
Nothing is fetched: pybind11 and numpy come from the system (Debian's
python3-pybind11, pybind11-dev, python3-numpy).

    /usr/bin/python3 -m venv --system-site-packages .venv
    .venv/bin/pip install --no-index --no-build-isolation ./python
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_ROOT = Path(__file__).resolve().parent.parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(6, os.cpu_count() or 1)))
        configure = [
            "cmake", "-S", str(SOURCE_ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVANTREL_PYTHON=ON",
            "-DVANTREL_TESTS=OFF",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_vantrel", "-j", jobs],
                       check=True)
        built = build_dir / "python" / "vantrel" / Path(self.get_ext_filename(ext.name)).name
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(ext_modules=[CMakeExtension("vantrel._vantrel")], cmdclass={"build_ext": CMakeBuild})
