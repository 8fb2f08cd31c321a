#!/usr/bin/env bash
# The host list benchmark through the page (bench/hosts_list_page.ts), started as the window
# flood benchmark is: the built program under Xvfb, driven through WebKitWebDriver, with 10,000
# and 100,000 saved hosts, paired with store_hosts_list_bench's raw query. Build first.
set -euo pipefail
KORVELT_BENCH_SCRIPT=bench:hosts exec "$(dirname "${BASH_SOURCE[0]}")/window_flood.sh"
