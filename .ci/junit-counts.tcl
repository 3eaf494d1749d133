# junit-counts.tcl --
#
#	Reads the JUnit file that "ctest --output-junit" wrote and prints
#	"PASSED FAILED SKIPPED FILES". Each ctest test runs one .test file
#	through tests/all.tcl, whose output (kept whole in the file's
#	<system-out>) ends with "all.tcl:<TAB>Total N<TAB>Passed P<TAB>Skipped
#	S<TAB>Failed F". A test that ctest did not pass without a failed
#	tcltest test (a crash, a sanitizer report, a time-out, a file that
#	could not be sourced) counts as one failure; each failed test is
#	named on standard error.
#
#	Use: tclsh junit-counts.tcl FILE
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

set f [open [lindex $argv 0]]
fconfigure $f -encoding utf-8
set xml [read $f]
close $f
set passed 0
set failed 0
set skipped 0
set files 0
foreach {- attributes body} [regexp -all -inline \
        {<testcase\s([^>]*?)(?:/>|>(.*?)</testcase>)} $xml] {
    set name ?
    set status ?
    regexp {(?:^|\s)name="([^"]*)"} $attributes -> name
    regexp {(?:^|\s)status="([^"]*)"} $attributes -> status
    set out ""
    regexp {<system-out>(.*?)</system-out>} $body -> out
    set out [string map {&lt; < &gt; > &quot; \" &apos; ' &#9; \t &#10; \n
        &#13; \r &amp; &} $out]
    lassign {0 0 0} p s f
    regexp -line {^all\.tcl:\s+Total\s+\d+\s+Passed\s+(\d+)\s+Skipped\s+(\d+)\s+Failed\s+(\d+)} \
        $out -> p s f
    if {$status ne "run"} {
        if {$f == 0} {
            set f 1
        }
        puts stderr "  failed: $name ($f failed tests, ctest status $status)"
    }
    incr passed $p
    incr skipped $s
    incr failed $f
    incr files
}
puts "$passed $failed $skipped $files"
