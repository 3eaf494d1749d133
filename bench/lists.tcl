# lists.tcl --
#
#	Appending to a list one element at a time from inside one member
#	call: myappend on an object variable against lappend on a global
#	array element (run from the same member) and against lappend on a
#	TclOO object variable. With the list changed in place the time grows
#	linearly with the number of elements; a copy per append would make it
#	grow quadratically.
#
#	Run: TCLLIBPATH=build tclsh bench/lists.tcl ?repetitions?
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

package require Quorvel
package require TclOO

set repetitions [expr {[llength $argv] ? [lindex $argv 0] : 3}]

class Bench {} {} {}
member Bench:myappend {n} {
    for {set i 0} {$i < $n} {incr i} {
        myappend v $i
    }
}
member Bench:lappend {n} {
    for {set i 0} {$i < $n} {incr i} {
        lappend ::b1(w) $i
    }
}
Bench b1

oo::class create OOBench {
    variable v
    method lappend {n} {
        for {set i 0} {$i < $n} {incr i} {
            lappend v $i
        }
    }
    method reset {} {
        unset -nocomplain v
    }
}
OOBench create o1

# median --
#	The median of a list of numbers.
proc median {values} {
    set sorted [lsort -real $values]
    return [lindex $sorted [expr {[llength $sorted] / 2}]]
}

# measure --
#	Microseconds for one run of `script`, median of the repetitions;
#	`reset` empties the list before each run and is not timed.
proc measure {reset script} {
    global repetitions
    set times {}
    for {set r 0} {$r < $repetitions} {incr r} {
        uplevel #0 $reset
        lappend times [lindex [uplevel #0 [list time $script 1]] 0]
    }
    uplevel #0 $reset
    return [median $times]
}

puts [format "%-10s %14s %14s %14s %10s %10s %12s" elements \
    myappend(us) lappend(us) TclOO(us) my/lappend my/TclOO ns/element]
foreach n {10000 100000 1000000} {
    set my [measure {unset -nocomplain ::b1(v)} [list b1 myappend $n]]
    set lap [measure {unset -nocomplain ::b1(w)} [list b1 lappend $n]]
    set oo [measure {o1 reset} [list o1 lappend $n]]
    puts [format "%-10d %14.0f %14.0f %14.0f %10.2f %10.2f %12.1f" $n \
        $my $lap $oo [expr {double($my) / $lap}] [expr {double($my) / $oo}] \
        [expr {1000.0 * $my / $n}]]
}

# On Tcl 9, lists that do not hold their elements: the list commands on
# an object variable holding [lseq 0 $n-1] against Tcl's own on the same
# kind of value, from the same member body. Each run gets a fresh series,
# so no run profits from elements another one expanded. The search looks
# for an element near the front, so the time is that of reaching it.
if {[info commands ::lseq] ne ""} {
    member Bench:eval {script} {eval $script}
    set cases {
        myindex   {myindex s 5}           {lindex $::b1(t) 5}
        mylength  {mylength s}            {llength $::b1(t)}
        myrange   {myrange s 5 7}         {lrange $::b1(t) 5 7}
        "range all" {myrange s 1 end}     {lrange $::b1(t) 1 end}
        mysearch  {mysearch -exact s 7}   {lsearch -exact $::b1(t) 7}
        myassign  {myassign [my s] a b}   {lassign $::b1(t) a b}
    }
    puts ""
    puts [format "%-10s %-10s %14s %14s %10s" elements command ours(us) tcl(us) ours/tcl]
    foreach n {1000 10000000} {
        foreach {name ours tcls} $cases {
            set reset [list apply {{n} {
                set ::b1(s) [lseq 0 [expr {$n - 1}]]
                set ::b1(t) [lseq 0 [expr {$n - 1}]]
            }} $n]
            set my [measure $reset [list b1 eval $ours]]
            set tcl [measure $reset [list b1 eval $tcls]]
            puts [format "%-10d %-10s %14.0f %14.0f %10.2f" $n $name $my $tcl \
                [expr {double($my) / max($tcl, 1)}]]
        }
    }
}

o1 destroy
~Bench b1
~class Bench
