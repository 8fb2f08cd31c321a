#!/usr/bin/env bash
# The window flood benchmark (bench/window_flood.ts): the built program under Xvfb, driven
# through WebKitWebDriver against a loopback sshd, inside a private Secret Service. Build
# first (./scripts/test.sh or cmake --build build). Prints its figures at the end.
# KORVELT_BENCH_SCRIPT runs another window benchmark of tests/e2e/package.json the same way.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVELT_BUILD_DIR:-$root/build}"
export KORVELT_BINARY="$build/korvelt-terminal"
WEBKIT_WEBDRIVER="$(command -v WebKitWebDriver)"
export WEBKIT_WEBDRIVER
export KORVELT_KEYRING_TIMEOUT=600
# A driven window keeps GL compositing for its screenshots; measure it as users run it.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
exec "$root/tests/keyring/run_with_secret_service.sh" \
  xvfb-run -a -s "-screen 0 ${KORVELT_BENCH_SCREEN:-1600x1000}x24" \
  npm --prefix "$root/tests/e2e" run --silent "${KORVELT_BENCH_SCRIPT:-bench:flood}"
