# tclprobe.tcl --
#
#	Run by CMakeLists.txt with the tclsh of the Tcl to build for: tells
#	about that Tcl, one "key=value" a line: its patchlevel, its auto_path,
#	the folder of its own packages (pkgdir, when on auto_path), and the
#	headers and stub library that its tclConfig.sh or tcl::pkgconfig
#	names (include, stub, and config: the tclConfig.sh read), empty when
#	unknown.
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

set v [info tclversion]
puts "patchlevel=[info patchlevel]"
puts "autopath=$auto_path"
# The folder beside the script library, where this Tcl's own packages
# live, when it is on auto_path.
set l [file dirname [file normalize [info library]]]
foreach d $auto_path {
    if {[file normalize $d] eq $l} {
        puts "pkgdir=$l"
        break
    }
}
# A Tcl unpacked below a folder other than the one it was built for (its
# script library is ROOT/usr/lib/tcl9.0 where tcl::pkgconfig says
# /usr/lib/tcl9.0) finds the paths it knows below that folder.
set root ""
if {![catch {tcl::pkgconfig get scriptdir,install} d]} {
    set l [file normalize [info library]]
    if {$l ne $d && [string match *$d $l]} {
        set root [string range $l 0 end-[string length $d]]
    }
}
proc below {path} {
    global root
    if {$root ne "" && [file exists $root$path]} {return $root$path}
    return $path
}
set exe [file dirname [file dirname [file normalize [info nameofexecutable]]]]
set libdirs {}
foreach key {libdir,install libdir,runtime} {
    if {![catch {tcl::pkgconfig get $key} d]} {lappend libdirs [below $d]}
}
lappend libdirs [info library] [file dirname [info library]] $exe/lib
set include ""
set stub ""
# tclConfig.sh first: it names both exactly. Only one of this version
# counts (8.6 and 9 may share a library folder), and Debian's copy in the
# script library's folder only sources the one in the multiarch folder,
# so every candidate is read until one names both.
foreach d $libdirs {
    foreach f [list $d/tcl$v/tclConfig.sh $d/tclConfig.sh] {
        if {$include ne "" || ![file readable $f]} continue
        set fd [open $f]
        set text [read $fd]
        close $fd
        if {[regexp -line {^TCL_VERSION='([^']*)'} $text -> fv] && $fv eq $v
                && [regexp -line {^TCL_INCLUDE_SPEC='-I([^' ]*)} $text -> i]
                && [regexp -line {^TCL_STUB_LIB_PATH='([^']*)'} $text -> s]} {
            set i [below $i]
            set s [below $s]
            if {[file exists $i/tcl.h] && [file exists $s]} {
                set include $i
                set stub $s
                puts "config=$f"
            }
        }
    }
}
if {$include eq ""} {
    set incs {}
    foreach key {includedir,install includedir,runtime} {
        if {![catch {tcl::pkgconfig get $key} d]} {lappend incs [below $d]}
    }
    lappend incs $exe/include/tcl$v $exe/include
    foreach d $incs {
        if {$include eq "" && [file exists $d/tcl.h]} {set include $d}
    }
    foreach d $libdirs {
        # Unix and MinGW builds name it libtclstub8.6.a or libtclstub86.a,
        # MSVC builds tclstub86.lib.
        set nodot [string map {. {}} $v]
        foreach f [list libtclstub$v.a libtclstub$nodot.a tclstub$nodot.lib] {
            if {$stub eq "" && [file exists $d/$f]} {set stub $d/$f}
        }
    }
}
puts "include=$include"
puts "stub=$stub"
