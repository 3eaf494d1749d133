# load.tcl --
#
#	What loading the package adds to making an interpreter: the median
#	time of creating and deleting a child interpreter, plain and with
#	"package require Quorvel" in it, interleaved in one process.
#
#	  TCLLIBPATH=build tclsh bench/load.tcl ?-quick?

set quick [expr {"-quick" in $argv}]
set count [expr {$quick ? 100 : 400}]
set rounds 7
set script [package ifneeded Quorvel [package require Quorvel]]

proc plain {} {
    interp delete [interp create]
}
proc loaded {} {
    set child [interp create]
    $child eval [list package ifneeded Quorvel 1.0 $::script]
    $child eval {package require Quorvel}
    interp delete $child
}
proc withIndex {} {
    # The same work without the load, so the ratio is the load's alone.
    set child [interp create]
    $child eval [list package ifneeded Quorvel 1.0 $::script]
    interp delete $child
}

foreach p {plain loaded withIndex} {set t($p) {}}
for {set r 0} {$r < $rounds} {incr r} {
    foreach p {plain loaded withIndex} {
        lappend t($p) [lindex [time $p $count] 0]
    }
}
proc median {list} {lindex [lsort -real $list] [expr {[llength $list] / 2}]}
set plain [median $t(plain)]
set loaded [median $t(loaded)]
set index [median $t(withIndex)]
puts [format "interp create + delete, plain:          %8.1f us" $plain]
puts [format "  with the package loaded:              %8.1f us" $loaded]
puts [format "  ratio loaded/plain:                   %8.2f" [expr {$loaded / $plain}]]
puts [format "  ratio loaded/(plain + index script):  %8.2f" [expr {$loaded / $index}]]
