#!/usr/bin/env bash
# Runs the Kaitai test for CTest: the descriptions compiled and read back against zr7 in BUILD_DIR.
# Without node and npm the test is skipped (status 77); the pinned packages are installed with
# npm ci whenever the lock file is newer than what is installed.
#   bash docs/kaitai/run_test.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:?usage: run_test.sh BUILD_DIR}" && pwd)"
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "node and npm are not installed: the Kaitai test is skipped"
  exit 77
fi
cd "$here"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
PLANOX_BUILD="$build" node --test kaitai.test.js
