# nsdelete.tcl --
#
#	What "namespace delete" costs per object as the namespace grows: n
#	objects with destructors in one namespace, deleted at once, for
#	Quorvel, TclOO and plain Tcl (a procedure per object whose delete
#	trace calls a global procedure).
#
#	  TCLLIBPATH=build tclsh bench/nsdelete.tcl ?-quick?
#
#	A flat column means the cost per object does not grow with n.

package require Quorvel

set quick [expr {"-quick" in $argv}]
set sizes [expr {$quick ? {1000 4000 16000} : {1000 4000 16000 64000 100000}}]

set ::count 0
class Q {} {} {incr ::count}
oo::class create T {destructor {incr ::count}}
proc globalDtor {args} {incr ::count}

# perObject script n -- microseconds per object of one deletion, median
# of three.
proc perObject {make n} {
    set runs {}
    for {set r 0} {$r < 3} {incr r} {
        namespace eval ::bench {}
        apply [list {n} $make] $n
        set t0 [clock microseconds]
        namespace delete ::bench
        lappend runs [expr {double([clock microseconds] - $t0) / $n}]
    }
    return [lindex [lsort -real $runs] 1]
}

set makers {
    quorvel {namespace eval ::bench [list for {set i 0} {$i < $n} {incr i} {Q o$i}]}
    tcloo   {for {set i 0} {$i < $n} {incr i} {T create ::bench::o$i}}
    plain {
        for {set i 0} {$i < $n} {incr i} {
            proc ::bench::o$i {} {}
            trace add command ::bench::o$i delete globalDtor
        }
    }
}
puts [format "%-8s %10s %10s %10s" n quorvel tcloo plain]
foreach n $sizes {
    set row [list $n]
    foreach {name make} $makers {
        lappend row [format %.2f [perObject $make $n]]
    }
    puts [format "%-8s %10s %10s %10s" {*}$row]
}
puts "(microseconds per object, median of three)"
