#!/usr/bin/env bash
# Painted frames of the live view in 10 s, on all cores and pinned to two.
#   bench/liveview/run-liveframes.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$here/build}
runner=$here/tools/testbench/tarnovex-bench
export TARNOVEX_GST_PLUGIN_DIR=$build/gst-plugins
exe=$build/bench/liveview/bench_liveframes
"$runner" --xvfb -- "$exe" "all cores"
"$runner" --xvfb -- taskset -c 0,1 "$exe" "two cores (taskset -c 0,1)"
