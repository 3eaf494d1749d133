# helpers.tcl --
#
#	Shared test helpers: child interpreters that can load the package,
#	outcomes of Tcl's own commands to compare the package's with, the
#	constraints for packages that load (itcl, thread, xotcl, tcllib,
#	groff), and fixtures that reset the class model and run members.

# childInterp ?-safe? --
#	Makes a child interpreter that knows how to load Quorvel (the parent's
#	"package ifneeded" script is copied in) and returns its name.
proc childInterp {args} {
    set child [interp create {*}$args]
    set script [package ifneeded Quorvel [package require Quorvel]]
    if {"-safe" in $args} {
        # A safe interpreter cannot load by itself; load it from here.
        load {} Quorvel $child
    } else {
        $child eval [list package ifneeded Quorvel [package provide Quorvel] $script]
    }
    return $child
}

# tclError script --
#	Runs a script that must fail in a plain interpreter, one without the
#	package, and returns Tcl's own error message for it. Tests that check
#	a message comes from Tcl compare with this instead of quoting one
#	version's wording.
proc tclError {script} {
    set child [interp create]
    try {
        if {![catch {$child eval $script} msg]} {
            error "tclError: the script did not fail: $script"
        }
        return $msg
    } finally {
        interp delete $child
    }
}

# tclOutcome script --
#	Runs a script in a plain interpreter, one without the package, and
#	returns its return code and result as Tcl itself gives them.
proc tclOutcome {script} {
    set child [interp create]
    try {
        set code [catch {$child eval $script} msg]
        return [list $code $msg]
    } finally {
        interp delete $child
    }
}

# tclInt32 value --
#	Returns what Tcl_GetIntFromObj makes of a value in the running Tcl:
#	the 32-bit integer it stands for, or "error: <Tcl's message>" when
#	Tcl refuses it. "format %c" reads its argument with
#	Tcl_GetIntFromObj on every version; the range it accepts differs
#	between Tcl 8.6 and Tcl 9.
proc tclInt32 {value} {
    if {[catch {format %c $value} msg]} {
        return "error: $msg"
    }
    return [expr {(($value + 2**31) % 2**32) - 2**31}]
}

# A procedure in Tcl's own namespace that raises its error with the core
# form of throw, as Tcl's script library does. Tcl 8.6's clock is such
# code; Tcl 9's is C, so tests use this one to stand for Tcl's library on
# both.
namespace eval ::tcl::quorvelTest {
    proc badOption {option} {
        throw [list TEST badOption $option] "bad option \"$option\""
    }
}

# packageLoads name --
#	True when "package require name" succeeds in a fresh interpreter.
#	That a package is known is not enough: a Tcl 9 without a Tcl 9 build
#	of [incr Tcl] finds 8.6's, whose load then fails. Tried in a child,
#	so that the test file's own interpreter loads nothing.
proc packageLoads {name} {
    set child [interp create]
    try {
        return [expr {![catch {$child eval [list package require $name]}]}]
    } finally {
        interp delete $child
    }
}

# Tests that need something the build does not (an optional package, or
# groff for the reference page) carry a constraint named after it and skip
# where it cannot be used. optionalPackages maps each constraint to the
# package it stands for; tcllib is represented by snit, which its tests
# use together with stooop.
set optionalPackages {
    itcl itcl
    thread Thread
    xotcl XOTcl
    tcllib snit
}
dict for {constraint package} $optionalPackages {
    testConstraint $constraint [packageLoads $package]
}
unset constraint package
testConstraint groff [expr {[auto_execok groff] ne ""}]

# failure script --
#	Runs a script that must fail, in the caller's frame, and returns its
#	message. Any other outcome than return code 1 comes back marked with
#	its code, so that a table of expected messages also catches a command
#	that sets the right message but returns the wrong code.
proc failure {script} {
    set code [catch {uplevel 1 $script} msg]
    if {$code != 1} {
        return "code $code: $msg"
    }
    return $msg
}

# resetModel --
#	Removes every object and class, subclasses before superclasses, so
#	that a test starts from an empty model. Fails when a class cannot be
#	removed at all.
proc resetModel {} {
    foreach obj [cinfo objects] {
        ~[cinfo class $obj] $obj
    }
    while {[llength [set left [cinfo classes]]]} {
        foreach cls $left {
            catch {~class $cls}
        }
        if {[llength [cinfo classes]] == [llength $left]} {
            error "classes left behind: $left"
        }
    }
}

# The commands every interpreter gets from the package.
set packageCommands {
    quorvelExec this cinfo throw class ~class member ~member
    my unmy mine ismine our unour ours isours
    myincr myindex mylength mysearch myconcat myappend myrange
    mydelete myinsert myreplace myassign mylist
}

# runMember class --
#	Gives the class the member "run", which evaluates a script as a
#	member body of the object: "v1 run {my x 1}" runs "my x 1" as v1.
proc runMember {class} {
    member $class:run {script} {eval $script}
}

# makeRunner class object / dropRunner class object --
#	The fixture of most variable and list tests: a class with no
#	arguments and the member "run", and one object of it. dropRunner
#	removes both again, with the arrays of their variables.
proc makeRunner {class object} {
    class $class {} {} {}
    runMember $class
    $class $object
}
proc dropRunner {class object} {
    catch {~$class $object}
    catch {~class $class}
    unset -nocomplain ::$object ::$class
}
