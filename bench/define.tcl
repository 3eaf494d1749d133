# define.tcl --
#
#	What defining a class of 100 members costs: Quorvel's class and 100
#	member commands, against TclOO's oo::class create with one
#	oo::define per method and with one definition script that loops.
#	Every member has two formals and a one-command body; each round
#	removes the class again. The systems take turns, round by round;
#	each figure is the median of the rounds, in microseconds per class.
#
#	  TCLLIBPATH=build tclsh bench/define.tcl ?rounds?
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

package require Quorvel
package require TclOO

set rounds [expr {[llength $argv] ? [lindex $argv 0] : 11}]

proc quorvel {} {
    class QD {} {} {}
    for {set k 0} {$k < 100} {incr k} {member QD:m$k {a b} {return $a}}
    ~class QD
}
proc oodefine {} {
    oo::class create OD
    for {set k 0} {$k < 100} {incr k} {oo::define OD method m$k {a b} {return $a}}
    OD destroy
}
proc ooscript {} {
    oo::class create OD {
        for {set k 0} {$k < 100} {incr k} {method m$k {a b} {return $a}}
    }
    OD destroy
}

set systems {quorvel oodefine ooscript}
foreach s $systems {$s; set times($s) {}}
for {set r 0} {$r < $rounds} {incr r} {
    foreach s $systems {
        lappend times($s) [lindex [time $s 200] 0]
    }
    set systems [concat [lrange $systems 1 end] [lindex $systems 0]]
}
puts "Tcl [info patchlevel]: a class of 100 members, microseconds per class (median of $rounds)"
foreach s {quorvel oodefine ooscript} {
    set median($s) [lindex [lsort -real $times($s)] [expr {$rounds / 2}]]
    puts [format "  %-10s %9.1f" $s $median($s)]
}
puts [format "  Quorvel / TclOO: %.2f (one oo::define per method), %.2f (one script)" \
    [expr {$median(quorvel) / $median(oodefine)}] [expr {$median(quorvel) / $median(ooscript)}]]
