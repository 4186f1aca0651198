#!/usr/bin/env bash
# Installs what is missing for running, builds the program and the sample device folder (no
# tests, benchmarks or fuzzers: ./test.sh builds those), and opens the viewer on FOLDER
# (default: the sample device folder). Without a display it runs a short headless demo that
# writes screenshots.
set -euo pipefail
# A relative FOLDER is the caller's, so it is resolved before the change of folder below.
folder="${1:-}"
if [[ -n "$folder" && "$folder" != /* ]]; then
    folder="$PWD/$folder"
fi
cd "$(dirname "$0")"
scripts/setup run
cmake -S . -B build -G Ninja -DVARNOK_TESTS=OFF -DVARNOK_BENCH=OFF >/dev/null
cmake --build build --target varnok-viewer sampleDevice
program=build/app/varnok-viewer
folder="${folder:-build/sample-device}"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    exec "$program" "$folder"
fi

echo "No display found: running a short headless demo instead."
shots=build/demo-shots
mkdir -p "$shots"
status=0
"$program" --headless --script scripts/demo.script --shots "$shots" \
    --settings build/demo-settings "$folder" || status=$?
if [[ $status -eq 0 ]]; then
    echo "Screenshots written to $shots/"
fi
exit "$status"
