#!/usr/bin/env bash
# The main job: set-up, the builds, and a demonstration of what the system
# does today, on Linux and under Wine (with the 64-bit test build where this
# machine refuses 32-bit programs).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh" </dev/null
bash "$ROOT/scripts/build.sh" </dev/null
source "$ROOT/scripts/wine-session.sh"
bash "$ROOT/scripts/demo.sh"
