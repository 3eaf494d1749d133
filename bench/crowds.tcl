# crowds.tcl --
#
#	Costs that could grow with the number of objects in the interpreter:
#
#	  - `cinfo objects CLASS` for a class without objects, with one object
#	    and with 100 objects, while 100, 10^4 and 10^6 objects of another
#	    class are alive, next to TclOO's `info class instances`;
#	  - a member call on N objects taking turns (10^4 to 3*10^5), each
#	    object called many times, so that each keeps its body copy while
#	    the copies fit the interpreter's budget; and the growth of the
#	    process per object (VmRSS) that those copies cost.
#
#	Each figure is a median of several runs of `time` (microseconds per
#	call); the memory figures come from fresh child processes. Nothing
#	passes or fails.
#
#	  TCLLIBPATH=build tclsh bench/crowds.tcl ?-quick? ?cinfo? ?turns? ?memory?
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

package require Quorvel
package require TclOO

set quick [expr {"-quick" in $argv}]
set parts [lsearch -all -inline -not -exact $argv -quick]
if {![llength $parts]} {
    set parts {cinfo turns memory}
}

proc median {values} {
    set sorted [lsort -real $values]
    return [lindex $sorted [expr {[llength $sorted] / 2}]]
}

# perCall script count -- microseconds per run of the script, median of 5.
proc perCall {script count} {
    set runs {}
    for {set i 0} {$i < 5} {incr i} {
        lappend runs [lindex [uplevel 1 [list time $script $count]] 0]
    }
    return [median $runs]
}

puts "Tcl [info patchlevel], [clock format [clock seconds] -format {%Y-%m-%d %H:%M} -gmt 1]"

if {"cinfo" in $parts} {
    puts ""
    puts "cinfo objects CLASS, microseconds, against the objects of another class"
    puts [format "%-10s %10s %10s %10s %12s" others "no objects" "1 object" \
        "100 objects" "TclOO 1 obj"]
    class Other {} {} {}
    class None {} {} {}
    class One {} {} {}
    class Hundred {} {} {}
    oo::class create OOther
    oo::class create OOne
    One one
    OOne create oone
    for {set i 0} {$i < 100} {incr i} {Hundred h$i}
    set made 0
    foreach n [expr {$quick ? {100 10000 100000} : {100 10000 1000000}}] {
        for {} {$made < $n} {incr made} {
            Other o$made
            OOther create oo$made
        }
        set count [expr {$n >= 100000 ? 20 : 200}]
        puts [format "%-10d %10.3f %10.3f %10.3f %12.3f" $n \
            [perCall {cinfo objects None} $count] \
            [perCall {cinfo objects One} $count] \
            [perCall {cinfo objects Hundred} $count] \
            [perCall {info class instances OOne} $count]]
    }
    foreach o [cinfo objects Other] {~Other $o}
    foreach o [info class instances OOther] {$o destroy}
}

# One child process per figure: makes n objects, calls `bump` on each in
# turn `rounds` times, then times further rounds (per call) and reports
# VmRSS growth per object.
set child {
    lassign $argv n rounds timed
    package require Quorvel
    proc rss {} {
        set f [open /proc/self/status]
        set text [read $f]
        close $f
        regexp {VmRSS:\s+(\d+)} $text -> kb
        return [expr {$kb * 1024}]
    }
    class C {} {my a 0; my b 0} {}
    member C:bump {x y} {myincr a $x; myincr b $y}
    for {set i 0} {$i < 500} {incr i} {C w$i; w$i bump 1 2; w$i bump 1 2; w$i bump 1 2}
    set objs {}
    for {set i 0} {$i < $n} {incr i} {lappend objs o$i}
    set before [rss]
    foreach o $objs {C $o}
    set made [rss]
    for {set r 0} {$r < $rounds} {incr r} {
        foreach o $objs {$o bump 1 2}
    }
    set called [rss]
    set runs {}
    for {set r 0} {$r < $timed} {incr r} {
        lappend runs [expr {[lindex [time {foreach o $objs {$o bump 1 2}}] 0] / double($n)}]
    }
    set runs [lsort -real $runs]
    set quorvel [lindex $runs [expr {[llength $runs] / 2}]]
    # The floor: one plain procedure per object on a global array, in the
    # same rotation, for the cache misses that touching n objects costs
    # any system.
    set floor 0
    if {$timed > 1} {
        set procs {}
        for {set i 0} {$i < $n} {incr i} {
            array set ::p$i {a 0 b 0}
            proc p$i {method args} [string map [list @ ::p$i] {
                switch -- $method {
                    bump {lassign $args a b; incr @(a) $a; incr @(b) $b}
                }
            }]
            lappend procs p$i
        }
        foreach o $procs {$o bump 1 2}
        set runs {}
        for {set r 0} {$r < $timed} {incr r} {
            lappend runs [expr {[lindex [time {foreach o $procs {$o bump 1 2}}] 0] / double($n)}]
        }
        set runs [lsort -real $runs]
        set floor [lindex $runs [expr {[llength $runs] / 2}]]
    }
    puts [list $quorvel \
        [expr {($made - $before) / double($n)}] \
        [expr {($called - $made) / double($n)}] $floor]
}

# The tclsh of the children: a wrapper script that set this one up (such
# as tools/tcl9-root's) names itself in QUORVEL_TCLSH.
set tclsh [expr {[info exists env(QUORVEL_TCLSH)] ? $env(QUORVEL_TCLSH)
                                                  : [info nameofexecutable]}]
if {"turns" in $parts || "memory" in $parts} {
    set script [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] \
        quorvel-crowds-[pid].tcl]
    set f [open $script w]
    puts $f $child
    close $f
}
if {"turns" in $parts} {
    puts ""
    puts "bump on N objects in turn (each called 3 times before timing):"
    puts "microseconds per call; bytes per object of VmRSS growth for making the"
    puts "objects and for their first 3 rounds of calls (body copies)"
    puts "objects, and their rotation divided by the floor's (one plain procedure"
    puts "per object on a global array, timed in the same process)"
    puts [format "%-8s %10s %10s %8s %12s %14s" objects "us/call" "floor" "Q/fl" \
        "made B/obj" "called B/obj"]
    foreach n [expr {$quick ? {10000 100000} : {10000 50000 100000 300000}}] {
        lassign [exec $tclsh $script $n 3 5] perCall made called floor
        puts [format "%-8d %10.3f %10.3f %8.2f %12.0f %14.0f" $n $perCall $floor \
            [expr {$perCall / $floor}] $made $called]
    }
}
if {"memory" in $parts} {
    puts ""
    puts "20000 objects, bytes per object of VmRSS growth for calling bump on"
    puts "each once, and three times (medians of 3 processes)"
    puts [format "%-8s %14s" rounds "called B/obj"]
    foreach rounds {1 3} {
        set runs {}
        for {set r 0} {$r < 3} {incr r} {
            lappend runs [lindex [exec $tclsh $script 20000 $rounds 1] 2]
        }
        puts [format "%-8d %14.0f" $rounds [median $runs]]
    }
}
if {"turns" in $parts || "memory" in $parts} {
    file delete $script
}
