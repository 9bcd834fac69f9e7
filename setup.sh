#!/usr/bin/env bash
# Tarnovex set-up: installs what is missing (Debian 12), builds, then runs the program or
# the whole test suite.
#
#   ./setup.sh run            install, build and start Tarnovex
#   ./setup.sh run --demo     the same on the virtual camera and microphone (no hardware)
#   ./setup.sh test           install, build and run every test (plus a sanitizer build)
#
# Run it as root or as a user who may use sudo.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-multimedia-dev qt6-qpa-plugins libqt6opengl6-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-tools
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libpulse-dev
    pulseaudio pulseaudio-utils
    xvfb openbox xdotool wmctrl x11-utils
    ffmpeg libgtest-dev libbenchmark-dev fonts-dejavu-core procps
    desktop-file-utils python3
    dosfstools fusefat # the FAT storage test: mkfs.vfat, and FUSE FAT where the kernel has no vfat
    gstreamer1.0-x # ximagesink: the camera start benchmark's gst-launch pipeline
    libyuv-dev # the live view's scaling and colour conversion
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "setup.sh: installing packages needs root; run as root or install sudo" >&2
        exit 1
    fi
}

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "setup.sh: installing ${missing[*]}"
        as_root apt-get update
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

jobs=$(nproc 2>/dev/null || echo 2)

# Both builds and the recordings the tests make need about 10 GB; a full disk otherwise shows up
# as a linker error half-way through the build.
check_space() {
    local need_kb=$((10 * 1024 * 1024)) free_kb
    free_kb=$(df -Pk "$here" | awk 'NR == 2 { print $4 }')
    if [ -n "$free_kb" ] && [ "$free_kb" -lt "$need_kb" ]; then
        echo "setup.sh: only $((free_kb / 1024)) MB free in $here; building and testing need about 10 GB" >&2
    fi
}

build() {
    local dir=$1; shift
    # A folder configured by hand with another generator is configured afresh.
    if [ -f "$here/$dir/CMakeCache.txt" ] \
        && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$here/$dir/CMakeCache.txt"; then
        rm -rf "${here:?}/$dir"
    fi
    cmake -S "$here" -B "$here/$dir" -G Ninja "$@" >/dev/null
    cmake --build "$here/$dir" -j "$jobs"
}

case "${1:-}" in
run)
    install_packages
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    if [ "${2:-}" = "--demo" ]; then
        exec "$here/tools/testbench/tarnovex-bench" --demo -- "$here/build/src/tarnovex"
    fi
    exec "$here/build/src/tarnovex"
    ;;
test)
    install_packages
    check_space
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    build build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTARNOVEX_SANITIZE=ON -DTARNOVEX_BUILD_BENCH=OFF
    status=0
    echo "== AddressSanitizer and UndefinedBehaviorSanitizer build =="
    # intercept_tls_get_addr=0: LeakSanitizer's own tracking of dynamic thread-local blocks
    # misreads glibc 2.36's blocks and can crash the exit-time check (tests/sanitizers).
    ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=8:detect_stack_use_after_return=0:intercept_tls_get_addr=0 \
    LSAN_OPTIONS="suppressions=$here/tools/sanitizers/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/tools/sanitizers/ubsan.supp" \
        ctest --test-dir "$here/build-sanitize" -j "$jobs" --output-on-failure || status=1
    echo "== Release build =="
    ctest --test-dir "$here/build" -j "$jobs" --output-on-failure || status=1
    exit $status
    ;;
*)
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    exit 64
    ;;
esac
