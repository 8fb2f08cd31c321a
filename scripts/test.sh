#!/usr/bin/env bash
# Builds everything and runs every test: core and shell (CTest, the end-to-end test under
# Xvfb included) and the front end's unit tests.
set -euo pipefail
root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root_dir/scripts/setup.sh" --test
build_dir="${KORVELT_BUILD_DIR:-$root_dir/build}"
jobs="$(nproc)"
cmake -S "$root_dir" -B "$build_dir" -G Ninja -DBUILD_TESTING=ON >/dev/null
cmake --build "$build_dir" -j "$jobs"
(cd "$root_dir/frontend" && npm test --silent)
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
