#!/usr/bin/env bash
# Builds Korvelt Terminal and starts it.
set -euo pipefail
root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root_dir/scripts/setup.sh"
build_dir="${KORVELT_BUILD_DIR:-$root_dir/build}"
cmake -S "$root_dir" -B "$build_dir" -G Ninja -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" --target korvelt-terminal
exec "$build_dir/korvelt-terminal" "$@"
