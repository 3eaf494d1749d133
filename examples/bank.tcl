# bank.tcl --
#
#	Bank accounts: object variables for the balance and the history,
#	class variables (our, ours, isours) for counters shared by all the
#	accounts of a class, and throw for refused operations.

package require Quorvel

class Account {owner {balance 0}} {
    my owner $owner
    my balance 0
    my history {}
    # Class variables: one set per class, shared by its objects.
    foreach counter {opened deposits withdrawals} {
        if {![isours $counter]} {
            our $counter 0
        }
    }
    our opened [expr {[our opened] + 1}]
    if {$balance > 0} {
        [this] deposit $balance
    }
} {
    our opened [expr {[our opened] - 1}]
    puts "  closing [this] of [my owner] with [my balance]"
}

member Account:check {amount} {
    if {![string is integer -strict $amount] || $amount <= 0} {
        throw "bad amount '$amount'" {} [list BANK AMOUNT $amount]
    }
}

member Account:deposit {amount} {
    [this] check $amount
    myincr balance $amount
    myappend history +$amount
    our deposits [expr {[our deposits] + 1}]
    my balance
}

member Account:withdraw {amount} {
    [this] check $amount
    if {$amount > [my balance]} {
        throw "insufficient funds: [my balance] < $amount" {} \
            [list BANK FUNDS [my balance] $amount]
    }
    myincr balance -$amount
    myappend history -$amount
    our withdrawals [expr {[our withdrawals] + 1}]
    my balance
}

member Account:transfer {amount to} {
    [this] withdraw $amount
    $to deposit $amount
    return "[this] -> $to: $amount"
}

member Account:statement {} {
    format "%-6s %-6s balance %5d  entries %d, last %s" [this] \
        [my owner] [my balance] [mylength history] \
        [myrange history end-2 end]
}

# The counters of the object's own class: ours lists their names.
member Account:counters {} {
    set out {}
    foreach name [lsort [ours]] {
        lappend out $name=[our $name]
    }
    return "[cinfo class [this]]: $out"
}

# Savings accounts count in their own class variables.
class Savings:Account {owner {balance 0} {rate 2}} {
    [this] Account:+ $owner $balance
    my rate $rate
} {
    [this] Account:-
}

member Savings:addInterest {} {
    set interest [expr {[my balance] * [my rate] / 100}]
    if {$interest > 0} {
        [this] deposit $interest
    }
    return $interest
}

Account  alice Alice 100
Account  bob   Bob
Savings  carol Carol 1000 5

puts "Operations:"
puts "  alice deposits 50: [alice deposit 50]"
puts "  [alice transfer 30 bob]"
puts "  carol earns [carol addInterest]"
puts "  carol withdraws 200: [carol withdraw 200]"

puts "Refused:"
foreach {account operation amount} {
    bob   withdraw 500
    alice deposit  -5
    alice withdraw lots
    carol deposit  0
} {
    if {[catch {$account $operation $amount} message]} {
        puts "  $message  \[$errorCode\]"
    }
}

puts "Statements:"
foreach account [lsort [cinfo objects]] {
    puts "  [$account statement]"
}

puts "Counters:"
puts "  [alice counters]"
puts "  [carol counters]"

puts "Closing:"
~Account bob
~Savings carol
puts "  [alice counters]"
# Class variables are the global array named after the class.
puts "  Savings has [array size Savings] counters, opened is $Savings(opened)"
~Account alice
puts "Objects left: [llength [cinfo objects]]"
