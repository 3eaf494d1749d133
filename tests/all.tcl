# all.tcl --
#
#	Runs every *.test file of this folder with tcltest and exits non-zero
#	when a test fails or a file cannot be sourced. Arguments are tcltest
#	options (for example -file classes.test -match class-1.*).

package require Tcl 8.6-
package require tcltest 2.5
namespace import tcltest::*

configure -testdir [file dirname [file normalize [info script]]]
# Each test file runs in a tclsh of its own. A tclsh that only runs through
# a wrapper (tools/tcl9-root makes one that starts Tcl 9 through its own
# loader) names the wrapper in QUORVEL_TCLSH, since the executable itself
# cannot be started directly.
if {[info exists env(QUORVEL_TCLSH)]} {
    interpreter $env(QUORVEL_TCLSH)
}
configure {*}$argv
set code [runAllTests]
exit $code
