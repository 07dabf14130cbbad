#!/usr/bin/env bash
# Starts the built program. Windowed when a display is available, headless otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/default
if [ -x "$bin/host/ribbojump" ]; then
  exec "$bin/host/ribbojump" "$@"
fi
exec "$bin/engine/ribbo_sample" "$@"
