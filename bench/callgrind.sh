#!/bin/bash
# callgrind.sh --
#
#	Instructions per iteration of the cases in bench/percall.tcl, counted
#	by valgrind's callgrind: each case runs with 2000 and with 12000
#	iterations, and the difference of the two totals divided by 10000 is
#	printed. Instruction counts do not depend on how busy the machine is,
#	so two builds can be compared exactly.
#
#	Usage:   bash bench/callgrind.sh BUILDDIR ?CASE ...?
#
#	Without cases it runs qcall fcall ocall qloop floop oloop qnew onew.
#	TCLSH names the tclsh to use (default: tclsh; a wrapper script that
#	execs the real one is fine). KEEP=DIR keeps the
#	callgrind output files in DIR (named CASE.N.out), for callgrind_annotate.
#	ITERATIONS="A B" replaces the two iteration counts (for cases whose
#	iteration is long, such as qf100: ITERATIONS="200 1200").
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

set -euo pipefail

if (($# < 1)); then
    echo "usage: bash bench/callgrind.sh BUILDDIR ?CASE ...?" >&2
    exit 2
fi
lib=$(cd "$1" && pwd)
shift
cases=("$@")
if ((${#cases[@]} == 0)); then
    cases=(qcall fcall ocall qloop floop oloop qnew onew)
fi
tclsh=${TCLSH:-tclsh}
script=$(cd "$(dirname "$0")" && pwd)/percall.tcl
out=${KEEP:-$(mktemp -d)}
mkdir -p "$out"

total() {
    local c=$1 n=$2
    # Children are traced so that a tclsh that is a wrapper script (such
    # as tools/tcl9-root's tclsh9.0, which execs Tcl's loader) is counted
    # too; the counts of every program run are added up.
    TCLLIBPATH=$lib valgrind --tool=callgrind --trace-children=yes \
        --callgrind-out-file="$out/$c.$n.out" \
        "$tclsh" "$script" "$c" "$n" >/dev/null 2>"$out/$c.$n.err"
    grep -o 'Collected : [0-9]*' "$out/$c.$n.err" | awk '{s += $3} END {printf "%.0f\n", s}'
}

read -r n1 n2 <<<"${ITERATIONS:-2000 12000}"
for c in "${cases[@]}"; do
    a=$(total "$c" "$n1")
    b=$(total "$c" "$n2")
    printf '%-6s %8d\n' "$c" $(((b - a) / (n2 - n1)))
done
if [[ -z ${KEEP:-} ]]; then
    rm -rf "$out"
fi
