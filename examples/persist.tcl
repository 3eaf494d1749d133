# persist.tcl --
#
#	Saving a set of objects to a file and making them again. An object's
#	state is its global array, and a class's shared variables are the
#	class's array, so a snapshot is
#
#	    list [cinfo class $object] $object [array get $object]
#
#	for each object, and [array get $class] for each class. Making an
#	object again runs its constructor, as any creation does: here it
#	runs with its defaults and hands out a new account number. The saved
#	variables are set after it, so they win over what the constructor
#	set, and the class variables (the count of accounts made) are put
#	back last, after every constructor has run.

package require Quorvel

class Account {{owner nobody} {opening 0}} {
    # A number for every account the class ever made.
    if {![isours made]} {
        our made 0
    }
    our made [expr {[our made] + 1}]
    my number [our made]
    my owner $owner
    my balance $opening
    my history [list "opened with $opening"]
    puts "  constructor: [this] for [my owner], number [my number]"
} {}

member Account:deposit {amount} {
    myincr balance $amount
    myappend history "deposit $amount"
    return [my balance]
}

member Account:report {} {
    return "[this], number [my number]: [my owner] has [my balance] ([join [my history] {, }])"
}

class Savings:Account {{owner nobody} {opening 0} {rate 2}} {
    [this] Account:+ $owner $opening
    my rate $rate
} {}

member Savings:addInterest {} {
    [this] deposit [expr {[my balance] * [my rate] / 100}]
}

# saveObjects file objects --
#	Writes one line per object (its class, its name and its variables)
#	and one per class of those objects (its shared variables).
proc saveObjects {file objects} {
    set f [open $file w]
    set classes {}
    foreach object $objects {
        set class [cinfo class $object]
        puts $f [list object $class $object [array get ::$object]]
        if {$class ni $classes} {
            lappend classes $class
        }
    }
    foreach class $classes {
        puts $f [list class $class [array get ::$class]]
    }
    close $f
}

# restoreObjects file --
#	Makes the saved objects again, then gives them and their classes the
#	saved variables. Returns the objects' names.
proc restoreObjects {file} {
    set f [open $file]
    set lines [split [string trim [read $f]] \n]
    close $f
    set objects {}
    foreach line $lines {
        if {[lindex $line 0] eq "object"} {
            lassign $line - class object state
            # The constructor runs with its defaults ...
            $class $object
            # ... and the saved variables replace what it set.
            array set ::$object $state
            lappend objects $object
        }
    }
    foreach line $lines {
        if {[lindex $line 0] eq "class"} {
            lassign $line - class state
            array set ::$class $state
        }
    }
    return $objects
}

puts "Making the accounts:"
Account a1 alice 100
Account a2 bob
Savings s1 carol 1000 5
a1 deposit 20
a2 deposit 7
s1 addInterest
set before {}
foreach object {a1 a2 s1} {
    lappend before [$object report]
}
puts [join $before \n]
puts "Made: $Account(made) accounts, $Savings(made) savings"

set file [file tempfile path]
close $file
saveObjects $path {a1 a2 s1}

puts "Destroying them all:"
foreach object [lsort [cinfo objects]] {
    ~[cinfo class $object] $object
}
puts "  objects left: [llength [cinfo objects]]"

puts "Restoring them:"
set restored [restoreObjects $path]
file delete $path
set after {}
foreach object $restored {
    lappend after [$object report]
}
puts [join $after \n]
puts "Made: $Account(made) accounts, $Savings(made) savings"
puts "Same state as before: [expr {$after eq $before}]"
puts "Still working: $s1(rate)% interest gives [s1 addInterest]"
Account a3 dave
puts [a3 report]
