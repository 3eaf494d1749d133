# removal.tcl --
#
#	What ~member and ~class cost as the rest of the interpreter grows:
#	for 10, 1,000 and 100,000 objects of another class alive, the median
#	time of removing (and redefining) one member of an unrelated class,
#	and the time per class of removing that many classes.
#
#	  TCLLIBPATH=build tclsh bench/removal.tcl ?-quick?
#
#	Both should stay flat: neither command looks at objects or classes
#	other than the one it is given.

package require Quorvel

set quick [expr {"-quick" in $argv}]
set sizes [expr {$quick ? {10 1000 10000} : {10 1000 100000}}]

# median script count -- microseconds per run, median of five timings.
proc median {script count} {
    set runs {}
    for {set i 0} {$i < 5} {incr i} {
        lappend runs [lindex [uplevel 1 [list time $script $count]] 0]
    }
    return [lindex [lsort -real $runs] 2]
}

class Other {} {} {}
class Lone {} {} {}
member Lone:m {} {}
puts [format "%-10s %14s %14s" objects "~member (us)" "~class (us)"]
set made 0
foreach n $sizes {
    for {} {$made < $n} {incr made} {Other o$made}
    set memberCost [median {~member Lone:m; member Lone:m {} {}} 200]
    # n classes, removed one by one; the time is per class.
    set classes [expr {min($n, 10000)}]
    for {set i 0} {$i < $classes} {incr i} {class K$i {} {} {}}
    set t0 [clock microseconds]
    for {set i 0} {$i < $classes} {incr i} {~class K$i}
    set classCost [expr {double([clock microseconds] - $t0) / $classes}]
    puts [format "%-10d %14.2f %14.2f" $n $memberCost $classCost]
}
