#!/usr/bin/env bash
# Installs the Python package the way docs/python.md tells users to (a fresh
# venv over Debian's python3, pip with no index), then runs its tests against
# the installed copy, comparing with the programs of a build folder.
#   scripts/test-python-package.sh [build folder with vantrel-tool, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
venv=$(mktemp -d)
trap 'rm -rf "$venv"' EXIT

/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --quiet --no-index --no-build-isolation ./python
VANTREL_BUILD_DIR="$build" "$venv/bin/python" -m pytest -q -p no:cacheprovider python/tests
