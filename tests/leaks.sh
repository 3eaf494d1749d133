#!/usr/bin/env bash
# leaks.sh --
#
#	Leak check. Builds the sanitizer build (build-asan/, or the folder in
#	QUORVEL_ASAN_BUILD) and runs a workload under LeakSanitizer: a child
#	interpreter gets 100 classes with single and multiple inheritance and
#	10000 objects, members are called three and more times on most of
#	them (so that body copies are made), object and class variables and
#	list commands are used, some objects are destroyed, a constructor
#	fails, objects are renamed into a namespace with its own "my", a
#	coroutine is left suspended inside a member, and then the
#	interpreter is deleted with everything still in it. A second child
#	interpreter does the same with a safe interpreter.
#
#	Tcl keeps freed blocks in pools of its own, and a freed block still
#	holds the pointers it held in use (a hash entry's value, a command's
#	client data). LeakSanitizer counts those as references, so a leaked
#	record that a Tcl block once pointed to would pass unseen. A small
#	preloaded library (tests/tclmalloc.cpp, CMake's target tclmalloc)
#	therefore routes Tcl's allocator (TclpAlloc, TclpFree, TclpRealloc,
#	which libtcl calls through its PLT) to malloc: freed blocks are then
#	really freed, and the strings and internal representations of leaked
#	values are seen as well.
#
#	A leak counts when its allocation stack passes through the package
#	library. Tcl's own blocks that are still held at exit may be reported
#	too and are not counted. A suppression file cannot make that
#	distinction: LeakSanitizer suppresses a leak when any frame of its
#	stack matches, and every stack of the package's allocations passes
#	through Tcl's evaluation. So the report is read block by block.
#
#	Values are a blind spot of LeakSanitizer even so: a value header
#	lives in a pool that stays reachable, and through it the value's
#	string. So the shim also counts Tcl's live blocks, and the workload
#	runs its whole cycle twice: the second cycle must give back (within
#	a few blocks of Tcl's own drift) what it took, or something kept
#	references to values.
#
#	Some paths can leave memory behind that the interpreter's deletion
#	still frees (an entry kept in a table, a cache without bound), so a
#	third phase repeats them in a live interpreter and reads, besides
#	Tcl's blocks, the bytes of the whole heap (the package's records are
#	malloc blocks of their own in this build): a round of failing member
#	calls, throw in members, coroutines, classes defined over commands
#	or refused, members removed while their call binds arguments;
#	objects that each call a large member, whose body copies must stop
#	at their budget; a suspended coroutine renamed and resumed; coroutines
#	that no name reaches and objects destroyed after their namespace was
#	deleted; members changed after calls by prefix; and child
#	interpreters made and deleted by the hundred, plain and with twenty
#	coroutines suspended in members. Later runs must keep no more than
#	the limits shown. The cycle above, with two interpreters, cannot
#	tell a block kept per interpreter from Tcl's drift; the interpreter
#	phases can, as their limits stay below one block per interpreter.
#
#	Exit status: 0 when no leak passes through the package, the second
#	cycle gave its blocks back and the repeated runs kept nothing, 1
#	otherwise (the leak blocks are printed), 2 when the check could not
#	run. Prints "leaks: N passed,
#	M failed" as its last line.

set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${QUORVEL_ASAN_BUILD:-$root/build-asan}
cxx=${CXX:-g++}
# Build jobs: QUORVEL_JOBS, else the cores, at most 8.
buildjobs=${QUORVEL_JOBS:-}
if [ -z "$buildjobs" ]; then
    buildjobs=$(nproc 2>/dev/null || echo 2)
    [ "$buildjobs" -le 8 ] || buildjobs=8
fi

fail_setup() {
    echo "leaks.sh: $*" >&2
    echo "leaks: 0 passed, 1 failed"
    exit 2
}

asan=$("$cxx" -print-file-name=libasan.so)
case $asan in
    /*) [ -e "$asan" ] || fail_setup "$cxx has no libasan.so" ;;
    *) fail_setup "$cxx knows no libasan.so" ;;
esac
tclsh=$(command -v tclsh8.6 || command -v tclsh) || fail_setup "no tclsh"

cmake -S "$root" -B "$build" -DQUORVEL_SANITIZE=ON >"$build.leaks-configure.log" 2>&1 \
    || { cat "$build.leaks-configure.log" >&2; fail_setup "cmake configure failed"; }
cmake --build "$build" -j"$buildjobs" --target quorvel tclmalloc \
    >"$build.leaks-build.log" 2>&1 \
    || { tail -40 "$build.leaks-build.log" >&2; fail_setup "build failed"; }
rm -f "$build.leaks-configure.log" "$build.leaks-build.log"
# The allocator shim (tests/tclmalloc.cpp), built by CMake for the same Tcl.
shim=$build/leaks/tclmalloc.so
[ -f "$shim" ] || fail_setup "the build made no $shim"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/workload.tcl" <<'EOF'
# Loads the package into a child interpreter, fills it, deletes it.
package require Quorvel
set ifneeded [package ifneeded Quorvel [package present Quorvel]]

# The paths that a live interpreter takes again and again: each round
# must give back what it took. "setupRound" defines what the rounds use.
set setupRound {
    class Over {} {} {}
    class Shape {} {} {}
    member Shape:run {script} {eval $script}
    member Shape:need {a {b 2}} {list $a $b}
    member Shape:fail {} {error "fails on purpose"}
    member Shape:deep {n} {
        if {$n > 0} {return [[this] deep [expr {$n - 1}]]}
        yield bottom
        return [this]
    }
    class Bind {} {} {}
    member Bind:m {x} {return $x}
    proc libThrow {} {throw {LIB ERR} "from a procedure"}
    Shape sh
    Shape sb
}
set round {
    # A class defined over an existing command, and removed.
    proc ::Over2 {args} {return plain}
    class Over2 {} {} {}
    ~class Over2
    # Classes refused for a bad constructor formal.
    catch {class BadF {a {}} {} {}}
    catch {class BadF "a \"b" {} {}}
    catch {class BadF:Nope {} {} {}}
    # Removed members with defaults and rest arguments.
    # (The formal list is made afresh, as a literal one would be shared
    # by every round and hide what each definition keeps of it.)
    foreach d {1 2 3 4 5} {
        member Over:withDefaults [string cat "{a $d} " "{b {x y}} args"] {list $a $b $args}
        ~member Over:withDefaults
    }
    # A member removed, and its object destroyed, while its call binds
    # arguments; then both made again.
    Bind sm0
    sm0 m 0
    ~Bind sm0
    Bind sm
    sm m 1; sm m 2; sm m 3
    trace add variable ::x write {apply {args {~Bind sm; ~member Bind:m}}}
    catch {quorvelExec sm m 5}
    trace remove variable ::x write {apply {args {~Bind sm; ~member Bind:m}}}
    unset -nocomplain ::x
    member Bind:m {x} {return $x}
    # Failing member calls.
    catch {sh nosuch 1 2}
    catch {sh need}
    catch {sh need 1 2 3}
    catch {sh fail}
    catch {sh ne}
    # this and throw in coroutines, one left to be deleted suspended.
    coroutine roundCo sh run {yield [this]; this}
    roundCo
    coroutine roundCo2 sb run {yield [this]; my v 1}
    rename roundCo2 ""
    # Tcl's form of throw in members: in the body, in code it calls,
    # under uplevel #0.
    catch {sh run {throw {APP ERR} "in the body"}}
    catch {sh run {libThrow}}
    catch {sh run {uplevel #0 {throw {APP UP} up}}}
    catch {sh run {throw oops "\n    (detail)" {APP CODE}}}
    # Deep nesting in coroutines, resumed to the end.
    coroutine roundDeep sh deep 100
    roundDeep
    coroutine roundDeep sb deep 20
    rename roundDeep ""
}

proc fill {kid} {
    $kid eval $::setupRound
    for {set i 0} {$i < 3} {incr i} {
        $kid eval $::round
    }
    $kid eval {
        # 100 classes: ten roots, then classes with one or two superclasses.
        for {set c 0} {$c < 100} {incr c} {
            set decl C$c
            if {$c >= 10} {
                append decl :C[expr {$c - 10}]
                if {$c % 3 == 0} {
                    append decl :C[expr {$c - 7}]
                }
            }
            class $decl {{v 0}} {my v $v; myappend l a b c; our made 1} {unmy l}
            member C$c:get {} {my v}
            member C$c:bump {{by 1}} {myincr v $by}
            member C$c:run {script} {eval $script}
            member C$c:m$c {a {b 2} args} {list $a $b $args [this]}
            member C$c:unknown {name argList} {list $name $argList}
        }
        # 10000 objects, members called three and more times on most.
        for {set i 0} {$i < 10000} {incr i} {
            C[expr {$i % 100}] o$i $i
        }
        for {set i 0} {$i < 10000} {incr i} {
            if {$i % 5 == 4} continue
            o$i bump
            o$i bump 2
            o$i get
            o$i run {myconcat l x y; myinsert l 0 z; mydelete l end; mylength l}
            o$i nosuch 1 2
            if {$i % 7 == 0} {
                o$i run {mysearch -regexp l {^[xz]$}; myrange l 1 end; mylist v l}
            }
        }
        # Some objects go again; members on classes without objects or
        # subclasses are removed and redefined.
        for {set i 0} {$i < 10000} {incr i 50} {
            ~C[expr {$i % 100}] o$i
        }
        class Lone {} {} {}
        member Lone:x {a} {return $a}
        Lone lone
        lone x 1; lone x 2; lone x 3
        ~Lone lone
        ~member Lone:x
        member Lone:x {a b} {return $b}
        # A failing constructor, a failing member definition.
        class Bad {} {error nope} {}
        catch {Bad b1}
        catch {member Bad:unknown {one} {}}
        catch {member Bad:z {{}} {}}
        # A class removed with its commands renamed.
        class Gone:C1 {} {} {}
        rename Gone Renamed
        ~class Gone
        # Objects renamed where "my" is another command: some left
        # there, some destroyed there.
        namespace eval shadow {proc my args {}}
        for {set i 0} {$i < 20} {incr i} {
            C1 moved$i
            rename moved$i ::shadow::moved$i
            catch {::shadow::moved$i get}
            if {$i % 2} {catch {~C1 moved$i}}
        }
        # A coroutine left suspended inside a member body.
        coroutine suspended o1 run {yield here; my v}
        suspended
        coroutine suspended2 o2 run {yield}
        # Twenty more suspended in members when the interpreter goes.
        for {set i 0} {$i < 20} {incr i} {
            coroutine waiting$i o[expr {$i + 3}] run {yield; my v}
            waiting$i
        }
        # Six coroutines nested in each other's members, each of which
        # deletes its own command.
        class Diver {} {} {}
        member Diver:dive {n} {
            rename [info coroutine] ""
            if {$n > 1} {
                coroutine dive[expr {$n - 1}] d[expr {$n - 1}] dive [expr {$n - 1}]
            }
            this
        }
        foreach i {1 2 3 4 5 6} {Diver d$i}
        coroutine dive6 d6 dive 6
        set ok 1
    }
}

proc cycle {} {
    set kid [interp create]
    $kid eval [list package ifneeded Quorvel 1.0 $::ifneeded]
    $kid eval {package require Quorvel}
    fill $kid
    interp delete $kid

    set kid [interp create -safe]
    load {} Quorvel $kid
    fill $kid
    interp delete $kid
}

# A value that keeps a reference too many is no leak to LeakSanitizer
# (Tcl's pool of value headers still points at it), but its string and
# internal representation stay allocated: after a first cycle has warmed
# every cache, a second one must give back the blocks it took.
load [lindex $argv 0] Tclmalloc
cycle
set before [tclBlocks]
cycle
set after [tclBlocks]
puts "tcl blocks: $before before, $after after the second cycle"

# steady NAME SETUP SCRIPT WARM MORE MAXBLOCKS MAXBYTES --
#	Runs SCRIPT WARM times in a fresh child interpreter, then MORE times
#	again, and reports what the later runs kept of Tcl's blocks and of
#	the heap, with what they may keep: a path that leaves something
#	behind each time grows with MORE, while tables that grow in steps do
#	not.
proc steady {name setup script warm more maxBlocks maxBytes} {
    set kid [interp create]
    $kid eval [list package ifneeded Quorvel 1.0 $::ifneeded]
    $kid eval {package require Quorvel}
    $kid eval $setup
    for {set i 0} {$i < $warm} {incr i} {$kid eval $script}
    set blocks [tclBlocks]
    set bytes [heapBytes]
    for {set i 0} {$i < $more} {incr i} {$kid eval $script}
    set blocks [expr {[tclBlocks] - $blocks}]
    set bytes [expr {[heapBytes] - $bytes}]
    interp delete $kid
    puts "steady $name: $more more runs kept $blocks blocks, $bytes bytes, limits $maxBlocks $maxBytes"
}
steady rounds $setupRound $round 20 200 50 51200
# Many objects calling a large member: the body copies are bounded by
# their budget, so once it is reached a new object costs only itself (a
# procedure and a few entries), not a copy of the body with its bytecode.
set big {
    set x 0
}
append big [string repeat {incr x; set y [expr {$x * 2 + 1}]; lappend l $y
} 1500]
steady copies [list apply {{big} {
    class Big {} {} {}
    member Big:run {} $big
    set ::next 0
}} $big] {
    set o big[incr ::next]
    Big $o
    $o run; $o run; $o run
} 40 120 [expr {120 * 24}] [expr {120 * 4096}]
# A coroutine suspended in a member, renamed and resumed again and again.
steady renames {
    class Spin {} {} {}
    member Spin:spin {} {while 1 {yield [this]}}
    Spin spinner
    coroutine spinA spinner spin
} {
    for {set i 0} {$i < 500} {incr i} {
        rename spinA spinB
        spinB
        rename spinB spinA
        spinA
    }
} 20 200 50 51200
# Coroutines that no name reaches (made in a namespace deleted while a
# frame of it runs), with members nested in them; and objects destroyed
# after their namespace was deleted, by their own member and from the
# global namespace, where no name reaches them.
steady unreachable {
    class Q {} {} {}
    member Q:run {script} {eval $script}
    Q r
    set n 0
} {
    namespace eval ::gone {Q q; Q p}
    ::gone::q run {
        namespace delete ::gone
        coroutine co[incr ::n] q run {list [this] [r run {r run this}] [this]}
        coroutine co[incr ::n] p run {list [this] [r run this] [this]}
        uplevel #0 {~Q p}
        ~Q q
    }
} 20 200 50 51200
# Members removed and defined after calls by unique prefix: each change
# drops the member-name array that the prefix calls built.
steady prefixes {
    class P {} {} {}
    member P:alpha {} {return a}
    member P:zeta {} {return z}
} {
    P pp
    pp al; pp ze
    ~P pp
    ~member P:zeta
    member P:zeta {} {return z}
} 20 500 50 8192
# Hundreds of interpreters, each loading the package, making an object
# with long names, calling a member that throws, and deleted: each must
# give back everything, so that even one block kept per interpreter
# exceeds the limit.
steady interps {
    set ifneeded [package ifneeded Quorvel [package present Quorvel]]
    set long [string repeat x 200]
} {
    set kid [interp create]
    $kid eval [list package ifneeded Quorvel 1.0 $ifneeded]
    $kid eval [list set long $long]
    $kid eval {
        package require Quorvel
        class Class$long {} {} {}
        member Class$long:member$long {} {
            catch {throw {APP CODE} boom}
            catch {throw oops}
            this
        }
        Class$long object$long
        object$long member$long
    }
    interp delete $kid
} 20 300 100 4096
# Interpreters deleted with twenty coroutines suspended in members.
steady suspended {
    set ifneeded [package ifneeded Quorvel [package present Quorvel]]
} {
    set kid [interp create]
    $kid eval [list package ifneeded Quorvel 1.0 $ifneeded]
    $kid eval {
        package require Quorvel
        class S {} {} {}
        member S:wait {} {my n [yield [this]]; yield; this}
        for {set i 0} {$i < 20} {incr i} {
            S s$i
            coroutine co$i s$i wait
            if {$i % 2} {co$i $i}
        }
    }
    interp delete $kid
} 5 60 30 4096
puts "workload done"
EOF

# Symbolised stacks name the library's functions; the module path in each
# frame names the library either way.
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:exitcode=23 \
LSAN_OPTIONS=report_objects=0:max_leaks=0:exitcode=23 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
LD_PRELOAD="$asan $shim" TCLLIBPATH="$build" \
    "$tclsh" "$work/workload.tcl" "$shim" >"$work/out.log" 2>&1
code=$?

if ! grep -q '^workload done$' "$work/out.log"; then
    cat "$work/out.log" >&2
    echo "leaks.sh: the workload did not finish (exit status $code)" >&2
    echo "leaks: 0 passed, 1 failed"
    exit 1
fi
if grep -q 'ERROR: AddressSanitizer\|runtime error:' "$work/out.log"; then
    cat "$work/out.log" >&2
    echo "leaks.sh: a sanitizer error that is not a leak" >&2
    echo "leaks: 0 passed, 1 failed"
    exit 1
fi

blocks=$(sed -n 's/^tcl blocks: \([0-9-]*\) before, \([0-9-]*\) after.*/\1 \2/p' "$work/out.log")
read -r before after <<<"$blocks"
if [ -z "${before:-}" ] || [ -z "${after:-}" ]; then
    cat "$work/out.log" >&2
    fail_setup "the workload did not report its block counts"
fi
echo "leaks.sh: Tcl blocks live around a repeated cycle: $before before, $after after"
grown=$((after - before))
steady=$(grep '^steady ' "$work/out.log")
echo "$steady" | sed 's/^/leaks.sh: /'


# Split the report into leak blocks (a "Direct leak" or "Indirect leak"
# line and the stack under it) and keep those that pass through the
# package library or its sources.
awk '
    /^(Direct|Indirect) leak of / { if (block != "" && ours) print block "\n"; block = $0; ours = 0; next }
    block != "" && /^    #/ {
        block = block "\n" $0
        if ($0 ~ /libquorvel|libtcl9quorvel/ || index($0, src) > 0) ours = 1
        next
    }
    block != "" { if (ours) print block "\n"; block = ""; ours = 0 }
    END { if (block != "" && ours) print block "\n" }
' src="$root/src/" "$work/out.log" >"$work/ours.txt"

total=$(grep -c '^\(Direct\|Indirect\) leak of ' "$work/out.log" || true)
# Tcl itself drifts by a block or two between cycles (its tables grow in
# steps); a value kept per class, member or object shows in the hundreds.
failed=0
# A path repeated in a live interpreter keeps nothing per run beyond
# what the run makes to keep (an object, say); each report carries its
# limits, set well above the steps in which Tcl's own tables grow.
while read -r _ name more _ _ _ blocks _ bytes _ _ maxblocks maxbytes; do
    name=${name%:}
    if [ "$blocks" -gt "$maxblocks" ] || [ "$bytes" -gt "$maxbytes" ]; then
        echo "leaks.sh: $more repeated runs of \"$name\" kept $blocks blocks and" \
             "$bytes bytes: memory grows with use" >&2
        failed=1
    fi
done <<<"$steady"
if [ "$grown" -gt 16 ]; then
    echo "leaks.sh: a repeated cycle kept $grown more Tcl blocks: values or" \
         "Tcl memory were left behind" >&2
    failed=1
fi
if [ -s "$work/ours.txt" ]; then
    cat "$work/ours.txt"
    echo "leaks.sh: $(grep -c 'leak of' "$work/ours.txt") leak(s) pass through the package" \
         "($total reported in all)" >&2
    failed=1
else
    echo "leaks.sh: no leak passes through the package ($total of Tcl's own held at exit)"
fi
if [ "$failed" -ne 0 ]; then
    echo "leaks: 0 passed, 1 failed"
    exit 1
fi
echo "leaks: 1 passed, 0 failed"
exit 0
