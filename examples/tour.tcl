# tour.tcl --
#
#	A walk through Quorvel: classes with constructors and destructors,
#	inheritance, objects, members with defaults and rest arguments,
#	prefix calls, unknown, qualified superclass calls, object and class
#	variables, list commands and introspection.
#
#	Run from a fresh clone:
#	    cmake -S . -B build && cmake --build build -j &&
#	    TCLLIBPATH=build tclsh examples/tour.tcl

package require Quorvel

# A class: its name, the constructor's formals, the constructor's body and
# the destructor's body. "my" reads and writes the object's variables,
# "our" those of its class, "this" names the object.
class Animal {name {sound ...}} {
    my name $name
    my sound $sound
    if {![isours born]} {
        our born 0
    }
    our born [expr {[our born] + 1}]
    puts "[this] is born, number [our born] of [cinfo class [this]]"
} {
    puts "[my name] says goodbye"
}

# A member with a default: speak and speak 3 both work.
member Animal:speak {{times 1}} {
    return "[my name]: [lrepeat $times [my sound]]"
}

# A rest argument: everything after the named formals lands in args.
member Animal:learn {first args} {
    foreach trick [list $first {*}$args] {
        myappend tricks $trick
    }
    return [mylength tricks]
}

# unknown catches calls of members that do not exist.
member Animal:unknown {what arguments} {
    return "[my name] does not know how to $what $arguments"
}

# Dog inherits every member that Animal has at this moment.
class Dog:Animal {name} {
    # Run the superclass's constructor: the qualified name reaches it.
    [this] Animal:+ $name woof
    my tricks {}
} {
    puts "[my name] wags once more"
    [this] Animal:-
}

# An override that calls the version it replaces.
member Dog:speak {{times 2}} {
    return "[[this] Animal:speak $times]!"
}

# List commands work on object variables in place.
member Dog:perform {} {
    set done {}
    for {set i 0} {$i < [mylength tricks]} {incr i} {
        lappend done [myindex tricks $i]
    }
    return $done
}

member Dog:forget {trick} {
    set at [mysearch -exact tricks $trick]
    if {$at < 0} {
        throw "never learnt $trick"
    }
    mydelete tricks $at
    return [myrange tricks 0 end]
}

puts "--- objects"
Animal cat Tom meow
Dog rex Rex
Dog fido Fido

puts "--- member calls"
puts [cat speak]
puts [cat speak 3]
puts [rex speak]
puts [rex spe 1]             ;# a unique prefix of a member name
puts [rex Animal:speak]      ;# the superclass's version, by its qualified name
puts [cat fly south fast]    ;# no such member: unknown answers

puts "--- rest arguments and lists"
puts "rex knows [rex learn sit] trick"
puts "rex knows [rex learn roll beg {play dead}] tricks"
puts "rex performs: [rex perform]"
puts "rex keeps: [rex forget roll]"

puts "--- variables are global arrays"
puts "rex(name) = $rex(name), rex(tricks) = $rex(tricks)"
puts "born: Animal $Animal(born), Dog $Dog(born)"

puts "--- errors"
if {[catch {rex forget fetch} message]} {
    puts "error: $message"
    puts $errorInfo
}
foreach command {
    {~Animal rex}
    {Dog rex X}
    {rex learn}
    {~class Animal}
    {my x}
} {
    catch $command message
    puts "% $command\n$message"
}

puts "--- destruction"
~Animal cat
~Dog fido
puts "cat exists: [cinfo isobject cat], its array: [info exists cat]"
puts "objects left: [cinfo objects]"

puts "--- introspection"
puts "classes: [lsort [cinfo classes]]"
puts "Dog's superclasses: [cinfo superclasses Dog]"
puts "Dog's members: [lsort [cinfo members Dog]]"
puts "Dog:learn takes: [cinfo args Dog:learn]"
puts [cinfo dump]
