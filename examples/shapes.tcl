# shapes.tcl --
#
#	A hierarchy of shapes: a base class with a constructor that every
#	subclass calls by its qualified name, overridden members, a class
#	with two superclasses, and a walk over all objects through cinfo.

package require Quorvel

class Shape {kind} {
    my kind $kind
} {}

member Shape:area {} {
    return 0
}

member Shape:perimeter {} {
    return 0
}

member Shape:describe {} {
    format "%-8s %-7s area %7.2f  perimeter %6.2f" \
        [this] [my kind] [[this] area] [[this] perimeter]
}

class Circle:Shape {r} {
    [this] Shape:+ circle
    my r $r
} {}

member Circle:area {} {
    expr {acos(-1) * [my r] ** 2}
}

member Circle:perimeter {} {
    expr {2 * acos(-1) * [my r]}
}

class Rect:Shape {w h} {
    [this] Shape:+ rect
    my w $w
    my h $h
} {}

member Rect:area {} {
    expr {[my w] * [my h]}
}

member Rect:perimeter {} {
    expr {2 * ([my w] + [my h])}
}

# A square is a rectangle with one side given twice.
class Square:Rect {side} {
    [this] Rect:+ $side $side
    my kind square
} {}

# A second line of ancestry: anything with a colour.
class Colored {color} {
    my color $color
} {}

member Colored:describe {} {
    return "[my color] [this]"
}

# Both superclasses have describe; the later one named wins, and the
# other stays reachable by its qualified name.
class Badge:Circle:Colored {r color} {
    [this] Circle:+ $r
    [this] Colored:+ $color
    my kind badge
} {}

member Badge:label {} {
    return "[[this] describe] / [[this] Circle:describe]"
}

Circle  c1 1
Circle  c2 2.5
Rect    r1 3 4
Square  s1 2
Badge   b1 0.5 gold

puts "Every shape, by name:"
foreach shape [lsort [cinfo objects]] {
    puts "  [$shape Shape:describe]"
}

puts "Squares are rectangles: [cinfo superclasses Square]"
puts "Badge's superclasses: [lsort [cinfo superclasses Badge]]"
puts "Badge's describe: [cinfo body Badge:describe]"
puts "b1 label: [b1 label]"

set total 0.0
foreach shape [cinfo objects] {
    set total [expr {$total + [$shape area]}]
}
puts [format "Total area: %.2f" $total]

puts "Circles only: [lsort [cinfo objects Circle]]"
puts "Largest first:"
set sizes {}
foreach shape [cinfo objects] {
    lappend sizes [list $shape [$shape area]]
}
foreach pair [lsort -real -decreasing -index 1 $sizes] {
    puts [format "  %-4s %7.2f" {*}$pair]
}

foreach shape [lsort [cinfo objects]] {
    ~[cinfo class $shape] $shape
}
puts "Objects left: [llength [cinfo objects]]"
