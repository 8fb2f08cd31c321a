#!/usr/bin/env bash
# Builds everything and runs every test: core and shell (CTest: the check that no source
# includes a floor above its own, the end-to-end test under Xvfb included) and the front
# end's unit tests.
set -euo pipefail
root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root_dir/scripts/setup.sh" --test
build_dir="${KORVELT_BUILD_DIR:-$root_dir/build}"
jobs="$(nproc)"
cmake -S "$root_dir" -B "$build_dir" -G Ninja -DBUILD_TESTING=ON >/dev/null
cmake --build "$build_dir" -j "$jobs"
(cd "$root_dir/frontend" && npm test --silent)
status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" || status=$?
# A developer's run may skip tests whose peer could not start (CI fails them instead):
# say how many and why.
log="$build_dir/Testing/Temporary/LastTest.log"
if [[ -f "$log" ]] && grep -q ': Skipped$' "$log"; then
  echo "Skipped tests, by reason:"
  grep -A1 ': Skipped$' "$log" | grep -v -e ': Skipped$' -e '^--$' | sort | uniq -c | sort -rn
fi
exit "$status"
