#!/usr/bin/env bash
# Regenerates the golden pictures of present_golden_test on purpose: renders
# every golden scene and overwrites tests/data/present/golden/*.png. Look at
# the pictures before committing them.
#   tests/present/update_golden.sh [build folder, default build/default]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/default}" && pwd)"
cmake --build "$build" --target present_golden_test
cd "$(mktemp -d)"
RIBBO_UPDATE_GOLDEN=1 "$build/tests/present/present_golden_test"
git -C "$root" status --short -- tests/data/present/golden
