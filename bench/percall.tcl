# percall.tcl --
#
#	One case of bench/callgrind.sh: defines the same small classes for
#	Quorvel, TclOO and the floor (one procedure per object switching on
#	the member name, its variables in a global array), runs the case five
#	times to warm up and then N times. callgrind.sh runs this under
#	callgrind for two values of N; the difference, divided by the
#	difference of N, is the cost of one iteration in instructions.
#
#	Usage:   TCLLIBPATH=build tclsh bench/percall.tcl CASE N
#
#	Cases (q = Quorvel, o = TclOO, f = floor):
#	  qcall ocall fcall   obj bump 1 2 (two increments of object variables)
#	  qe0 fe0             a member with an empty body
#	  qe2 fe2             a member with two formals and an empty body
#	  qr2                 a member with two formals that reads both
#	  qi2 fi2             two increments by constants, no formals
#	  qget ofget fget     a member that reads one variable
#	  qloop oloop floop   a member looping over ten elements (foreach,
#	                      one increment of an object variable each)
#	  qnew onew           create and destroy an object (2-argument
#	                      constructor that sets two variables)
#	  qmake omake         create an object alone (each a new name; the
#	                      cost of destroying one is qnew - qmake)
#	  qf0 qf1 qf3 qf100   a new object (no constructor arguments) whose
#	                      bump is called 0, 1, 3 or 100 times, then one
#	                      call of bump on the first object q; qfK - qf0
#	                      is what the new object's first K calls cost
#	  qg1                 a new object whose bump is called once, with
#	                      no other call (qg1 - qmq: what that call costs)
#	  qmq                 a new object of Q alone
#	  qturn fturn         bump on the next of a crowd of objects taking
#	                      turns (QUORVEL_CROWD objects, default 10000;
#	                      each called three times before the case runs)
#	  qdef odef odefs     define a class of 100 members (two formals,
#	                      a one-command body) and remove it: Quorvel
#	                      member by member; TclOO by oo::define for each
#	                      method (odef) and by one oo::define script that
#	                      loops (odefs)
#	  qdef0 odef0         the same without members
#	  qupd qupdp          a member that calls update; qupdp calls the
#	                      command that stood at update before the
#	                      package was loaded (::quorvel::core::update)
#	  upd updp            the same two outside members
#	  qmk0 qmk1k qmk10k   qmake from a procedure of its own (defined in
#	  omk0 omk10k         a sourced file) whose loop follows nothing,
#	                      1000 or 10000 other commands (TclOO: omake)
#	  qpfx                a call by unique prefix, two arguments, on a
#	                      class with 1000 member keys
#	  qunk ounk           a call that ends in unknown, two arguments, on
#	                      a class with 1000 member keys (TclOO: methods)
#	  qidx                a member reading three elements of a list by
#	                      a literal integer, end-1 and a computed integer
#	  empty               the driver loop alone
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

lassign $argv case n
package require Quorvel
set made 0

class Q {} {my x 0; my y 0} {}
member Q:bump {a b} {myincr x $a; myincr y $b}
member Q:loop {} {foreach i {1 2 3 4 5 6 7 8 9 10} {myincr x $i}}
member Q:get {} {my x}
member Q:e0 {} {}
member Q:e2 {a b} {}
member Q:r2 {a b} {set a; set b}
member Q:i2 {} {myincr x 1; myincr y 2}
member Q:upd {} {update}
member Q:updp {} {::quorvel::core::update}
member Q:idx {i} {myindex l 2; myindex l end-1; myindex l [expr {$i + 1}]}
Q q
q bump 0 0  ;# q runs the member's own body: new objects in qf* are others
set ::q(l) {a b c d e}
class QP {a b} {my x $a; my y $b} {}
class QK {} {} {}
for {set k 0} {$k < 996} {incr k} {
    member QK:key$k {} {}
}
member QK:zprefixed {a b} {}
member QK:unknown {name arguments} {}
QK qk

oo::class create O {
    variable x y
    constructor {} {set x 0; set y 0}
    method bump {a b} {incr x $a; incr y $b}
    method loop {} {foreach i {1 2 3 4 5 6 7 8 9 10} {incr x $i}}
    method get {} {set x}
}
O create o
oo::class create OK {
    method unknown {name args} {}
}
for {set k 0} {$k < 999} {incr k} {
    oo::define OK method key$k {} {}
}
OK create ok
oo::class create OP {
    variable x y
    constructor {a b} {set x $a; set y $b}
}

array set ::f {x 0 y 0}
proc f {method args} {
    switch -- $method {
        bump {lassign $args a b; incr ::f(x) $a; incr ::f(y) $b}
        loop {foreach i {1 2 3 4 5 6 7 8 9 10} {incr ::f(x) $i}}
        get {set ::f(x)}
        e0 {}
        e2 {lassign $args a b}
        i2 {incr ::f(x) 1; incr ::f(y) 2}
    }
}

# The makers of qmk* and omk*: `filler` commands that run once, then a
# creation loop, sourced from a file as procedures of a program are (so
# that Tcl knows the lines of their commands).
set makers [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] \
    quorvel-makers-[pid].tcl]
set out [open $makers w]
foreach {maker creation filler} {
    qmk0 {QP qm[incr ::made] 1 2} 0
    qmk1k {QP qm[incr ::made] 1 2} 1000
    qmk10k {QP qm[incr ::made] 1 2} 10000
    omk0 {OP create om[incr ::made] 1 2} 0
    omk10k {OP create om[incr ::made] 1 2} 10000
} {
    puts $out "proc $maker {n} {"
    puts -nonewline $out [string repeat "    set ::filler 1\n" $filler]
    puts $out "    for {set i 0} {\$i < \$n} {incr i} {$creation}\n}"
}
close $out
source $makers
file delete $makers

# The crowds of qturn and fturn, made only for those cases.
set crowd [expr {[info exists env(QUORVEL_CROWD)] ? $env(QUORVEL_CROWD) : 10000}]
set turn 0
if {$case eq "qturn"} {
    set objs {}
    for {set k 0} {$k < $crowd} {incr k} {Q qt$k; lappend objs qt$k}
    for {set r 0} {$r < 3} {incr r} {foreach o $objs {$o bump 1 2}}
} elseif {$case eq "fturn"} {
    set objs {}
    for {set k 0} {$k < $crowd} {incr k} {
        array set ::ft$k {x 0 y 0}
        proc ft$k {method args} [string map [list @ ::ft$k] {
            switch -- $method {
                bump {lassign $args a b; incr @(x) $a; incr @(y) $b}
            }
        }]
        lappend objs ft$k
    }
    for {set r 0} {$r < 3} {incr r} {foreach o $objs {$o bump 1 2}}
}

proc run {case n} {
    switch -- $case {
        qcall { for {set i 0} {$i < $n} {incr i} { q bump 1 2 } }
        ocall { for {set i 0} {$i < $n} {incr i} { o bump 1 2 } }
        fcall { for {set i 0} {$i < $n} {incr i} { f bump 1 2 } }
        qe0   { for {set i 0} {$i < $n} {incr i} { q e0 } }
        fe0   { for {set i 0} {$i < $n} {incr i} { f e0 } }
        qe2   { for {set i 0} {$i < $n} {incr i} { q e2 1 2 } }
        fe2   { for {set i 0} {$i < $n} {incr i} { f e2 1 2 } }
        qr2   { for {set i 0} {$i < $n} {incr i} { q r2 1 2 } }
        qi2   { for {set i 0} {$i < $n} {incr i} { q i2 } }
        fi2   { for {set i 0} {$i < $n} {incr i} { f i2 } }
        qget  { for {set i 0} {$i < $n} {incr i} { q get } }
        oget  { for {set i 0} {$i < $n} {incr i} { o get } }
        fget  { for {set i 0} {$i < $n} {incr i} { f get } }
        qloop { for {set i 0} {$i < $n} {incr i} { q loop } }
        oloop { for {set i 0} {$i < $n} {incr i} { o loop } }
        floop { for {set i 0} {$i < $n} {incr i} { f loop } }
        qnew  { for {set i 0} {$i < $n} {incr i} { QP qp 1 2; ~QP qp } }
        qmake { for {set i 0} {$i < $n} {incr i} { QP qm[incr ::made] 1 2 } }
        omake { for {set i 0} {$i < $n} {incr i} { OP create om[incr ::made] 1 2 } }
        onew  { for {set i 0} {$i < $n} {incr i} { OP create op 1 2; op destroy } }
        qf0   { for {set i 0} {$i < $n} {incr i} { Q qf[incr ::made]; q bump 1 2 } }
        qmq   { for {set i 0} {$i < $n} {incr i} { Q qf[incr ::made] } }
        qg1   { for {set i 0} {$i < $n} {incr i} {
                    set o qf[incr ::made]; Q $o; $o bump 1 2 } }
        qf1   { for {set i 0} {$i < $n} {incr i} {
                    set o qf[incr ::made]; Q $o; $o bump 1 2; q bump 1 2 } }
        qf3   { for {set i 0} {$i < $n} {incr i} {
                    set o qf[incr ::made]; Q $o; $o bump 1 2; $o bump 1 2; $o bump 1 2
                    q bump 1 2 } }
        qf100 { for {set i 0} {$i < $n} {incr i} {
                    set o qf[incr ::made]; Q $o
                    for {set k 0} {$k < 100} {incr k} { $o bump 1 2 }
                    q bump 1 2 } }
        qturn - fturn {
            global objs crowd turn
            for {set i 0} {$i < $n} {incr i} {
                set o [lindex $objs $turn]
                if {[incr turn] == $crowd} {set turn 0}
                $o bump 1 2
            }
        }
        qdef  { for {set i 0} {$i < $n} {incr i} {
                    class QD {} {} {}
                    for {set k 0} {$k < 100} {incr k} {member QD:m$k {a b} {return $a}}
                    ~class QD } }
        qdef0 { for {set i 0} {$i < $n} {incr i} { class QD {} {} {}; ~class QD } }
        odef  { for {set i 0} {$i < $n} {incr i} {
                    oo::class create OD
                    for {set k 0} {$k < 100} {incr k} {oo::define OD method m$k {a b} {return $a}}
                    OD destroy } }
        odefs { for {set i 0} {$i < $n} {incr i} {
                    oo::class create OD {
                        for {set k 0} {$k < 100} {incr k} {method m$k {a b} {return $a}}
                    }
                    OD destroy } }
        odef0 { for {set i 0} {$i < $n} {incr i} { oo::class create OD; OD destroy } }
        qupd  { for {set i 0} {$i < $n} {incr i} { q upd } }
        qupdp { for {set i 0} {$i < $n} {incr i} { q updp } }
        upd   { for {set i 0} {$i < $n} {incr i} { update } }
        updp  { for {set i 0} {$i < $n} {incr i} { ::quorvel::core::update } }
        qmk0 - qmk1k - qmk10k - omk0 - omk10k { $case $n }
        qidx  { for {set i 0} {$i < $n} {incr i} { q idx 1 } }
        qpfx  { for {set i 0} {$i < $n} {incr i} { qk zpre 1 2 } }
        qunk  { for {set i 0} {$i < $n} {incr i} { qk nosuch 1 2 } }
        ounk  { for {set i 0} {$i < $n} {incr i} { ok nosuch 1 2 } }
        empty { for {set i 0} {$i < $n} {incr i} { } }
        default { error "unknown case \"$case\"" }
    }
}
run $case 5
run $case $n
