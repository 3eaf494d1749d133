# all.tcl --
#
#	Runs every *.test file of this folder with tcltest and exits non-zero
#	when a test fails or a file cannot be sourced. Arguments are tcltest
#	options (for example -file classes.test -match class-1.*).

package require Tcl 8.6
package require tcltest 2.5
namespace import tcltest::*

configure -testdir [file dirname [file normalize [info script]]]
configure {*}$argv
set code [runAllTests]
exit $code
