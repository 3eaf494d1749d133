#!/usr/bin/env bash
# tools/tclsuite/run.sh --
#
#	Runs test files of Tcl's own suite twice, once with a plain tclsh and
#	once with Quorvel loaded, and fails on every test that passes plain
#	and not with the package.
#
#	Usage: tools/tclsuite/run.sh ?TCLSH? ?BUILDDIR?
#
#	TCLSH (default: tclsh on PATH) is the interpreter under test and
#	BUILDDIR (default: build/ of this checkout) the folder with Quorvel's
#	pkgIndex.tcl and library built for that Tcl. A TCLSH that is not there
#	skips the stage; a wrapper script must leave a TCL_LIBRARY that it is
#	given in place.
#
#	The tests come from Debian's source package of the Tcl under test:
#	tclX.Y whose upstream version is [info patchlevel] exactly. apt-get
#	fetches it with a private configuration (tools/apt-private: its own
#	sources list, state and cache folders) whose deb-src entries name the
#	archives of the machine's own apt sources (tools/apt-archive), first
#	with their suites and then, when no version matches, with the suites
#	in QUORVEL_TCLSUITE_EXTRA_SUITES as well (default: trixie forky sid,
#	the releases that carry Tcl 9.0 when the machine runs bookworm). A
#	download that fails is tried once more, and files already fetched
#	are kept for the next run. Where the archive serves the upstream
#	tarball and not the rest of the source package, the tarball's tests
#	are used, without Debian's patches. The unpacked source is kept in the
#	cache folder and reused, for every Tcl alike. When it cannot be had,
#	the last line is "skipped: ..." with the cause (the file and the
#	archive's answer, such as an HTTP status, or the versions the archive
#	has) and the exit status 0.
#
#	Plain runs use the tclsh's own script library. Package runs use a copy
#	of it (made by mklib.tcl) whose init.tcl loads Quorvel into the main
#	interpreter only; child interpreters stay plain. Every test file runs
#	directly as "tclsh FILE -verbose pe" in a folder of its own, so no
#	driver adds a call frame; files run in parallel, the two runs of one
#	file one after the other, each with a time bound. Files with a
#	difference run once more in both modes: a test counts as changed when
#	it passed plain in the first round and did not pass with the package
#	in either round. A test that passed with the package in the second
#	round is printed as unstable and not counted. A test that fails in
#	both modes is Tcl's or the machine's and is not counted either.
#
#	Output: a line per finding, "changed: FILE: TEST ..." (with the
#	package run's report indented below it), "crashed: ..." or "timed
#	out: ..." for a package run that did not reach its summary,
#	"allowed: TEST: REASON", "unstable: ..." and "note: ..." (a test that
#	passes with the package only).
#
#	Counting: one check per test file compared. A file passes when none
#	of its tests changed outside the allowed list below (an allowed test
#	is printed and does not fail its file), and when the package run got
#	to the file's summary in every round in which the plain run did (no
#	crash, no time-out). The package not loading, or loading where it
#	should not, fails the stage. The last line is "tclsuite: N passed, M
#	failed", the line before it the numbers of tests; the exit status is
#	1 when M > 0, else 0 (also after "skipped: ...").
#
#	Environment:
#	  QUORVEL_TCLSUITE_CACHE    cache folder (default:
#	                            ${XDG_CACHE_HOME:-~/.cache}/quorvel-tclsuite)
#	  QUORVEL_TCLSUITE_FILES    test files without ".test", or "all" for
#	                            every file but those of sockets and HTTP
#	                            (default: the list in default_files)
#	  QUORVEL_TCLSUITE_JOBS     files run at once (default: cores, at most 8)
#	  QUORVEL_TCLSUITE_TIMEOUT  seconds a file may run (default: 240)
#	  QUORVEL_TCLSUITE_EXTRA_SUITES  see above
#
#	The cache holds the unpacked sources (CACHE/src/), apt's private
#	folders with its log (CACHE/apt/tclX.Y/), and for each run the
#	library copy and every file's log (CACHE/work/tclPATCHLEVEL.XXXXXX/,
#	removed by a run two hours later).
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=../apt-private
source "$root/tools/apt-private"

# Tests that are meant to change. Each entry: test name, a space, the
# reason. The package's throw takes one to three words and raises an
# error of the current object; outside a member, two words are Tcl's
# "throw type message", and the other counts fail with the package's
# messages.
allowed=(
    "error-8.5 throw without words gives the package's usage message, not Tcl's"
    "error-8.6 throw with one word outside a member fails with \"Not in an object\", not Tcl's wrong # args"
    "error-8.7 throw with three words outside a member fails with \"Not in an object\", not Tcl's wrong # args"
)

# The areas whose behaviour the package must leave alone: coroutines,
# errors, execution, namespaces, procedures, apply, tailcall, NRE, info,
# traces, events and timers, TclOO, interpreters, upvar/uplevel and
# variables, with their older companion files. Names missing from a
# version's suite are left out.
default_files=(
    apply basic coroutine error eval event execute info interp
    namespace namespace-old nre oo ooNext2 ooUtil ooProp proc proc-old
    rename resolver safe set set-old stack tailcall thread timer trace
    unknown uplevel upvar var
)

skip() {
    echo "skipped: $*"
    exit 0
}

fail() {
    echo "tclsuite: $*"
    echo "tclsuite: 0 passed, 1 failed"
    exit 1
}

tclsh_arg=${1:-tclsh}
build_arg=${2:-$root/build}

tclsh=$(command -v "$tclsh_arg") || skip "no tclsh '$tclsh_arg'"
[[ -d $build_arg ]] || fail "no build folder $build_arg"
build=$(cd "$build_arg" && pwd)
[[ -f $build/pkgIndex.tcl ]] || fail "no pkgIndex.tcl in $build"

cache=${QUORVEL_TCLSUITE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-tclsuite}
jobs=${QUORVEL_TCLSUITE_JOBS:-}
if [[ -z $jobs ]]; then
    jobs=$(nproc 2>/dev/null || echo 2)
    ((jobs > 8)) && jobs=8
fi
[[ $jobs =~ ^[1-9][0-9]*$ ]] || fail "QUORVEL_TCLSUITE_JOBS must be a positive count"
limit=${QUORVEL_TCLSUITE_TIMEOUT:-240}
[[ $limit =~ ^[1-9][0-9]*$ ]] || fail "QUORVEL_TCLSUITE_TIMEOUT must be a number of seconds"
extra_suites=${QUORVEL_TCLSUITE_EXTRA_SUITES-trixie forky sid}

# Neither mode may see a package path or library of the caller's.
unset TCLLIBPATH TCL_LIBRARY

# ------------------------------------------------------------ the Tcl

info=$(echo 'puts [info patchlevel]; puts [info library]' |
    timeout 60 "$tclsh" 2>&1) || skip "$tclsh does not run: $info"
patchlevel=$(sed -n 1p <<<"$info")
library=$(sed -n 2p <<<"$info")
[[ $patchlevel =~ ^([0-9]+)\.([0-9]+)\.[0-9]+$ ]] ||
    skip "$tclsh reports patchlevel '$patchlevel'"
srcpkg=tcl${BASH_REMATCH[1]}.${BASH_REMATCH[2]}
[[ -f $library/init.tcl ]] || skip "no init.tcl in $tclsh's library '$library'"
echo "tclsuite: $tclsh, Tcl $patchlevel, library $library, package from $build"

# ---------------------------------------------------- fetching the tests

# write_sources DIR NAME ?SUITE...? --
#	Writes DIR/NAME.list: one deb-src line per archive and suite of the
#	machine's apt sources (tools/apt-archive), with its components. With
#	SUITEs, only the archives that have a plain release name among their
#	suites are written, once each, with those suites instead of their own.
write_sources() {
    local dir=$1 out=$2
    shift 2
    mkdir -p "$dir"
    "$root/tools/apt-archive" | awk -v extra="$*" '
        {
            uri = $1; suite = $2; comps = ""
            for (i = 3; i <= NF; i++) comps = comps " " $i
            if (extra == "") { print "deb-src " uri " " suite comps; next }
            if (suite ~ /[-\/]/ || seen[uri]++) next
            n = split(extra, s, / +/)
            for (k = 1; k <= n; k++) print "deb-src " uri " " s[k] comps
        }
    ' >"$dir/$out.list"
}

# upstream_version DEBIAN-VERSION --
#	8.6.13+dfsg-2 -> 8.6.13, 1:9.0.1-1 -> 9.0.1
upstream_version() {
    local v=${1#*:}
    v=${v%-*}
    v=${v%%[+~]*}
    echo "$v"
}

# fetch_source DEST --
#	Fetches and unpacks the source of $srcpkg $patchlevel into DEST.
#	Prints the reason and returns 1 when it cannot: the file and the
#	answer that failed, or the versions the archive has. The downloaded
#	files stay in CACHE/apt/ until the source is unpacked, so that a
#	later run fetches only what is missing.
fetch_source() {
    local dest=$1 apt=$cache/apt/$srcpkg
    apt_private_init "$apt" || { echo "cannot prepare $apt"; return 1; }
    local round version="" log=$apt/apt.log
    : >"$log"
    for round in machine extra; do
        if [[ $round == machine ]]; then
            write_sources "$apt/sources" machine
            if [[ ! -s $apt/sources/machine.list ]]; then
                echo "the machine's apt sources name no archive"
                return 1
            fi
        else
            [[ -n $extra_suites ]] || break
            # shellcheck disable=SC2086
            write_sources "$apt/sources" extra $extra_suites
        fi
        echo "== apt-get update ($round)" >>"$log"
        apt_private "$apt" apt-get -q update >>"$log" 2>&1
        local v
        for v in $(apt_private "$apt" apt-cache showsrc "$srcpkg" 2>>"$log" |
            awk -v p="$srcpkg" '/^Package: / { ok = ($2 == p) } ok && /^Version: / { print $2 }'); do
            if [[ $(upstream_version "$v") == "$patchlevel" ]]; then
                version=$v
                break
            fi
        done
        [[ -n $version ]] && break
    done
    if [[ -z $version ]]; then
        local have
        have=$(apt_private "$apt" apt-cache showsrc "$srcpkg" 2>/dev/null |
            awk -v p="$srcpkg" '/^Package: / { ok = ($2 == p) } ok && /^Version: / { printf "%s ", $2 }')
        if [[ -n $have ]]; then
            echo "no $srcpkg source of version $patchlevel in the archive (it has ${have% })"
        else
            echo "no $srcpkg source in the archive's indexes: $(apt_private_cause "$log") (see $log)"
        fi
        return 1
    fi
    echo "tclsuite: fetching $srcpkg $version" >&2
    local dl=$apt/download/$version
    mkdir -p "$dl"
    local slog=$apt/source.log
    (cd "$dl" && apt_private "$apt" apt-get -q source --download-only \
        "$srcpkg=$version") >"$slog" 2>&1
    local fetched=$?
    cat "$slog" >>"$log"
    local dsc orig
    dsc=$(ls "$dl"/*.dsc 2>/dev/null | head -n 1)
    orig=$(ls "$dl"/*.orig.tar.* 2>/dev/null | head -n 1)
    rm -rf "$dest.new"
    if ((fetched == 0)) && [[ -n $dsc ]] && command -v dpkg-source >/dev/null; then
        # apt has checked every file against the signed index: the source
        # package's own signature needs keys this machine may not have.
        if ! dpkg-source --no-check -x "$dsc" "$dest.new" >>"$log" 2>&1; then
            echo "dpkg-source could not unpack $dsc (see $log)"
            return 1
        fi
        echo "$version" >"$dest.new/.tclsuite-version"
    elif [[ -n $orig ]]; then
        # Some archives serve the upstream tarball and not the rest, and
        # dpkg-source may be missing; the tarball's tests are the same but
        # for Debian's patches.
        local why="no dpkg-source"
        ((fetched == 0)) || why=$(apt_private_cause "$slog")
        mkdir -p "$dest.new"
        if ! tar -xf "$orig" -C "$dest.new" --strip-components=1 >>"$log" 2>&1; then
            echo "tar could not unpack $orig (see $log)"
            return 1
        fi
        echo "$version (upstream tarball alone: $why)" >"$dest.new/.tclsuite-version"
    else
        echo "apt-get source $srcpkg=$version failed twice: $(apt_private_cause "$slog") (see $log)"
        return 1
    fi
    [[ -f $dest.new/tests/all.tcl ]] || { echo "$srcpkg $version has no tests/all.tcl"; return 1; }
    rm -rf "$dest"
    mv "$dest.new" "$dest"
    rm -rf "$dl" "$slog"
}

src=$cache/src/$srcpkg-$patchlevel
mkdir -p "$cache/src" || skip "cannot create the cache folder $cache"
if [[ ! -f $src/.tclsuite-version ]]; then
    command -v apt-get >/dev/null || skip "no apt-get to fetch $srcpkg $patchlevel"
    # One fetch at a time; a run that waited finds the source there.
    exec 9>"$cache/src/$srcpkg.lock"
    command -v flock >/dev/null && flock 9
    if [[ ! -f $src/.tclsuite-version ]]; then
        why=$(fetch_source "$src") || skip "cannot fetch $srcpkg $patchlevel source: $why"
    fi
    exec 9>&-
fi
tests=$src/tests
echo "tclsuite: tests of $srcpkg $(cat "$src/.tclsuite-version") in $src"

# ------------------------------------------------------------ the files

if [[ ${QUORVEL_TCLSUITE_FILES:-} == all ]]; then
    files=()
    for f in "$tests"/*.test; do
        name=$(basename "$f" .test)
        case $name in
        socket* | http* | *[Ss]ocket*) continue ;;
        esac
        files+=("$name")
    done
elif [[ -n ${QUORVEL_TCLSUITE_FILES:-} ]]; then
    read -r -a files <<<"$QUORVEL_TCLSUITE_FILES"
else
    files=("${default_files[@]}")
fi
chosen=()
missing=()
for name in "${files[@]}"; do
    if [[ -f $tests/$name.test ]]; then
        chosen+=("$name")
    else
        missing+=("$name")
    fi
done
((${#chosen[@]} > 0)) || fail "none of the test files is in $tests"
((${#missing[@]} == 0)) || echo "tclsuite: not in this version: ${missing[*]}"

# ----------------------------------------------------------- the library

# A folder of this run's own: runs of the same Tcl may overlap (a
# developer's beside CI's). Folders of earlier runs go after two hours.
mkdir -p "$cache/work" || fail "cannot create $cache/work"
find "$cache/work" -mindepth 1 -maxdepth 1 -name "tcl$patchlevel*" -mmin +120 \
    -exec rm -rf {} + 2>/dev/null
work=$(mktemp -d "$cache/work/tcl$patchlevel.XXXXXX") || fail "cannot create a folder in $cache/work"
copy=$work/lib/$(basename "$library")
"$tclsh" "$here/mklib.tcl" "$library" "$copy" "$build" ||
    fail "cannot copy the script library to $copy"

# Each mode must be what it says: the package in the main interpreter of
# package runs only, never in a child, and the same library in both.
cat >"$work/probe.tcl" <<'EOF'
set child [interp create]
puts [list [package provide Quorvel] [$child eval {package provide Quorvel}] [info library]]
EOF
probe() {
    TCL_LIBRARY=$1 timeout 60 "$tclsh" "$work/probe.tcl" 2>&1 </dev/null
}
got=$(probe "$library")
[[ $got == "{} {} $library" ]] || fail "the plain tclsh is not plain: $got"
got=$(probe "$copy")
if [[ $got == "{} {} $library" ]]; then
    fail "with TCL_LIBRARY=$copy the tclsh still reads its own library (does $tclsh set TCL_LIBRARY itself?)"
fi
[[ $got == "1.0 {} $library" ]] ||
    fail "the package tclsh does not load Quorvel in its main interpreter alone: $got"

# ------------------------------------------------------------- running

# run_file MODE NAME --
#	Runs one test file in WORK/MODE/NAME/ and leaves NAME.log, NAME.rc
#	(its exit status) and NAME.time (seconds) beside that folder.
run_file() {
    local mode=$1 name=$2 lib=$library
    [[ $mode == package ]] && lib=$copy
    local dir=$work/$mode/$name
    rm -rf "$dir"
    mkdir -p "$dir"
    local rc=0 start=$SECONDS
    (cd "$dir" && TCL_LIBRARY=$lib timeout -k 10 "$limit" "$tclsh" \
        "$tests/$name.test" -verbose pe -testdir "$tests" -tmpdir "$dir") \
        >"$dir.log" 2>&1 </dev/null || rc=$?
    echo "$((SECONDS - start))" >"$dir.time"
    echo "$rc" >"$dir.rc"
}

# run_all ROUND NAME... --
#	Runs the files, $jobs at a time, each first plain and then with the
#	package (some of Tcl's tests use fixed file names, so the two runs of
#	one file must not overlap), and moves the results to WORK/ROUND/.
#	xargs keeps the count and waits for every file.
run_all() {
    local round=$1
    shift
    export -f run_file
    export library copy limit tclsh tests work
    printf '%s\n' "$@" | xargs -d '\n' -P "$jobs" -I '{}' \
        bash -c 'run_file plain "$1"; run_file package "$1"' run_all '{}'
    mkdir -p "$work/$round"
    mv "$work/plain" "$work/package" "$work/$round/"
}

# passed LOG -- the names of the tests that passed, sorted.
passed() {
    sed -n 's/^++++ \(.*\) PASSED$/\1/p' "$1" | LC_ALL=C sort
}

# failed LOG -- the names of the tests that failed, sorted.
failed() {
    sed -n 's/^==== \(.*\) FAILED$/\1/p' "$1" | LC_ALL=C sort
}

# finished LOG -- whether cleanupTests printed its summary.
finished() {
    grep -qE "^[^ ]+\.test:[[:space:]]+Total[[:space:]]" "$1"
}

# changed ROUND NAME --
#	Prints the tests that passed plain and did not pass with the package.
changed() {
    LC_ALL=C comm -23 <(passed "$work/$1/plain/$2.log") \
        <(passed "$work/$1/package/$2.log")
}

start=$SECONDS
run_all round1 "${chosen[@]}"
again=()
for name in "${chosen[@]}"; do
    if [[ -n $(changed round1 "$name") ]] ||
        [[ $(cat "$work/round1/package/$name.rc" 2>/dev/null) != 0 &&
            $(cat "$work/round1/plain/$name.rc" 2>/dev/null) == 0 ]] ||
        { finished "$work/round1/plain/$name.log" &&
            ! finished "$work/round1/package/$name.log"; }; then
        again+=("$name")
    fi
done
if ((${#again[@]} > 0)); then
    run_all round2 "${again[@]}"
fi
echo "tclsuite: ${#chosen[@]} files in $((SECONDS - start)) s, $jobs at a time" \
    "(${#again[@]} run twice: ${again[*]:-none}); slowest runs:" \
    "$(cd "$work/round1" && grep -H . plain/*.time package/*.time 2>/dev/null |
        sed 's|^\([a-z]*\)/\(.*\)\.time:\(.*\)|\3 \2 (\1)|' | sort -rn | head -n 3 |
        awk '{ printf "%s%s %s %d s", (NR > 1 ? ", " : ""), $2, $3, $1 }')"

# ------------------------------------------------------------ comparing

declare -A reason
for entry in "${allowed[@]}"; do
    reason[${entry%% *}]=${entry#* }
done

files_passed=0
files_failed=0
tests_compared=0
tests_both=0
runs=()
confirmed=()
allowed_seen=()
unstable=()
only_package=()

for name in "${chosen[@]}"; do
    ok=1
    r1=$work/round1
    tests_compared=$((tests_compared + $(passed "$r1/plain/$name.log" | grep -c .)))
    tests_both=$((tests_both + $(LC_ALL=C comm -12 <(failed "$r1/plain/$name.log") \
        <(failed "$r1/package/$name.log") | grep -c .)))
    while read -r t; do
        only_package+=("$name.test: $t")
    done < <(LC_ALL=C comm -13 <(passed "$r1/plain/$name.log") \
        <(passed "$r1/package/$name.log"))

    # Both runs must have happened: a file that left no status behind
    # was never compared.
    if [[ ! -f $r1/plain/$name.rc || ! -f $r1/package/$name.rc ]]; then
        runs+=("crashed: $name.test: left no result in both modes")
        files_failed=$((files_failed + 1))
        continue
    fi

    # The run itself: a crash or a hang with the package alone is a fault
    # of its own, whatever the tests before it did.
    for r in round1 round2; do
        [[ -f $work/$r/package/$name.rc ]] || continue
        rcp=$(cat "$work/$r/plain/$name.rc" 2>/dev/null)
        rck=$(cat "$work/$r/package/$name.rc")
        if finished "$work/$r/plain/$name.log" &&
            ! finished "$work/$r/package/$name.log"; then
            case $rck in
            124 | 137) how="timed out: $name.test ($r): with the package the file ran past the $limit s bound" ;;
            *) how="crashed: $name.test ($r): with the package the file ended with status $rck before its summary" ;;
            esac
            runs+=("$how (plain: status $rcp)")
            ok=0
        fi
    done

    # Changed: passed plain in the first round and did not pass with the
    # package in either round.
    while read -r t; do
        # (grep -q on a pipe would stop the writer early, and pipefail
        # would call the match a failure.)
        if grep -qxF -- "$t" <(passed "$work/round2/package/$name.log"); then
            unstable+=("$name.test: $t")
        elif [[ -n ${reason[$t]+x} ]]; then
            allowed_seen+=("$t: ${reason[$t]}")
        else
            confirmed+=("$name $t")
            ok=0
        fi
    done < <(changed round1 "$name")
    if ((ok)); then
        files_passed=$((files_passed + 1))
    else
        files_failed=$((files_failed + 1))
    fi
done

for line in "${runs[@]}"; do
    echo "$line"
done
for entry in "${confirmed[@]}"; do
    name=${entry%% *}
    t=${entry#* }
    if ! grep -qxF -- "$t" <(failed "$work/round1/package/$name.log"); then
        echo "changed: $name.test: $t passes plain and did not run with the package"
        continue
    fi
    echo "changed: $name.test: $t passes plain and fails with the package:"
    awk -v t="$t" '
        !on && index($0, "==== " t " ") == 1 { on = 1 }
        on { print "    " $0; if ($0 == "==== " t " FAILED") exit }
    ' "$work/round1/package/$name.log" | head -n 40
done
for line in "${allowed_seen[@]}"; do
    echo "allowed: $line"
done
for line in "${unstable[@]}"; do
    echo "unstable: $line (changed in one round only, not counted)"
done
for line in "${only_package[@]}"; do
    echo "note: $line passes with the package only (not counted)"
done
echo "tclsuite: $tests_compared tests passed plain; ${#confirmed[@]} changed," \
    "${#allowed_seen[@]} allowed, ${#unstable[@]} unstable;" \
    "$tests_both fail in both modes (not counted); logs in $work"
if ((tests_compared == 0 && files_failed == 0)); then
    echo "tclsuite: no test passed plain, so nothing was compared"
    files_failed=1
fi
echo "tclsuite: $files_passed passed, $files_failed failed"
((files_failed == 0))
