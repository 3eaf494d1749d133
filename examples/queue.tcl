# queue.tcl --
#
#	A small event queue. The pending events are one list in an object
#	variable, changed in place by myappend, myinsert and mydelete and read
#	by myindex, mylength and mysearch. Listeners are objects too; events
#	are delivered by calling a member of the listener named after the
#	event, and listeners fall back on unknown for the rest.

package require Quorvel

class EventQueue {} {
    my pending {}
    my listeners {}
    my delivered 0
} {}

member EventQueue:listen {listener} {
    myappend listeners $listener
    return
}

# post event ?arg ...?: queues an event at the end.
member EventQueue:post {event args} {
    myappend pending [list $event $args]
    mylength pending
}

# urgent event ?arg ...?: queues an event before all others.
member EventQueue:urgent {event args} {
    myinsert pending 0 [list $event $args]
    mylength pending
}

# cancel event: drops every pending event of that name.
member EventQueue:cancel {event} {
    set dropped 0
    while {[set at [mysearch -glob pending [list $event *]]] >= 0} {
        mydelete pending $at
        incr dropped
    }
    return $dropped
}

member EventQueue:peek {} {
    lindex [myindex pending 0] 0
}

# run ?limit?: delivers events in order until the queue is empty or the
# limit is reached. Handlers may post further events while it runs.
member EventQueue:run {{limit 100}} {
    set count 0
    while {[mylength pending] > 0 && $count < $limit} {
        lassign [myindex pending 0] event arguments
        mydelete pending 0
        foreach listener [my listeners] {
            $listener $event {*}$arguments
        }
        incr count
        myincr delivered
    }
    return $count
}

member EventQueue:size {} {
    mylength pending
}

class Logger {queue} {
    my queue $queue
    my seen {}
} {}

member Logger:unknown {event arguments} {
    myappend seen $event
    puts "  log: $event $arguments"
}

member Logger:summary {} {
    set counts {}
    foreach event [lsort [my seen]] {
        dict incr counts $event
    }
    return $counts
}

class Greeter {queue} {
    my queue $queue
} {}

member Greeter:arrive {name} {
    puts "  greeter: welcome, $name"
    [my queue] post greeted $name
}

member Greeter:unknown {event arguments} {}

EventQueue events
Logger log events
Greeter door events
events listen log
events listen door

puts "Posting:"
puts "  [events post arrive Ann] pending"
puts "  [events post tick 1] pending"
puts "  [events post arrive Bob] pending"
puts "  [events post tick 2] pending"
puts "  [events urgent open doors] pending, next is [events peek]"
puts "  cancelled [events cancel tick] ticks, [events size] pending"

puts "Running:"
puts "  delivered [events run]"
puts "  queue empty: [expr {[events size] == 0}], next is '[events peek]'"

puts "A limited run:"
foreach i {1 2 3 4 5} {
    events post tick $i
}
puts "  delivered [events run 3], [events size] left"
puts "  delivered [events run], [events size] left"

puts "Seen by the logger: [log summary]"
puts "Delivered in all: $events(delivered)"
