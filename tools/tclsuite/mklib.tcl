# mklib.tcl --
#
#	Makes a copy of a Tcl script library whose init.tcl ends by loading
#	Quorvel into the main interpreter of the tclsh, so that Tcl's test
#	files run with the package present from the first command on, with no
#	driver script between tclsh and the test file.
#
#	Usage: tclsh mklib.tcl LIBRARY DEST BUILDDIR
#
#	LIBRARY is the library the tclsh uses by itself, DEST the folder to
#	create (it must not exist), BUILDDIR the folder with Quorvel's
#	pkgIndex.tcl. The interpreter that loads the package then points
#	tcl_library and auto_path back at LIBRARY, so that they read as they
#	do without the copy.
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

lassign $argv library dest build
if {[llength $argv] != 3 || [file exists $dest]} {
    puts stderr "usage: tclsh mklib.tcl LIBRARY DEST BUILDDIR (DEST must not exist)"
    exit 2
}
set library [file normalize $library]
set dest [file normalize $dest]
set build [file normalize $build]

file mkdir [file dirname $dest]
file copy $library $dest

# Only the main interpreter of a tclsh process loads the package: Tcl_Main
# sets argv0 before it runs the initialisation script, while "interp
# create", safe interpreters and the interpreters of new threads start
# without it. Children therefore stay plain, and so does every test that
# builds a child to compare with. A failure to load is reported on
# standard error; run.sh checks separately that the package is there.
# Safe interpreters never read init.tcl.
set tail {

# Added by Quorvel's Tcl-suite stage (tools/tclsuite/mklib.tcl).
if {![interp issafe] && [info exists ::argv0]} {
    if {[catch {
        apply {{dir} {
            source [file join $dir pkgIndex.tcl]
            package require Quorvel
        }} @BUILD@
    } tclsuiteMessage]} {
        puts stderr "tclsuite: cannot load Quorvel: $tclsuiteMessage"
    }
    unset tclsuiteMessage
}
# Every interpreter that reads this copy: tcl_library and auto_path name
# the original library and its parent, in the order and without the
# repetitions that init.tcl gives them there.
apply {{copy library} {
    set ::tcl_library $library
    set parents [list [file dirname $copy] [file dirname $library]]
    set path {}
    foreach dir $::auto_path {
        if {$dir eq $copy} {
            set dir $library
        } elseif {$dir eq [lindex $parents 0]} {
            set dir [lindex $parents 1]
        }
        if {$dir ni $path} {
            lappend path $dir
        }
    }
    set ::auto_path $path
}} @DEST@ @LIBRARY@
}
set tail [string map [list @BUILD@ [list $build] @DEST@ [list $dest] \
        @LIBRARY@ [list $library]] $tail]

set f [open [file join $dest init.tcl] a]
puts -nonewline $f $tail
close $f
