# run.tcl --
#
#	Runs the same work through Quorvel, TclOO and [incr Tcl] in one
#	process, next to the floor (the same work hand-written as one plain
#	Tcl procedure per object that switches on the member name and keeps
#	its variables in a global array named after it), and prints one table
#	row per case: microseconds per iteration for each system (the median
#	of several repetitions of `time` with a fixed count) and the ratios
#	Quorvel/floor, Quorvel/TclOO and itcl/TclOO. The last rows time
#	coroutines and throw without objects, in this interpreter (package
#	loaded) and in a child interpreter without the package.
#
#	Usage:   TCLLIBPATH=build tclsh bench/run.tcl ?-quick?
#
#	-quick uses fewer repetitions and iterations and skips the largest
#	list size; the full run takes one to two minutes, the quick one about
#	twenty seconds. bench/README.md says what each row measures.
#	Nothing here is a pass/fail test: the numbers are for reading.
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

set quick 0
foreach a $argv {
    switch -- $a {
        -quick  { set quick 1 }
        default { puts stderr "usage: tclsh run.tcl ?-quick?"; exit 2 }
    }
}

set startTime [clock milliseconds]
set qVersion [package require Quorvel]
set haveItcl [expr {![catch {package require itcl} itclVersion]}]

# Repetitions per measurement and a scale for the fixed counts.
set REPS  [expr {$quick ? 5 : 11}]
set RREPS [expr {$quick ? 3 : 5}]
set SCALE [expr {$quick ? 0.25 : 1.0}]

proc scaled {n} {
    set m [expr {int($n * $::SCALE)}]
    expr {$m < 1 ? 1 : $m}
}

# ---------------------------------------------------------------------
# Measuring
# ---------------------------------------------------------------------

proc median {values} {
    set s [lsort -real $values]
    set n [llength $s]
    if {$n % 2} {
        return [lindex $s [expr {$n / 2}]]
    }
    expr {([lindex $s [expr {$n / 2 - 1}]] + [lindex $s [expr {$n / 2}]]) / 2.0}
}

# System names and the table columns, in order.
set SYSTEMS {proc quorvel tcloo itcl}

proc active {scripts} {
    set systems {}
    foreach sys $::SYSTEMS {
        if {![dict exists $scripts $sys]} continue
        if {$sys eq "itcl" && !$::haveItcl} continue
        lappend systems $sys
    }
    return $systems
}

# measureGroup cases --
#	Each case is a list {id label div count warm scripts}: scripts is a
#	dict from system to script, count the fixed count given to `time`,
#	div the number of calls or elements that one run of the script
#	makes, warm the number of untimed runs first. Every script of every
#	case runs warm times, then REPS rounds follow in which each script
#	runs once as `time script count` at global level. The scripts take
#	turns in an order that rotates from round to round, so that a slow
#	spell of the machine spreads over all systems and all cases of the
#	group instead of falling on one. A case may carry a seventh element,
#	the number of rounds for the whole group (for long cases); otherwise
#	REPS rounds run. Adds one table row per case and
#	returns a dict from case id to a dict from system to the median time
#	per call or element (time per iteration / div), in microseconds.
proc measureGroup {cases} {
    set items {}
    set reps $::REPS
    foreach c $cases {
        lassign $c id label div count warm scripts caseReps
        if {$caseReps ne ""} {
            set reps $caseReps
        }
        foreach sys [active $scripts] {
            set script [dict get $scripts $sys]
            for {set w 0} {$w < $warm} {incr w} {
                uplevel #0 $script
            }
            lappend items [list $id $sys $script $count $div]
            set samples($id,$sys) {}
        }
    }
    set n [llength $items]
    for {set r 0} {$r < $reps} {incr r} {
        set k [expr {($r * 7) % $n}]
        foreach item [concat [lrange $items $k end] [lrange $items 0 [expr {$k - 1}]]] {
            lassign $item id sys script count div
            set t [lindex [uplevel #0 [list time $script $count]] 0]
            lappend samples($id,$sys) [expr {$t / double($div)}]
        }
    }
    set result {}
    foreach c $cases {
        lassign $c id label div count warm scripts
        set values {}
        foreach sys [active $scripts] {
            dict set values $sys [median $samples($id,$sys)]
        }
        row $id $label $values
        dict set result $id $values
    }
    progress
    return $result
}

# Table rows: {id label {system value ...} unit}
set ROWS {}
set NOTES {}

proc row {id label values {unit us}} {
    lappend ::ROWS [list $id $label $values $unit]
}
proc note {text} {
    lappend ::NOTES $text
}
proc progress {} {
    puts -nonewline stderr "."
    flush stderr
}

# ---------------------------------------------------------------------
# Classes used by the timing rows, one set per system. Class and object
# names carry a prefix per system (Q, O, I, P and q_, o_, i_, p_) since
# all four share one interpreter.
# ---------------------------------------------------------------------

# --- Quorvel -------------------------------------------------------------

class QCounter {} {my a 0; my b 0; my c 0; my d 0} {}
member QCounter:bump {x y} {myincr a $x; myincr b $y}
member QCounter:get {} {my a}
member QCounter:fill {n} {
    unmy l
    for {set i 0} {$i < $n} {incr i} {
        myappend l $i
    }
    mylength l
}
member QCounter:clear {} {unmy l}
member QCounter:ten {} {
    myincr a
    myincr b
    set s [my a]
    incr s [my b]
    my c $s
    set t [expr {$s * 2}]
    my d $t
    myincr a -1
    myincr b -1
    my c
}
member QCounter:fe {} {
    set s 0
    foreach x {1 2 3 4 5 6 7 8} {
        incr s $x
    }
    my c $s
}
member QCounter:loop {} {
    foreach i {0 1 2 3 4 5 6 7 8 9} {
        myincr a $i
    }
}
member QCounter:r10 {} {
    my a; my a; my a; my a; my a; my a; my a; my a; my a; my a
}
member QCounter:e0 {} {}
class QSub:QCounter {} {my a 0; my b 0; my c 0; my d 0} {}
class QPoint {x y} {my x $x; my y $y} {}

# --- TclOO ---------------------------------------------------------------

oo::class create OCounter {
    variable a b c d l
    constructor {} {set a 0; set b 0; set c 0; set d 0}
    method bump {x y} {incr a $x; incr b $y}
    # "Qualified" call: TclOO cannot name a superclass's implementation
    # from outside the object (nextto only works inside a method). The
    # closest single-dispatch equivalent of Quorvel's qualified key
    # (a second key in the subclass's table that leads to the
    # superclass's member) is the same method exported under a second
    # name in the superclass, called on a subclass object.
    method OCounter:bump {x y} {incr a $x; incr b $y}
    export OCounter:bump
    method get {} {set a}
    method fill {n} {
        set l {}
        for {set i 0} {$i < $n} {incr i} {
            lappend l $i
        }
        llength $l
    }
    method clear {} {unset -nocomplain l}
    method ten {} {
        incr a
        incr b
        set s $a
        incr s $b
        set c $s
        set t [expr {$s * 2}]
        set d $t
        incr a -1
        incr b -1
        set c
    }
    method fe {} {
        set s 0
        foreach x {1 2 3 4 5 6 7 8} {
            incr s $x
        }
        set c $s
    }
    method loop {} {
        foreach i {0 1 2 3 4 5 6 7 8 9} {
            incr a $i
        }
    }
    method r10 {} {
        set a; set a; set a; set a; set a; set a; set a; set a; set a; set a
    }
    method e0 {} {}
}
oo::class create OSub {superclass OCounter}
oo::class create OPoint {
    variable x y
    constructor {ax ay} {set x $ax; set y $ay}
}

# --- [incr Tcl] ----------------------------------------------------------

if {$haveItcl} {
    itcl::class ICounter {
        variable a 0
        variable b 0
        variable c 0
        variable d 0
        variable l {}
        method bump {x y} {incr a $x; incr b $y}
        method get {} {set a}
        method fill {n} {
            set l {}
            for {set i 0} {$i < $n} {incr i} {
                lappend l $i
            }
            llength $l
        }
        method clear {} {set l {}}
        method ten {} {
            incr a
            incr b
            set s $a
            incr s $b
            set c $s
            set t [expr {$s * 2}]
            set d $t
            incr a -1
            incr b -1
            set c
        }
        method fe {} {
            set s 0
            foreach x {1 2 3 4 5 6 7 8} {
                incr s $x
            }
            set c $s
        }
        method loop {} {
            foreach i {0 1 2 3 4 5 6 7 8 9} {
                incr a $i
            }
        }
        method r10 {} {
            set a; set a; set a; set a; set a; set a; set a; set a; set a; set a
        }
        method e0 {} {}
    }
    # The qualified call is native: obj ICounter::bump.
    itcl::class ISub {inherit ICounter}
    itcl::class IPoint {
        variable x
        variable y
        constructor {ax ay} {set x $ax; set y $ay}
    }
}

# --- The floor ------------------------------------------------------------
#
# The same work hand-written as one plain Tcl procedure per object, with
# the formals `method args`, switching on the member name and keeping its
# variables in a global array named after the object. A system whose
# objects are procedures and whose variables are global arrays must do at
# least this much on every call.

set FLOOR_BODY {
    switch -- $method {
        bump {lassign $args x y; incr ::@(a) $x; incr ::@(b) $y}
        get {set ::@(a)}
        fill {
            lassign $args n
            set ::@(l) {}
            for {set i 0} {$i < $n} {incr i} {
                lappend ::@(l) $i
            }
            llength $::@(l)
        }
        clear {unset -nocomplain ::@(l)}
        ten {
            incr ::@(a)
            incr ::@(b)
            set s $::@(a)
            incr s $::@(b)
            set ::@(c) $s
            set t [expr {$s * 2}]
            set ::@(d) $t
            incr ::@(a) -1
            incr ::@(b) -1
            set ::@(c)
        }
        fe {
            set s 0
            foreach x {1 2 3 4 5 6 7 8} {
                incr s $x
            }
            set ::@(c) $s
        }
        loop {
            foreach i {0 1 2 3 4 5 6 7 8 9} {
                incr ::@(a) $i
            }
        }
        r10 {
            set ::@(a); set ::@(a); set ::@(a); set ::@(a); set ::@(a)
            set ::@(a); set ::@(a); set ::@(a); set ::@(a); set ::@(a)
        }
        e0 {}
    }
}

# pmake name --
#	Makes a floor object: its array and its procedure.
proc pmake {name} {
    array set ::$name {a 0 b 0 c 0 d 0}
    proc ::$name {method args} [string map [list @ $name] $::FLOOR_BODY]
}

# Objects. Row 1 uses one object per system; the rotation rows use the
# first 100, 1000 or all 10000 of a second set.
set NROT 10000
QCounter q_c1
OCounter create o_c1
if {$haveItcl} {ICounter i_c1}
pmake p_c1
QSub q_s1
OSub create o_s1
if {$haveItcl} {ISub i_s1}
pmake p_s1
# Each system's objects are made in a loop of their own, as a program
# using only that system would make them: objects made in an interleaved
# loop are spread over memory and every system then loses time to cache
# and TLB misses that have nothing to do with it.
set makers [dict create \
    q {QCounter} \
    o {OCounter create} \
    i {ICounter} \
    p {pmake}]
foreach pre {q o i p} {
    set rot($pre) {}
    if {$pre eq "i" && !$haveItcl} continue
    set make [dict get $makers $pre]
    for {set i 0} {$i < $NROT} {incr i} {
        {*}$make ${pre}_r$i
        lappend rot($pre) ${pre}_r$i
    }
}

# Drivers. The same driver serves the three object systems, whose
# objects are all commands called as `obj member args...`.
namespace eval drv {}
proc drv::call {objs}       { foreach o $objs { $o bump 1 2 } }
proc drv::qcall {objs key}  { foreach o $objs { $o $key 1 2 } }
proc drv::get {objs}        { foreach o $objs { $o get } }
proc drv::ten {objs}        { foreach o $objs { $o ten } }
proc drv::fe {objs}         { foreach o $objs { $o fe } }
proc drv::loop {objs}       { foreach o $objs { $o loop } }
proc drv::r10 {objs}        { foreach o $objs { $o r10 } }
proc drv::e0 {objs}         { foreach o $objs { $o e0 } }

proc drv::newq {n} {
    for {set i 0} {$i < $n} {incr i} { QPoint q_pt 1 2; ~QPoint q_pt }
}
proc drv::newo {n} {
    for {set i 0} {$i < $n} {incr i} { OPoint create o_pt 1 2; o_pt destroy }
}
proc drv::newi {n} {
    for {set i 0} {$i < $n} {incr i} { IPoint i_pt 1 2; itcl::delete object i_pt }
}

# Object lists for a case: `same pre n` repeats one object n times,
# `first pre k n` rotates through the first k objects for n calls.
proc same {pre n} {
    lrepeat $n ${pre}_c1
}
proc first {pre k n} {
    set l {}
    set objs [lrange $::rot($pre) 0 [expr {$k - 1}]]
    if {![llength $objs]} {
        return {}
    }
    while {[llength $l] < $n} {
        lappend l {*}$objs
    }
    lrange $l 0 [expr {$n - 1}]
}
proc lists {name args} {
    foreach pre {q o i p} {
        set ::L($name,$pre) [{*}[linsert $args 1 $pre]]
    }
}

# Per-system scripts for a case over the object list named name. All
# four systems' objects are commands called as `obj member args...`.
proc callScripts {drv name} {
    dict create \
        proc    "drv::$drv \$::L($name,p)" \
        quorvel "drv::$drv \$::L($name,q)" \
        tcloo   "drv::$drv \$::L($name,o)" \
        itcl    "drv::$drv \$::L($name,i)"
}

puts -nonewline stderr "measuring"
flush stderr

# ---------------------------------------------------------------------
# Rows 1-4: member calls
# ---------------------------------------------------------------------

set CALLS 1000
set CN [scaled 10]
lists one      same 1000
lists rot100   first 100 1000
lists rot1000  first 1000 1000
lists rot10000 first 10000 10000
lists get      same 1000
foreach pre {q o i p} {
    set ::L(sub,$pre) [lrepeat 1000 ${pre}_s1]
}

set calls [measureGroup [list \
    [list 1  "call bump x y (2 incr), 1 object" $CALLS $CN 3 \
        [callScripts call one]] \
    [list 2a "  same, 100 objects in turn" $CALLS $CN 3 \
        [callScripts call rot100]] \
    [list 2b "  same, 1000 objects in turn" $CALLS $CN 3 \
        [callScripts call rot1000]] \
    [list 2c "  same, 10000 objects in turn" $NROT [expr {max(1, $CN / 10)}] 3 \
        [callScripts call rot10000]] \
    [list 3  "member reading one variable, returns it" $CALLS $CN 3 \
        [callScripts get get]] \
    [list 3b "member reading one variable ten times" $CALLS $CN 3 \
        [callScripts r10 get]] \
    [list 3c "member with an empty body" $CALLS $CN 3 \
        [callScripts e0 get]] \
    [list 4a "inherited member on subclass object" $CALLS $CN 3 \
        [callScripts call sub]] \
    [list 4b "qualified key on subclass object" $CALLS $CN 3 [dict create \
        proc    {drv::call $::L(sub,p)} \
        quorvel {drv::qcall $::L(sub,q) QCounter:bump} \
        tcloo   {drv::qcall $::L(sub,o) OCounter:bump} \
        itcl    {drv::qcall $::L(sub,i) ICounter::bump}]]]]

set r1 [dict get $calls 1]
note [format "member call / floor (row 1): %.2f (target <= 1.3)" \
    [expr {[dict get $r1 quorvel] / [dict get $r1 proc]}]]
foreach {sys name} {quorvel Quorvel tcloo TclOO itcl itcl proc floor} {
    if {![dict exists $r1 $sys]} continue
    set one [dict get $r1 $sys]
    set parts {}
    foreach {k id} {100 2a 1000 2b 10000 2c} {
        lappend parts [format "%s objects %.2f" $k [expr {[dict get $calls $id $sys] / $one}]]
    }
    note [format "rotation / row 1, %-10s: %s%s" $name [join $parts ", "] \
        [expr {$sys eq "quorvel" ? "  (target <= 1.3)" : ""}]]
}
set parts {}
foreach {k id} {100 2a 1000 2b 10000 2c} {
    set q [expr {[dict get $calls $id quorvel] / [dict get $r1 quorvel]}]
    set p [expr {[dict get $calls $id proc] / [dict get $r1 proc]}]
    lappend parts [format "%s objects %.2f" $k [expr {$q / $p}]]
}
note "rotation / row 1, Quorvel over the floor (cache effects that hit every\
    system divided out): [join $parts {, }]"

# One variable read inside a member: what ten reads add to an empty
# member, divided by ten.
set values {}
dict for {sys t} [dict get $calls 3b] {
    dict set values $sys [expr {($t - [dict get $calls 3c $sys]) / 10.0}]
}
# Shown right after row 3c.
set at [lsearch -index 0 $ROWS 3c]
set ROWS [linsert $ROWS [expr {$at + 1}] \
    [list 3d "  one read inside a member ((3b - 3c) / 10)" $values us]]

# ---------------------------------------------------------------------
# Row 5: creation and destruction
# ---------------------------------------------------------------------

set NEW 1000
measureGroup [list \
    [list 5 "create + destroy, 2-argument constructor" $NEW [scaled 4] 1 [dict create \
        quorvel "drv::newq $NEW" \
        tcloo   "drv::newo $NEW" \
        itcl    "drv::newi $NEW"]]]

# ---------------------------------------------------------------------
# Row 6: appending to a list one element at a time, from one member
# ---------------------------------------------------------------------

set sizes [expr {$quick ? {10000 100000} : {10000 100000 1000000}}]
set cases {}
foreach n $sizes {
    set got [list [q_c1 fill $n] [o_c1 fill $n] [p_c1 fill $n]]
    if {$haveItcl} { lappend got [i_c1 fill $n] }
    foreach g $got {
        if {$g != $n} { error "fill $n gave lengths $got" }
    }
    set count [expr {$n >= 1000000 ? 1 : max(1, [scaled [expr {500000 / $n}]])}]
    set scripts [dict create \
        proc    "p_c1 fill $n" \
        quorvel "q_c1 fill $n"]
    if {$n == 100000} {
        dict set scripts tcloo "o_c1 fill $n"
        dict set scripts itcl  "i_c1 fill $n"
    }
    set label [format "append 1 element, list of %s%s" \
        [dict get {10000 10^4 100000 10^5 1000000 10^6} $n] \
        [expr {$n == 100000 ? "" : " (*)"}]]
    lappend cases [list 6[dict get {10000 a 100000 b 1000000 c} $n] $label $n $count 1 $scripts]
}
set fill [measureGroup $cases]
q_c1 clear; o_c1 clear; p_c1 clear
if {$haveItcl} { i_c1 clear }
set lo 6a
set hi [expr {$quick ? "6b" : "6c"}]
foreach {sys name} {quorvel Quorvel proc floor} {
    note [format "append growth, %s: us per element at %s / at 10^4 = %.2f (1.00 = linear)" \
        $name [expr {$quick ? "10^5" : "10^6"}] \
        [expr {[dict get $fill $hi $sys] / [dict get $fill $lo $sys]}]]
}
note "(*) rows 6a and 6c run only Quorvel and the floor"

# ---------------------------------------------------------------------
# Row 7: a ten-command body, and a body with foreach, over 1 object and
# over 100 objects in turn
# ---------------------------------------------------------------------

set TEN 100
lists ten1   same $TEN
lists ten100 first 100 $TEN
set TN [scaled 100]
set r7 [measureGroup [list \
    [list 7a "ten-command member, 1 object" $TEN $TN 3 \
        [callScripts ten ten1]] \
    [list 7b "ten-command member, 100 objects in turn" $TEN $TN 3 \
        [callScripts ten ten100]] \
    [list 7c "member with foreach, 1 object" $TEN $TN 3 \
        [callScripts fe ten1]] \
    [list 7d "member with foreach, 100 objects in turn" $TEN $TN 3 \
        [callScripts fe ten100]] \
    [list 7e "member looping over 10 elements (foreach, myincr)" $TEN $TN 3 \
        [callScripts loop ten1]] \
    [list 7f "  same, 100 objects in turn" $TEN $TN 3 \
        [callScripts loop ten100]]]]
note [format "looping member / floor (row 7e): %.2f (target <= 1.5)" \
    [expr {[dict get $r7 7e quorvel] / [dict get $r7 7e proc]}]]
foreach {sys name} {quorvel Quorvel tcloo TclOO itcl itcl proc floor} {
    if {![dict exists $r7 7a $sys]} continue
    note [format "100 objects / 1 object, %-10s: ten-command %.2f, foreach %.2f" $name \
        [expr {[dict get $r7 7b $sys] / [dict get $r7 7a $sys]}] \
        [expr {[dict get $r7 7d $sys] / [dict get $r7 7c $sys]}]]
}

# ---------------------------------------------------------------------
# Row 8: memory per object, in fresh processes
# ---------------------------------------------------------------------

set MEMN 20000

# The child script for one system; calls is how often bump is called on
# each object after all objects exist.
proc memScript {sys calls} {
    set head {
        proc rss {} {
            set f [open /proc/self/status]
            set d [read $f]
            close $f
            regexp {VmRSS:\s+(\d+)} $d -> kb
            return $kb
        }
    }
    append head "set N $::MEMN\nset CALLS $calls\n"
    switch -- $sys {
        quorvel {
            set setup {
                package require Quorvel
                class MC {x y} {my x $x; my y $y} {}
                member MC:bump {dx dy} {myincr x $dx; myincr y $dy}
                proc make {o} {MC $o 1 2}
            }
        }
        tcloo {
            set setup {
                oo::class create MC {
                    variable x y
                    constructor {a b} {set x $a; set y $b}
                    method bump {dx dy} {incr x $dx; incr y $dy}
                }
                proc make {o} {MC create $o 1 2}
            }
        }
        itcl {
            set setup {
                package require itcl
                itcl::class MC {
                    variable x
                    variable y
                    constructor {a b} {set x $a; set y $b}
                    method bump {dx dy} {incr x $dx; incr y $dy}
                }
                proc make {o} {MC $o 1 2}
            }
        }
        proc {
            set setup {
                proc make {o} {
                    set ::${o}(x) 1
                    set ::${o}(y) 2
                    proc ::$o {method args} [string map [list @ $o] {
                        switch -- $method {
                            bump {lassign $args dx dy; incr ::@(x) $dx; incr ::@(y) $dy}
                        }
                    }]
                }
            }
        }
    }
    set body {
        # Warm up every code path on objects that are not counted.
        for {set i 0} {$i < 500} {incr i} {
            make w$i
            for {set k 0} {$k < 4} {incr k} { w$i bump 1 1 }
        }
        set r0 [rss]
        for {set i 0} {$i < $N} {incr i} { make m$i }
        for {set k 0} {$k < $CALLS} {incr k} {
            for {set i 0} {$i < $N} {incr i} { m$i bump 1 1 }
        }
        set r1 [rss]
        puts [expr {($r1 - $r0) * 1024.0 / $N}]
    }
    return "$head$setup$body"
}

proc memChild {sys calls} {
    set f [file tempfile path quorvel-bench.tcl]
    puts $f [memScript $sys $calls]
    close $f
    try {
        set out [exec [info nameofexecutable] $path 2>@1]
    } finally {
        file delete $path
    }
    return [string trim $out]
}

foreach {id label calls} {
    8a "memory/object, 2 vars (bytes)" 0
    8b "  + bump called once per object" 1
    8c "  + bump called 3 times per object" 3
} {
    set values {}
    foreach sys $SYSTEMS {
        if {$sys eq "itcl" && !$haveItcl} continue
        dict set values $sys [memChild $sys $calls]
    }
    set mem($id) $values
    row $id $label $values bytes
    progress
}
note [format "Quorvel first call (object procedure compiled, body copy made): 8b - 8a = %.0f bytes per object; later calls: 8c - 8b = %.0f (%d objects, RSS growth)" \
    [expr {[dict get $mem(8b) quorvel] - [dict get $mem(8a) quorvel]}] \
    [expr {[dict get $mem(8c) quorvel] - [dict get $mem(8b) quorvel]}] $MEMN]

# ---------------------------------------------------------------------
# Row 9: one program written alike for each system
# ---------------------------------------------------------------------

source [file join [file dirname [info script]] bank.tcl]

set NCUST 1000
set sums {}
foreach {sys cmd} {quorvel ::bank::quorvel tcloo ::bank::tcloo itcl ::bank::itcl} {
    if {$sys eq "itcl" && !$haveItcl} continue
    dict set sums $sys [$cmd $NCUST]
}
set ref [dict get $sums tcloo]
dict for {sys s} $sums {
    if {$s ne $ref} {
        puts stderr "\nbank simulation checksums differ:"
        dict for {k v} $sums { puts stderr "  $k: $v" }
        exit 1
    }
}
measureGroup [list \
    [list 9 "bank simulation, $NCUST customers (per run)" 1 1 1 [dict create \
        quorvel [list ::bank::quorvel $NCUST] \
        tcloo   [list ::bank::tcloo $NCUST] \
        itcl    [list ::bank::itcl $NCUST]]]]
note "bank checksum (identical for all systems): $ref"
note "bank run: [::bank::counts $NCUST]"

# ---------------------------------------------------------------------
# Row 10: Richards, written alike for each system
# ---------------------------------------------------------------------

source [file join [file dirname [info script]] richards.tcl]

set RCOUNT 10000
foreach {sys cmd} {quorvel ::richards::quorvel tcloo ::richards::tcloo itcl ::richards::itcl} {
    if {$sys eq "itcl" && !$haveItcl} continue
    set got [$cmd $RCOUNT]
    if {$got ne {23246 9297}} {
        puts stderr "\nRichards ($sys) counted $got packets and holds, not 23246 9297"
        exit 1
    }
}
set rich [measureGroup [list \
    [list 10 "Richards, count $RCOUNT (per run)" 1 1 1 [dict create \
        quorvel [list ::richards::quorvel $RCOUNT] \
        tcloo   [list ::richards::tcloo $RCOUNT] \
        itcl    [list ::richards::itcl $RCOUNT]] $RREPS]]]
if {$haveItcl} {
    note [format "Richards / itcl: Quorvel %.2f (target <= 0.8), TclOO %.2f" \
        [expr {[dict get $rich 10 quorvel] / [dict get $rich 10 itcl]}] \
        [expr {[dict get $rich 10 tcloo] / [dict get $rich 10 itcl]}]]
}

# ---------------------------------------------------------------------
# Rows 11: no objects at all. The same procedures run here, with the
# package loaded, and in a child interpreter of this process that has
# never loaded it. Floor column: without the package; Quorvel column:
# with it.
# ---------------------------------------------------------------------

set NOOBJ {
    proc yieldLoop {n} {
        coroutine yieldLoopCo apply {{} {while 1 {yield}}}
        for {set i 0} {$i < $n} {incr i} {
            yieldLoopCo
        }
        rename yieldLoopCo {}
    }
    proc throwLoop {n} {
        for {set i 0} {$i < $n} {incr i} {
            catch {throw {A B} m}
        }
    }
    proc coroLoop {n} {
        for {set i 0} {$i < $n} {incr i} {
            coroutine c set x 1
        }
    }
}
interp create plainTcl
plainTcl eval $NOOBJ
eval $NOOBJ
if {[plainTcl eval {llength [info commands quorvelExec]}]} {
    error "the child interpreter has the package loaded"
}
set NO 1000
set noobj [measureGroup [list \
    [list 11a "coroutine yield/resume round trip" $NO 1 1 [dict create \
        proc    [list plainTcl eval [list yieldLoop $NO]] \
        quorvel [list yieldLoop $NO]]] \
    [list 11b "catch {throw {A B} m}" $NO 1 1 [dict create \
        proc    [list plainTcl eval [list throwLoop $NO]] \
        quorvel [list throwLoop $NO]]] \
    [list 11c "coroutine c set x 1" $NO 1 1 [dict create \
        proc    [list plainTcl eval [list coroLoop $NO]] \
        quorvel [list coroLoop $NO]]]]]
set parts {}
foreach {id what} {11a yield/resume 11b throw 11c {coroutine creation}} {
    lappend parts [format "%s %.2f" $what \
        [expr {[dict get $noobj $id quorvel] / [dict get $noobj $id proc]}]]
}
note "rows 11, package loaded / plain Tcl (floor column): [join $parts {, }] (target <= 1.1)"
interp delete plainTcl
puts stderr ""

# ---------------------------------------------------------------------
# Report
# ---------------------------------------------------------------------

proc nproc {} {
    if {![catch {exec nproc} n]} { return [string trim $n] }
    set n 0
    catch {
        set f [open /proc/cpuinfo]
        foreach line [split [read $f] \n] {
            if {[string match "processor*" $line]} { incr n }
        }
        close $f
    }
    return $n
}

puts "Quorvel benchmarks[expr {$quick ? " (-quick)" : ""}]"
puts "date:  [clock format [clock seconds] -format {%Y-%m-%d %H:%M:%S}]"
puts "Tcl:   [info patchlevel]  ([info nameofexecutable])"
puts "nproc: [nproc]"
puts "Quorvel $qVersion, TclOO [package provide TclOO],\
    [expr {$haveItcl ? "itcl $itclVersion" : "itcl not available ($itclVersion): its column is skipped"}]"
puts "median of $REPS repetitions of `time`; microseconds per iteration\
    (row 8: bytes per object; rows 9 and 10: microseconds per run)"
puts ""

proc cell {values sys} {
    if {![dict exists $values $sys]} { return "-" }
    set v [dict get $values $sys]
    if {$v >= 1000} { return [format %.0f $v] }
    if {$v >= 10}   { return [format %.1f $v] }
    return [format %.3f $v]
}
proc ratio {values sys {to tcloo}} {
    if {![dict exists $values $sys] || ![dict exists $values $to]} { return "-" }
    set base [dict get $values $to]
    if {$base <= 0} { return "-" }
    format %.2f [expr {[dict get $values $sys] / $base}]
}

set fmt "%-4s %-50s %10s %10s %10s %10s %7s %7s %8s"
puts [format $fmt # case floor Quorvel TclOO itcl Q/fl Q/OO itcl/OO]
puts [string repeat - 124]
foreach r $ROWS {
    lassign $r id label values unit
    puts [format $fmt $id $label \
        [cell $values proc] [cell $values quorvel] [cell $values tcloo] \
        [cell $values itcl] [ratio $values quorvel proc] \
        [ratio $values quorvel] [ratio $values itcl]]
}
puts ""
foreach n $NOTES {
    puts $n
}
puts [format "run time: %.0f s" [expr {([clock milliseconds] - $startTime) / 1000.0}]]
