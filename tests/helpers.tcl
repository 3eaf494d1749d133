# helpers.tcl --
#
#	Shared test helpers: child interpreters that can load the package.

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
        $child eval [list package ifneeded Quorvel 1.0 $script]
    }
    return $child
}
