# bank.tcl --
#
#	A discrete-event simulation of a bank, written alike for Quorvel,
#	TclOO and [incr Tcl]; sourced by run.tcl. Customers (some of them
#	VIPs, a subclass) arrive at random times, wait in one line (VIPs go
#	to its front) and are served by four tellers of different speeds.
#	The event queue is a list kept sorted by time in the bank object.
#	Every entity keeps a history list. A run returns a checksum string
#	(customers served, total and largest wait, events, each teller's
#	count and busy time, total history length) that must come out the
#	same for every system.
#
#	Class hierarchy: Entity <- Customer <- Vip, Entity <- Teller; Bank.
#	The VIP's serve reaches Customer's serve through the superclass
#	(Quorvel: qualified key; TclOO: next; itcl: Customer::serve).
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

namespace eval ::bank {
    variable seed 1
}

# A linear congruential generator, the same for every system.
proc ::bank::reset {} {
    variable seed 20260101
}
proc ::bank::rnd {n} {
    variable seed
    set seed [expr {($seed * 1103515245 + 12345) & 0x7fffffff}]
    expr {($seed >> 8) % $n}
}

# Customers: a list of {class arrival work}; the classes are Customer
# and Vip (one in ten). Generated once per run, before any object.
proc ::bank::plan {n} {
    reset
    set t 0
    set plan {}
    for {set i 0} {$i < $n} {incr i} {
        incr t [rnd 12]
        set w [expr {5 + [rnd 20]}]
        lappend plan [expr {[rnd 10] == 0 ? "Vip" : "Customer"}] $t $w
    }
    return $plan
}

set ::bank::speeds {3 4 5 4}

# ---------------------------------------------------------------------
# Quorvel
# ---------------------------------------------------------------------

class QBEntity {id} {my id $id; my history {}} {}
member QBEntity:id {} {my id}
member QBEntity:note {what} {myappend history $what; return}
member QBEntity:historyLength {} {mylength history}

class QBCustomer:QBEntity {id arrival work} {
    my id $id; my history {}; my arrival $arrival; my work $work
} {}
member QBCustomer:arrival {} {my arrival}
member QBCustomer:priority {} {return 0}
member QBCustomer:cost {} {my work}
member QBCustomer:serve {start} {
    set wait [expr {$start - [my arrival]}]
    my started $start
    [this] note s$start
    return $wait
}

class QBVip:QBCustomer {id arrival work} {
    my id $id; my history {}; my arrival $arrival; my work $work
} {}
member QBVip:priority {} {return 1}
member QBVip:cost {} {expr {[my work] * 3 / 4}}
member QBVip:serve {start} {
    set wait [[this] QBCustomer:serve $start]
    [this] note vip
    return $wait
}

class QBTeller:QBEntity {id speed} {
    my id $id; my history {}; my speed $speed
    my served 0; my busy 0; my current {}
} {}
member QBTeller:take {cust now} {
    set dur [expr {[$cust cost] * [my speed] / 4 + 1}]
    myincr served
    myincr busy $dur
    my current $cust
    set wait [$cust serve $now]
    [this] note $now
    list [expr {$now + $dur}] $wait
}
member QBTeller:release {} {
    set c [my current]
    my current {}
    return $c
}
member QBTeller:stats {} {mylist served busy}

class QBBank {tellers custs} {
    my events {}; my free $tellers; my line {}; my custs $custs
    my next 0; my totalWait 0; my maxWait 0; my nserved 0; my nevents 0
} {}
member QBBank:schedule {t kind obj} {
    set pos [lsearch -bisect -integer -index 0 [my events] $t]
    myinsert events [expr {$pos + 1}] [list $t $kind $obj]
}
member QBBank:arriveNext {} {
    set c [myindex custs [my next]]
    if {$c ne ""} {
        myincr next
        [this] schedule [$c arrival] arrive $c
    }
}
member QBBank:arrive {cust now} {
    [this] arriveNext
    if {[mylength free]} {
        set t [myindex free 0]
        mydelete free 0
        [this] start $t $cust $now
    } elseif {[$cust priority]} {
        myinsert line 0 $cust
    } else {
        myappend line $cust
    }
}
member QBBank:start {teller cust now} {
    lassign [$teller take $cust $now] fin wait
    myincr totalWait $wait
    if {$wait > [my maxWait]} {
        my maxWait $wait
    }
    myincr nserved
    [this] schedule $fin depart $teller
}
member QBBank:depart {teller now} {
    $teller release
    if {[mylength line]} {
        set c [myindex line 0]
        mydelete line 0
        [this] start $teller $c $now
    } else {
        myappend free $teller
    }
}
member QBBank:run {} {
    [this] arriveNext
    while {[mylength events]} {
        lassign [myindex events 0] t kind obj
        mydelete events 0
        myincr nevents
        [this] $kind $obj $t
    }
    mylist nserved totalWait maxWait nevents
}

proc ::bank::quorvel {n} {
    variable speeds
    set tellers {}
    set i 0
    foreach sp $speeds {
        QBTeller qb_t$i $i $sp
        lappend tellers qb_t$i
        incr i
    }
    set custs {}
    set classes {}
    set i 0
    foreach {cls t w} [plan $n] {
        QB$cls qb_c$i $i $t $w
        lappend custs qb_c$i
        lappend classes QB$cls
        incr i
    }
    QBBank qb_bank $tellers $custs
    set r [qb_bank run]
    foreach tl $tellers {
        lappend r [$tl stats]
    }
    set h 0
    foreach c $custs {
        incr h [$c historyLength]
    }
    foreach tl $tellers {
        incr h [$tl historyLength]
    }
    lappend r $h
    ~QBBank qb_bank
    foreach c $custs cls $classes {
        ~$cls $c
    }
    foreach tl $tellers {
        ~QBTeller $tl
    }
    return $r
}

# ---------------------------------------------------------------------
# TclOO
# ---------------------------------------------------------------------

oo::class create OBEntity {
    variable id history
    constructor {i} {set id $i; set history {}}
    method id {} {set id}
    method note {what} {lappend history $what; return}
    method historyLength {} {llength $history}
}
oo::class create OBCustomer {
    superclass OBEntity
    variable arrival work started
    constructor {i a w} {next $i; set arrival $a; set work $w}
    method arrival {} {set arrival}
    method priority {} {return 0}
    method cost {} {set work}
    method serve {start} {
        set wait [expr {$start - $arrival}]
        set started $start
        my note s$start
        return $wait
    }
}
oo::class create OBVip {
    superclass OBCustomer
    variable work
    method priority {} {return 1}
    method cost {} {expr {$work * 3 / 4}}
    method serve {start} {
        set wait [next $start]
        my note vip
        return $wait
    }
}
oo::class create OBTeller {
    superclass OBEntity
    variable speed served busy current
    constructor {i sp} {next $i; set speed $sp; set served 0; set busy 0; set current {}}
    method take {cust now} {
        set dur [expr {[$cust cost] * $speed / 4 + 1}]
        incr served
        incr busy $dur
        set current $cust
        set wait [$cust serve $now]
        my note $now
        list [expr {$now + $dur}] $wait
    }
    method release {} {
        set c $current
        set current {}
        return $c
    }
    method stats {} {list $served $busy}
}
oo::class create OBBank {
    variable events free line custs next totalWait maxWait nserved nevents
    constructor {tellers cs} {
        set events {}; set free $tellers; set line {}; set custs $cs
        set next 0; set totalWait 0; set maxWait 0; set nserved 0; set nevents 0
    }
    method schedule {t kind obj} {
        set pos [lsearch -bisect -integer -index 0 $events $t]
        set events [linsert $events [expr {$pos + 1}] [list $t $kind $obj]]
    }
    method arriveNext {} {
        set c [lindex $custs $next]
        if {$c ne ""} {
            incr next
            my schedule [$c arrival] arrive $c
        }
    }
    method arrive {cust now} {
        my arriveNext
        if {[llength $free]} {
            set t [lindex $free 0]
            set free [lreplace $free 0 0]
            my start $t $cust $now
        } elseif {[$cust priority]} {
            set line [linsert $line 0 $cust]
        } else {
            lappend line $cust
        }
    }
    method start {teller cust now} {
        lassign [$teller take $cust $now] fin wait
        incr totalWait $wait
        if {$wait > $maxWait} {
            set maxWait $wait
        }
        incr nserved
        my schedule $fin depart $teller
    }
    method depart {teller now} {
        $teller release
        if {[llength $line]} {
            set c [lindex $line 0]
            set line [lreplace $line 0 0]
            my start $teller $c $now
        } else {
            lappend free $teller
        }
    }
    method run {} {
        my arriveNext
        while {[llength $events]} {
            lassign [lindex $events 0] t kind obj
            set events [lreplace $events 0 0]
            incr nevents
            my $kind $obj $t
        }
        list $nserved $totalWait $maxWait $nevents
    }
}

proc ::bank::tcloo {n} {
    variable speeds
    set tellers {}
    set i 0
    foreach sp $speeds {
        OBTeller create ::ob_t$i $i $sp
        lappend tellers ::ob_t$i
        incr i
    }
    set custs {}
    set i 0
    foreach {cls t w} [plan $n] {
        OB$cls create ::ob_c$i $i $t $w
        lappend custs ::ob_c$i
        incr i
    }
    OBBank create ::ob_bank $tellers $custs
    set r [ob_bank run]
    foreach tl $tellers {
        lappend r [$tl stats]
    }
    set h 0
    foreach c $custs {
        incr h [$c historyLength]
    }
    foreach tl $tellers {
        incr h [$tl historyLength]
    }
    lappend r $h
    ob_bank destroy
    foreach c $custs {
        $c destroy
    }
    foreach tl $tellers {
        $tl destroy
    }
    return $r
}

# ---------------------------------------------------------------------
# [incr Tcl]
# ---------------------------------------------------------------------

if {$::haveItcl} {
    itcl::class IBEntity {
        variable id
        variable history {}
        constructor {i} {set id $i}
        method id {} {set id}
        method note {what} {lappend history $what; return}
        method historyLength {} {llength $history}
    }
    itcl::class IBCustomer {
        inherit IBEntity
        variable arrival
        variable work
        variable started
        constructor {i a w} {IBEntity::constructor $i} {set arrival $a; set work $w}
        method arrival {} {set arrival}
        method priority {} {return 0}
        method cost {} {set work}
        method serve {start} {
            set wait [expr {$start - $arrival}]
            set started $start
            note s$start
            return $wait
        }
    }
    itcl::class IBVip {
        inherit IBCustomer
        constructor {i a w} {IBCustomer::constructor $i $a $w} {}
        method priority {} {return 1}
        method cost {} {expr {$work * 3 / 4}}
        method serve {start} {
            set wait [IBCustomer::serve $start]
            note vip
            return $wait
        }
    }
    itcl::class IBTeller {
        inherit IBEntity
        variable speed
        variable served 0
        variable busy 0
        variable current {}
        constructor {i sp} {IBEntity::constructor $i} {set speed $sp}
        method take {cust now} {
            set dur [expr {[$cust cost] * $speed / 4 + 1}]
            incr served
            incr busy $dur
            set current $cust
            set wait [$cust serve $now]
            note $now
            list [expr {$now + $dur}] $wait
        }
        method release {} {
            set c $current
            set current {}
            return $c
        }
        method stats {} {list $served $busy}
    }
    itcl::class IBBank {
        variable events {}
        variable free
        variable line {}
        variable custs
        variable next 0
        variable totalWait 0
        variable maxWait 0
        variable nserved 0
        variable nevents 0
        constructor {tellers cs} {set free $tellers; set custs $cs}
        method schedule {t kind obj} {
            set pos [lsearch -bisect -integer -index 0 $events $t]
            set events [linsert $events [expr {$pos + 1}] [list $t $kind $obj]]
        }
        method arriveNext {} {
            set c [lindex $custs $next]
            if {$c ne ""} {
                incr next
                schedule [$c arrival] arrive $c
            }
        }
        method arrive {cust now} {
            arriveNext
            if {[llength $free]} {
                set t [lindex $free 0]
                set free [lreplace $free 0 0]
                start $t $cust $now
            } elseif {[$cust priority]} {
                set line [linsert $line 0 $cust]
            } else {
                lappend line $cust
            }
        }
        method start {teller cust now} {
            lassign [$teller take $cust $now] fin wait
            incr totalWait $wait
            if {$wait > $maxWait} {
                set maxWait $wait
            }
            incr nserved
            schedule $fin depart $teller
        }
        method depart {teller now} {
            $teller release
            if {[llength $line]} {
                set c [lindex $line 0]
                set line [lreplace $line 0 0]
                start $teller $c $now
            } else {
                lappend free $teller
            }
        }
        method run {} {
            arriveNext
            while {[llength $events]} {
                lassign [lindex $events 0] t kind obj
                set events [lreplace $events 0 0]
                incr nevents
                $kind $obj $t
            }
            list $nserved $totalWait $maxWait $nevents
        }
    }
}

proc ::bank::itcl {n} {
    variable speeds
    set tellers {}
    set i 0
    foreach sp $speeds {
        IBTeller ::ib_t$i $i $sp
        lappend tellers ::ib_t$i
        incr i
    }
    set custs {}
    set i 0
    foreach {cls t w} [plan $n] {
        IB$cls ::ib_c$i $i $t $w
        lappend custs ::ib_c$i
        incr i
    }
    IBBank ::ib_bank $tellers $custs
    set r [ib_bank run]
    foreach tl $tellers {
        lappend r [$tl stats]
    }
    set h 0
    foreach c $custs {
        incr h [$c historyLength]
    }
    foreach tl $tellers {
        incr h [$tl historyLength]
    }
    lappend r $h
    itcl::delete object ib_bank
    foreach c $custs {
        itcl::delete object $c
    }
    foreach tl $tellers {
        itcl::delete object $tl
    }
    return $r
}

# How much a Quorvel run does: member calls (through quorvelExec, so
# constructors and destructors included) and objects created.
proc ::bank::counts {n} {
    variable calls 0
    trace add execution quorvelExec enter ::bank::countCall
    try {
        set r [quorvel $n]
    } finally {
        trace remove execution quorvelExec enter ::bank::countCall
    }
    lassign $r served wait max events
    return "$n customers, 4 tellers, $events events, $calls Quorvel member calls\
        (constructors and destructors included), [expr {$n + 5}] objects"
}
proc ::bank::countCall {args} {
    variable calls
    incr calls
}
