# growth.tcl --
#
#	Costs that could grow with the size of what a call works on:
#
#	  - a member call that ends in the class's `unknown` member, against
#	    the number of member keys of the class (10, 1000, 100000), next to
#	    an exact call, a unique-prefix call and a call that fails with the
#	    bad-member message (which lists every key, so it grows by
#	    nature), and TclOO's `unknown` method on a class with as many
#	    methods;
#	  - mysearch over a list of 10^4 and 10^6 elements in each mode,
#	    against lsearch on the same list from the same member, with a
#	    pattern that matches no element, so every element is tried.
#
#	Every figure is the median of several runs of `time`, divided by the
#	number of calls (microseconds per call) or of runs (milliseconds per
#	search). Nothing passes or fails.
#
#	Run: TCLLIBPATH=build tclsh bench/growth.tcl ?repetitions?
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

package require Quorvel
package require TclOO

set repetitions [expr {[llength $argv] ? [lindex $argv 0] : 7}]

# median --
#	The median of a list of numbers.
proc median {values} {
    set sorted [lsort -real $values]
    return [lindex $sorted [expr {[llength $sorted] / 2}]]
}

# perCall --
#	Microseconds per iteration of `script`, run by a procedure that loops
#	n times, with n chosen so that one run takes about 20 ms; the median
#	of the repetitions.
proc perCall {script} {
    global repetitions
    proc ::loop {n} "for {set i 0} {\$i < \$n} {incr i} {$script}"
    loop 3
    set once [lindex [time {loop 1} 3] 0]
    set n [expr {max(1, min(200000, int(20000.0 / max($once, 0.05))))}]
    set times {}
    for {set r 0} {$r < $repetitions} {incr r} {
        lappend times [expr {[lindex [time {loop $n}] 0] / double($n)}]
    }
    return [median $times]
}

# --- calls against the number of member keys -----------------------------

puts "Tcl [info patchlevel], [clock format [clock seconds] -format %Y-%m-%d -gmt 1]"
puts ""
puts "Member calls, microseconds per call, against the number of member keys"
puts [format "%-8s %9s %9s %9s %10s %12s %9s" keys exact prefix unknown \
    unknown/pfx bad-member TclOO-unk]

foreach keys {10 1000 100000} {
    # Each class has exactly that many keys, its constructor and
    # destructor keys included. G's include "zprefixed", reached by its
    # unique prefix "zpre", and "unknown"; H has no "unknown". The prefix
    # call and the unknown call both pass two arguments and bind two
    # variables.
    class G {} {} {}
    class H {} {} {}
    for {set i 0} {$i < $keys - 4} {incr i} {
        member G:key$i {} {}
    }
    for {set i 0} {$i < $keys - 2} {incr i} {
        member H:key$i {} {}
    }
    member G:zprefixed {a b} {}
    member G:unknown {name arguments} {}
    G g1
    H h1

    oo::class create OG {
        method unknown {name args} {}
    }
    for {set i 0} {$i < $keys - 1} {incr i} {
        oo::define OG method key$i {} {}
    }
    OG create og1

    set exact [perCall {g1 key1}]
    set prefix [perCall {g1 zpre 1 2}]
    set unknown [perCall {g1 nosuch 1 2}]
    set bad [perCall {catch {h1 nosuch}}]
    set oo [perCall {og1 nosuch 1 2}]
    puts [format "%-8d %9.2f %9.2f %9.2f %10.2f %12.2f %9.2f" $keys \
        $exact $prefix $unknown [expr {$unknown / $prefix}] $bad $oo]

    ~G g1
    ~H h1
    ~class G
    ~class H
    og1 destroy
    OG destroy
}

# --- mysearch against lsearch ---------------------------------------------

class S {} {} {}
member S:fill {n} {
    my l {}
    for {set i 0} {$i < $n} {incr i} {
        myappend l item$i
    }
}
member S:mysearch {mode pattern} {mysearch $mode l $pattern}
member S:lsearch {mode pattern} {lsearch $mode $::s1(l) $pattern}
S s1

# perSearch --
#	Milliseconds per search, median of the repetitions.
proc perSearch {script} {
    global repetitions
    uplevel #0 $script
    set times {}
    for {set r 0} {$r < $repetitions} {incr r} {
        lappend times [expr {[lindex [uplevel #0 [list time $script]] 0] / 1000.0}]
    }
    return [median $times]
}

puts ""
puts "Searching a list for a pattern that matches no element, ms per search"
puts [format "%-9s %-8s %10s %10s %9s" elements mode mysearch lsearch my/lsearch]
foreach n {10000 1000000} {
    s1 fill $n
    foreach {mode pattern} {-exact itemX -glob itemX* -regexp {^itemX}} {
        set my [perSearch [list s1 mysearch $mode $pattern]]
        set ls [perSearch [list s1 lsearch $mode $pattern]]
        puts [format "%-9d %-8s %10.3f %10.3f %9.2f" $n $mode $my $ls \
            [expr {$my / $ls}]]
    }
}
~S s1
~class S
