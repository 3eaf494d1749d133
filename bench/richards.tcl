# richards.tcl --
#
#	The Richards benchmark (an operating-system task scheduler with an
#	idle task, a worker, two packet handlers and two devices that pass
#	packets around), written alike for Quorvel, TclOO and [incr Tcl];
#	sourced by run.tcl. Every packet, task and task record is an object;
#	objects reach each other's variables through get/put members, and a
#	task calls its own members through its name ([this], my, $this).
#	A run with the idle task's count 10000 queues 23246 packets and holds
#	tasks 9297 times; each system's run returns those two counts and
#	run.tcl stops when they differ.
#
#	::richards::quorvel count, ::richards::tcloo count and
#	::richards::itcl count make the six tasks and seven packets, run the
#	scheduler, destroy every object and return {qpktCount holdCount}.
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

namespace eval ::richards {
    # Task ids: idle, worker, handler A, handler B, device A, device B.
    # Packet kinds: device (1000), work (1001).
    namespace eval q {variable n 0}
    namespace eval o {variable n 0}
    namespace eval i {variable n 0}
}

# The scheduler, the same for every system: run the highest-priority
# task that is neither held nor waiting without a packet.
proc ::richards::schedule {t} {
    while {$t ne {}} {
        if {[$t holdOrWaiting]} {
            set t [$t get link]
        } else {
            set t [$t runTask]
        }
    }
}

# ---------------------------------------------------------------------
# Quorvel
# ---------------------------------------------------------------------

class QRPacket {link ident kind} {
    my link $link; my ident $ident; my kind $kind; my a1 0; my a2 {0 0 0 0}
} {}
member QRPacket:get {n} {my $n}
member QRPacket:put {n v} {my $n $v}
member QRPacket:a2 {i} {myindex a2 $i}
member QRPacket:setA2 {i v} {myreplace a2 $i $i $v}
member QRPacket:appendTo {list} {
    my link {}
    if {$list eq {}} {
        return [this]
    }
    set p $list
    set next [$p get link]
    while {$next ne {}} {
        set p $next
        set next [$p get link]
    }
    $p put link [this]
    return $list
}

class QRRec {} {} {}
member QRRec:get {n} {my $n}
member QRRec:put {n v} {my $n $v}
class QRDeviceRec:QRRec {} {my pending {}} {}
class QRIdleRec:QRRec {} {my control 1; my count 10000} {}
class QRHandlerRec:QRRec {} {my workIn {}; my deviceIn {}} {}
class QRWorkerRec:QRRec {} {my destination 3; my count 0} {}

class QRTask {} {} {}
member QRTask:init {id priority input pp tw th handle} {
    my link $::richards::q::list
    my ident $id; my priority $priority; my input $input
    my pp $pp; my tw $tw; my th $th; my handle $handle
    set ::richards::q::list [this]
    set ::richards::q::tab($id) [this]
}
member QRTask:get {n} {my $n}
member QRTask:put {n v} {my $n $v}
member QRTask:holdOrWaiting {} {
    expr {[my th] || (![my pp] && [my tw])}
}
member QRTask:addPacket {p old} {
    if {[my input] eq {}} {
        my input $p
        my pp 1
        if {[my priority] > [$old get priority]} {
            return [this]
        }
    } else {
        $p appendTo [my input]
    }
    return $old
}
member QRTask:runTask {} {
    if {[my pp] && [my tw] && ![my th]} {
        set msg [my input]
        set next [$msg get link]
        my input $next
        my pp [expr {$next ne {}}]
        my tw 0
        my th 0
    } else {
        set msg {}
    }
    [this] fn $msg [my handle]
}
member QRTask:waitTask {} {
    my tw 1
    this
}
member QRTask:hold {} {
    incr ::richards::q::holdCount
    my th 1
    my link
}
member QRTask:release {id} {
    set t $::richards::q::tab($id)
    $t put th 0
    if {[$t get priority] > [my priority]} {
        return $t
    }
    this
}
member QRTask:qpkt {pkt} {
    set t $::richards::q::tab([$pkt get ident])
    incr ::richards::q::qpktCount
    $pkt put link {}
    $pkt put ident [my ident]
    $t addPacket $pkt [this]
}

class QRDeviceTask:QRTask {args} {[this] init {*}$args} {}
member QRDeviceTask:fn {pkt r} {
    if {$pkt eq {}} {
        set pkt [$r get pending]
        if {$pkt eq {}} {
            return [[this] waitTask]
        }
        $r put pending {}
        return [[this] qpkt $pkt]
    }
    $r put pending $pkt
    [this] hold
}

class QRHandlerTask:QRTask {args} {[this] init {*}$args} {}
member QRHandlerTask:fn {pkt r} {
    if {$pkt ne {}} {
        if {[$pkt get kind] == 1001} {
            $r put workIn [$pkt appendTo [$r get workIn]]
        } else {
            $r put deviceIn [$pkt appendTo [$r get deviceIn]]
        }
    }
    set work [$r get workIn]
    if {$work eq {}} {
        return [[this] waitTask]
    }
    set count [$work get a1]
    if {$count >= 4} {
        $r put workIn [$work get link]
        return [[this] qpkt $work]
    }
    set dev [$r get deviceIn]
    if {$dev eq {}} {
        return [[this] waitTask]
    }
    $r put deviceIn [$dev get link]
    $dev put a1 [$work a2 $count]
    $work put a1 [expr {$count + 1}]
    [this] qpkt $dev
}

class QRIdleTask:QRTask {args} {[this] init {*}$args} {}
member QRIdleTask:fn {pkt r} {
    set count [expr {[$r get count] - 1}]
    $r put count $count
    if {$count == 0} {
        return [[this] hold]
    }
    set control [$r get control]
    if {($control & 1) == 0} {
        $r put control [expr {$control / 2}]
        return [[this] release 5]
    }
    $r put control [expr {($control / 2) ^ 0xd008}]
    [this] release 6
}

class QRWorkTask:QRTask {args} {[this] init {*}$args} {}
member QRWorkTask:fn {pkt r} {
    if {$pkt eq {}} {
        return [[this] waitTask]
    }
    set dest [expr {[$r get destination] == 3 ? 4 : 3}]
    $r put destination $dest
    $pkt put ident $dest
    $pkt put a1 0
    set count [$r get count]
    for {set i 0} {$i < 4} {incr i} {
        incr count
        if {$count > 26} {
            set count 1
        }
        $pkt setA2 $i [expr {64 + $count}]
    }
    $r put count $count
    [this] qpkt $pkt
}

# Makes an object named qr1, qr2, ... and remembers it for destruction.
proc ::richards::qmake {class args} {
    set name qr[incr q::n]
    $class $name {*}$args
    lappend q::made $class $name
    return $name
}

proc ::richards::quorvel {count} {
    namespace upvar q list list qpktCount qpktCount holdCount holdCount
    set list {}
    set qpktCount 0
    set holdCount 0
    variable q::made {}
    set r [qmake QRIdleRec]
    $r put count $count
    qmake QRIdleTask 1 1 {} 0 0 0 $r
    set w [qmake QRPacket {} 0 1001]
    set w [qmake QRPacket $w 0 1001]
    qmake QRWorkTask 2 1000 $w 1 1 0 [qmake QRWorkerRec]
    set w [qmake QRPacket {} 5 1000]
    set w [qmake QRPacket $w 5 1000]
    set w [qmake QRPacket $w 5 1000]
    qmake QRHandlerTask 3 2000 $w 1 1 0 [qmake QRHandlerRec]
    set w [qmake QRPacket {} 6 1000]
    set w [qmake QRPacket $w 6 1000]
    set w [qmake QRPacket $w 6 1000]
    qmake QRHandlerTask 4 3000 $w 1 1 0 [qmake QRHandlerRec]
    qmake QRDeviceTask 5 4000 {} 0 1 0 [qmake QRDeviceRec]
    qmake QRDeviceTask 6 5000 {} 0 1 0 [qmake QRDeviceRec]
    schedule $list
    foreach {class name} $q::made {
        ~$class $name
    }
    list $qpktCount $holdCount
}

# ---------------------------------------------------------------------
# TclOO
# ---------------------------------------------------------------------

oo::class create ORPacket {
    variable link ident kind a1 a2
    constructor {l i k} {
        set link $l; set ident $i; set kind $k; set a1 0; set a2 {0 0 0 0}
    }
    method get {n} {my variable $n; set $n}
    method put {n v} {my variable $n; set $n $v}
    method a2 {i} {lindex $a2 $i}
    method setA2 {i v} {lset a2 $i $v}
    method appendTo {list} {
        set link {}
        if {$list eq {}} {
            return [self]
        }
        set p $list
        set next [$p get link]
        while {$next ne {}} {
            set p $next
            set next [$p get link]
        }
        $p put link [self]
        return $list
    }
}

oo::class create ORRec {
    method get {n} {my variable $n; set $n}
    method put {n v} {my variable $n; set $n $v}
}
oo::class create ORDeviceRec {
    superclass ORRec
    variable pending
    constructor {} {set pending {}}
}
oo::class create ORIdleRec {
    superclass ORRec
    variable control count
    constructor {} {set control 1; set count 10000}
}
oo::class create ORHandlerRec {
    superclass ORRec
    variable workIn deviceIn
    constructor {} {set workIn {}; set deviceIn {}}
}
oo::class create ORWorkerRec {
    superclass ORRec
    variable destination count
    constructor {} {set destination 3; set count 0}
}

oo::class create ORTask {
    variable link ident priority input pp tw th handle
    constructor {id p w ap at ah r} {
        set link $::richards::o::list
        set ident $id; set priority $p; set input $w
        set pp $ap; set tw $at; set th $ah; set handle $r
        set ::richards::o::list [self]
        set ::richards::o::tab($id) [self]
    }
    method get {n} {my variable $n; set $n}
    method put {n v} {my variable $n; set $n $v}
    method holdOrWaiting {} {
        expr {$th || (!$pp && $tw)}
    }
    method addPacket {p old} {
        if {$input eq {}} {
            set input $p
            set pp 1
            if {$priority > [$old get priority]} {
                return [self]
            }
        } else {
            $p appendTo $input
        }
        return $old
    }
    method runTask {} {
        if {$pp && $tw && !$th} {
            set msg $input
            set next [$msg get link]
            set input $next
            set pp [expr {$next ne {}}]
            set tw 0
            set th 0
        } else {
            set msg {}
        }
        my fn $msg $handle
    }
    method waitTask {} {
        set tw 1
        self
    }
    method hold {} {
        incr ::richards::o::holdCount
        set th 1
        set link
    }
    method release {id} {
        set t $::richards::o::tab($id)
        $t put th 0
        if {[$t get priority] > $priority} {
            return $t
        }
        self
    }
    method qpkt {pkt} {
        set t $::richards::o::tab([$pkt get ident])
        incr ::richards::o::qpktCount
        $pkt put link {}
        $pkt put ident $ident
        $t addPacket $pkt [self]
    }
}

oo::class create ORDeviceTask {
    superclass ORTask
    method fn {pkt r} {
        if {$pkt eq {}} {
            set pkt [$r get pending]
            if {$pkt eq {}} {
                return [my waitTask]
            }
            $r put pending {}
            return [my qpkt $pkt]
        }
        $r put pending $pkt
        my hold
    }
}

oo::class create ORHandlerTask {
    superclass ORTask
    method fn {pkt r} {
        if {$pkt ne {}} {
            if {[$pkt get kind] == 1001} {
                $r put workIn [$pkt appendTo [$r get workIn]]
            } else {
                $r put deviceIn [$pkt appendTo [$r get deviceIn]]
            }
        }
        set work [$r get workIn]
        if {$work eq {}} {
            return [my waitTask]
        }
        set count [$work get a1]
        if {$count >= 4} {
            $r put workIn [$work get link]
            return [my qpkt $work]
        }
        set dev [$r get deviceIn]
        if {$dev eq {}} {
            return [my waitTask]
        }
        $r put deviceIn [$dev get link]
        $dev put a1 [$work a2 $count]
        $work put a1 [expr {$count + 1}]
        my qpkt $dev
    }
}

oo::class create ORIdleTask {
    superclass ORTask
    method fn {pkt r} {
        set count [expr {[$r get count] - 1}]
        $r put count $count
        if {$count == 0} {
            return [my hold]
        }
        set control [$r get control]
        if {($control & 1) == 0} {
            $r put control [expr {$control / 2}]
            return [my release 5]
        }
        $r put control [expr {($control / 2) ^ 0xd008}]
        my release 6
    }
}

oo::class create ORWorkTask {
    superclass ORTask
    method fn {pkt r} {
        if {$pkt eq {}} {
            return [my waitTask]
        }
        set dest [expr {[$r get destination] == 3 ? 4 : 3}]
        $r put destination $dest
        $pkt put ident $dest
        $pkt put a1 0
        set count [$r get count]
        for {set i 0} {$i < 4} {incr i} {
            incr count
            if {$count > 26} {
                set count 1
            }
            $pkt setA2 $i [expr {64 + $count}]
        }
        $r put count $count
        my qpkt $pkt
    }
}

proc ::richards::omake {class args} {
    set name [$class create ::richards::or[incr o::n] {*}$args]
    lappend o::made $name
    return $name
}

proc ::richards::tcloo {count} {
    namespace upvar o list list qpktCount qpktCount holdCount holdCount
    set list {}
    set qpktCount 0
    set holdCount 0
    variable o::made {}
    set r [omake ORIdleRec]
    $r put count $count
    omake ORIdleTask 1 1 {} 0 0 0 $r
    set w [omake ORPacket {} 0 1001]
    set w [omake ORPacket $w 0 1001]
    omake ORWorkTask 2 1000 $w 1 1 0 [omake ORWorkerRec]
    set w [omake ORPacket {} 5 1000]
    set w [omake ORPacket $w 5 1000]
    set w [omake ORPacket $w 5 1000]
    omake ORHandlerTask 3 2000 $w 1 1 0 [omake ORHandlerRec]
    set w [omake ORPacket {} 6 1000]
    set w [omake ORPacket $w 6 1000]
    set w [omake ORPacket $w 6 1000]
    omake ORHandlerTask 4 3000 $w 1 1 0 [omake ORHandlerRec]
    omake ORDeviceTask 5 4000 {} 0 1 0 [omake ORDeviceRec]
    omake ORDeviceTask 6 5000 {} 0 1 0 [omake ORDeviceRec]
    schedule $list
    foreach name $o::made {
        $name destroy
    }
    list $qpktCount $holdCount
}

# ---------------------------------------------------------------------
# [incr Tcl]
# ---------------------------------------------------------------------

if {[catch {package require itcl}]} {
    return
}

itcl::class IRPacket {
    variable link
    variable ident
    variable kind
    variable a1 0
    variable a2 {0 0 0 0}
    constructor {l i k} {set link $l; set ident $i; set kind $k}
    method get {n} {set $n}
    method put {n v} {set $n $v}
    method a2 {i} {lindex $a2 $i}
    method setA2 {i v} {lset a2 $i $v}
    method appendTo {list} {
        set link {}
        if {$list eq {}} {
            return $this
        }
        set p $list
        set next [$p get link]
        while {$next ne {}} {
            set p $next
            set next [$p get link]
        }
        $p put link $this
        return $list
    }
}

itcl::class IRDeviceRec {
    variable pending {}
    method get {n} {set $n}
    method put {n v} {set $n $v}
}
itcl::class IRIdleRec {
    variable control 1
    variable count 10000
    method get {n} {set $n}
    method put {n v} {set $n $v}
}
itcl::class IRHandlerRec {
    variable workIn {}
    variable deviceIn {}
    method get {n} {set $n}
    method put {n v} {set $n $v}
}
itcl::class IRWorkerRec {
    variable destination 3
    variable count 0
    method get {n} {set $n}
    method put {n v} {set $n $v}
}

itcl::class IRTask {
    variable link
    variable ident
    variable priority
    variable input
    variable pp
    variable tw
    variable th
    variable handle
    constructor {id p w ap at ah r} {
        set link $::richards::i::list
        set ident $id; set priority $p; set input $w
        set pp $ap; set tw $at; set th $ah; set handle $r
        set ::richards::i::list $this
        set ::richards::i::tab($id) $this
    }
    method get {n} {set $n}
    method put {n v} {set $n $v}
    method holdOrWaiting {} {
        expr {$th || (!$pp && $tw)}
    }
    method addPacket {p old} {
        if {$input eq {}} {
            set input $p
            set pp 1
            if {$priority > [$old get priority]} {
                return $this
            }
        } else {
            $p appendTo $input
        }
        return $old
    }
    method fn {pkt r} {}
    method runTask {} {
        if {$pp && $tw && !$th} {
            set msg $input
            set next [$msg get link]
            set input $next
            set pp [expr {$next ne {}}]
            set tw 0
            set th 0
        } else {
            set msg {}
        }
        $this fn $msg $handle
    }
    method waitTask {} {
        set tw 1
        return $this
    }
    method hold {} {
        incr ::richards::i::holdCount
        set th 1
        set link
    }
    method release {id} {
        set t $::richards::i::tab($id)
        $t put th 0
        if {[$t get priority] > $priority} {
            return $t
        }
        return $this
    }
    method qpkt {pkt} {
        set t $::richards::i::tab([$pkt get ident])
        incr ::richards::i::qpktCount
        $pkt put link {}
        $pkt put ident $ident
        $t addPacket $pkt $this
    }
}

itcl::class IRDeviceTask {
    inherit IRTask
    constructor {args} {IRTask::constructor {*}$args} {}
    method fn {pkt r} {
        if {$pkt eq {}} {
            set pkt [$r get pending]
            if {$pkt eq {}} {
                return [$this waitTask]
            }
            $r put pending {}
            return [$this qpkt $pkt]
        }
        $r put pending $pkt
        $this hold
    }
}

itcl::class IRHandlerTask {
    inherit IRTask
    constructor {args} {IRTask::constructor {*}$args} {}
    method fn {pkt r} {
        if {$pkt ne {}} {
            if {[$pkt get kind] == 1001} {
                $r put workIn [$pkt appendTo [$r get workIn]]
            } else {
                $r put deviceIn [$pkt appendTo [$r get deviceIn]]
            }
        }
        set work [$r get workIn]
        if {$work eq {}} {
            return [$this waitTask]
        }
        set count [$work get a1]
        if {$count >= 4} {
            $r put workIn [$work get link]
            return [$this qpkt $work]
        }
        set dev [$r get deviceIn]
        if {$dev eq {}} {
            return [$this waitTask]
        }
        $r put deviceIn [$dev get link]
        $dev put a1 [$work a2 $count]
        $work put a1 [expr {$count + 1}]
        $this qpkt $dev
    }
}

itcl::class IRIdleTask {
    inherit IRTask
    constructor {args} {IRTask::constructor {*}$args} {}
    method fn {pkt r} {
        set count [expr {[$r get count] - 1}]
        $r put count $count
        if {$count == 0} {
            return [$this hold]
        }
        set control [$r get control]
        if {($control & 1) == 0} {
            $r put control [expr {$control / 2}]
            return [$this release 5]
        }
        $r put control [expr {($control / 2) ^ 0xd008}]
        $this release 6
    }
}

itcl::class IRWorkTask {
    inherit IRTask
    constructor {args} {IRTask::constructor {*}$args} {}
    method fn {pkt r} {
        if {$pkt eq {}} {
            return [$this waitTask]
        }
        set dest [expr {[$r get destination] == 3 ? 4 : 3}]
        $r put destination $dest
        $pkt put ident $dest
        $pkt put a1 0
        set count [$r get count]
        for {set i 0} {$i < 4} {incr i} {
            incr count
            if {$count > 26} {
                set count 1
            }
            $pkt setA2 $i [expr {64 + $count}]
        }
        $r put count $count
        $this qpkt $pkt
    }
}

proc ::richards::imake {class args} {
    set name [$class ::richards::ir[incr i::n] {*}$args]
    lappend i::made $name
    return $name
}

proc ::richards::itcl {count} {
    namespace upvar i list list qpktCount qpktCount holdCount holdCount
    set list {}
    set qpktCount 0
    set holdCount 0
    variable i::made {}
    set r [imake IRIdleRec]
    $r put count $count
    imake IRIdleTask 1 1 {} 0 0 0 $r
    set w [imake IRPacket {} 0 1001]
    set w [imake IRPacket $w 0 1001]
    imake IRWorkTask 2 1000 $w 1 1 0 [imake IRWorkerRec]
    set w [imake IRPacket {} 5 1000]
    set w [imake IRPacket $w 5 1000]
    set w [imake IRPacket $w 5 1000]
    imake IRHandlerTask 3 2000 $w 1 1 0 [imake IRHandlerRec]
    set w [imake IRPacket {} 6 1000]
    set w [imake IRPacket $w 6 1000]
    set w [imake IRPacket $w 6 1000]
    imake IRHandlerTask 4 3000 $w 1 1 0 [imake IRHandlerRec]
    imake IRDeviceTask 5 4000 {} 0 1 0 [imake IRDeviceRec]
    imake IRDeviceTask 6 5000 {} 0 1 0 [imake IRDeviceRec]
    schedule $list
    itcl::delete object {*}$i::made
    list $qpktCount $holdCount
}
