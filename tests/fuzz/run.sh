#!/usr/bin/env bash
# run.sh --
#
#	Builds the package's fuzzer with libFuzzer, AddressSanitizer and
#	UBSan, and runs it on the seed corpus for a while.
#
#	  bash tests/fuzz/run.sh ?seconds? ?libFuzzer option ...?
#
#	Seconds default to 120. The build goes to build-fuzz/ at the top of
#	the source tree (QUORVEL_FUZZ_BUILD overrides it); inputs the run
#	finds go to build-fuzz/corpus, so the seed corpus stays as committed.
#	Any crash, sanitizer report, leak or broken invariant stops the run
#	with libFuzzer's non-zero exit status and leaves the input as
#	build-fuzz/crash-* (replay it with the binary and the file; set
#	QUORVEL_FUZZ_PRINT=1 to see its script). The last line is
#	"fuzz: 1 passed, 0 failed" or "fuzz: 0 passed, 1 failed".
#	QUORVEL_FUZZ_JOBS=N runs N workers side by side (default 1).

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QUORVEL_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-120}
shift || true
jobs=${QUORVEL_FUZZ_JOBS:-1}

cxx=${CXX_FUZZ:-}
if [ -z "$cxx" ]; then
    for c in clang++-14 clang++; do
        if command -v "$c" >/dev/null 2>&1; then cxx=$c; break; fi
    done
fi
if [ -z "$cxx" ]; then
    echo "run.sh: no clang++ found (apt-get install clang-14 libclang-rt-14-dev)" >&2
    exit 2
fi

tclinc=${TCL_INCLUDE:-}
if [ -z "$tclinc" ]; then
    for d in /usr/include/tcl8.6 /usr/include/tcl /usr/local/include; do
        if [ -f "$d/tcl.h" ]; then tclinc=$d; break; fi
    done
fi
if [ -z "$tclinc" ]; then
    echo "run.sh: tcl.h not found (apt-get install tcl8.6-dev)" >&2
    exit 2
fi

mkdir -p "$build/corpus"
binary=$build/quorvel-fuzz
sources=("$here/fuzz.cpp" "$here/tclpeek.cpp" "$root"/src/*.cpp)
# tclpeek.cpp reads one flag of Tcl's command record from Tcl's private
# headers (tcl8.6-dev installs them); without them it builds all the same.
private=()
if [ -d "$tclinc/tcl-private/unix" ]; then
    private=(-I"$tclinc/tcl-private/unix")
fi
if [ ! -x "$binary" ] || [ -n "$(find "${sources[@]}" "$root/src/quorvel.h" -newer "$binary" 2>/dev/null)" ]; then
    echo "run.sh: building $binary with $cxx"
    # The package sources go straight into the fuzzer, calling the real
    # libtcl (no stubs); its records come from malloc, where ASan sees them,
    # and so does Tcl's memory (see TclpAlloc in fuzz.cpp).
    "$cxx" -std=c++17 -g -O1 -fno-omit-frame-pointer \
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
        -DQUORVEL_SYSTEM_MALLOC -I"$tclinc" "${private[@]}" -I"$root/src" \
        "${sources[@]}" -ltcl8.6 \
        -Wl,--export-dynamic-symbol=TclpAlloc \
        -Wl,--export-dynamic-symbol=TclpFree \
        -Wl,--export-dynamic-symbol=TclpRealloc \
        -o "$binary.new"
    mv "$binary.new" "$binary"
fi

cd "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096
      -max_len=4096 -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
    args+=(-jobs="$jobs" -workers="$jobs")
fi
code=0
"$binary" "${args[@]}" "$@" "$build/corpus" "$here/corpus" || code=$?
if [ "$code" -eq 0 ]; then
    echo "fuzz: 1 passed, 0 failed"
else
    echo "run.sh: the fuzzer stopped with status $code; the input is in $build" >&2
    echo "fuzz: 0 passed, 1 failed"
fi
exit "$code"
