#!/usr/bin/env bash
# run.sh --
#
#	Builds the package's fuzzer (CMake's target quorvel-fuzz: libFuzzer,
#	AddressSanitizer and UBSan, the Tcl that CMake finds) and runs it on
#	the seed corpus for a while.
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
#	QUORVEL_FUZZ_JOBS=N runs N workers side by side (default 1), and
#	QUORVEL_JOBS=N builds with N jobs (default: the cores, at most 8).
#
#	The compiler is $CXX_FUZZ, else clang++-14 or clang++. The Tcl is the
#	one CMake finds, as for the package itself; TCL_INCLUDE=<folder of
#	tcl.h> picks its headers, and QUORVEL_FUZZ_CMAKE_ARGS=FILE adds the
#	CMake options in FILE, one a line: with the cmake-args of
#	tools/tcl9-root the fuzzer runs on that Tcl 9 (its build folder is
#	then build-fuzz-NAME, NAME the folder of FILE, unless
#	QUORVEL_FUZZ_BUILD says otherwise).

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
argsfile=${QUORVEL_FUZZ_CMAKE_ARGS:-}
if [ -n "$argsfile" ]; then
    [ -f "$argsfile" ] || { echo "run.sh: no file $argsfile" >&2; exit 2; }
    build=${QUORVEL_FUZZ_BUILD:-$root/build-fuzz-$(basename "$(cd "$(dirname "$argsfile")" && pwd)")}
else
    build=${QUORVEL_FUZZ_BUILD:-$root/build-fuzz}
fi
seconds=${1:-120}
shift || true
jobs=${QUORVEL_FUZZ_JOBS:-1}
buildjobs=${QUORVEL_JOBS:-}
if [ -z "$buildjobs" ]; then
    buildjobs=$(nproc 2>/dev/null || echo 2)
    [ "$buildjobs" -le 8 ] || buildjobs=8
fi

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

cmakeargs=(-DQUORVEL_FUZZ=ON "-DCMAKE_CXX_COMPILER=$(command -v "$cxx")")
if [ -n "${TCL_INCLUDE:-}" ]; then
    cmakeargs+=("-DTCL_INCLUDE_PATH=$TCL_INCLUDE")
fi
if [ -n "$argsfile" ]; then
    mapfile -t extra <"$argsfile"
    cmakeargs+=("${extra[@]}")
fi
mkdir -p "$build/corpus"
binary=$build/quorvel-fuzz
log=$build/run-sh-build.log
echo "run.sh: building $binary with $cxx"
if ! { cmake -S "$root" -B "$build" "${cmakeargs[@]}" &&
       cmake --build "$build" --target quorvel-fuzz -j"$buildjobs"; } \
        >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "run.sh: the build failed (see $log)" >&2
    echo "fuzz: 0 passed, 1 failed"
    exit 2
fi
grep -E '^-- (Tcl of|Building for)' "$log" | sed 's/^-- /run.sh: /'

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
