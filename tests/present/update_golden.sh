#!/usr/bin/env bash
# Regenerates golden pictures on purpose: the engine's golden scenes
# (present_golden_test: tests/data/present/golden/*.png) and the game's
# screen tour (tour_golden_test: tests/data/tour/golden/<size>/*.png).
# Look at the pictures before committing them.
#   tests/present/update_golden.sh [build folder, default build/default] [present|tour|all, default all]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/default}" && pwd)"
which="${2:-all}"
cd "$(mktemp -d)"
if [ "$which" = all ] || [ "$which" = present ]; then
  cmake --build "$build" --target present_golden_test
  RIBBO_UPDATE_GOLDEN=1 "$build/tests/present/present_golden_test"
fi
if [ "$which" = all ] || [ "$which" = tour ]; then
  cmake --build "$build" --target tour_golden_test ribbojump
  # As the tests run it: no service reachable, so no answer changes a screen.
  RIBBO_SERVICE_URL=http://127.0.0.1:1 RIBBO_UPDATE_GOLDEN=1 "$build/tests/tour/tour_golden_test" \
    --gtest_filter='*EveryScreen*'
fi
git -C "$root" status --short -- tests/data/present/golden tests/data/tour/golden
