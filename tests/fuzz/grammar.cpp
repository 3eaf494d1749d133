/*
 * grammar.cpp --
 *
 *	The fuzzer's grammar: the Tcl scripts that an input's bytes choose,
 *	one top-level command at a time (Generator::statement), from the
 *	package's commands and the ways Tcl programs use them. fuzz.cpp runs
 *	them and checks the package's records between commands.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "grammar.h"

#include <tcl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tclcompat.h"

/* Quotes a literal as one list element, the way Tcl itself would. */
std::string
QuoteWord(const std::string &text)
{
    Tcl_Obj *element = Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
    Tcl_Obj *list = Tcl_NewListObj(1, &element);
    Tcl_IncrRefCount(list);
    Tcl_Size length = 0;
    const char *quoted = Tcl_GetStringFromObj(list, &length);
    std::string out(quoted, static_cast<std::size_t>(length));
    Tcl_DecrRefCount(list);
    if (out.empty()) {
        out = "{}";
    }
    return out;
}


/* The TclOO class of the foreign objects f1, f2 and ::ns::f3. */
extern const char foreignClass[];
const char foreignClass[] =
    "oo::class create F {\n"
    "    method call {o m args} {$o $m {*}$args}\n"
    "    method run {script} {eval $script}\n"
    "    method t args {throw {*}$args}\n"
    "    method me {} {this}\n"
    "    method q {} {list [::my x] [::this]}\n"
    "}\n";


namespace {

/*
 * One word of a command: literal text (quoted so that it stays one word
 * whatever it holds) or raw text that the grammar wrote as Tcl syntax on
 * purpose ([...] and $... substitutions).
 */
struct Word {
    std::string text;
    bool raw;
};

Word Lit(std::string s) { return {std::move(s), false}; }
Word Raw(std::string s) { return {std::move(s), true}; }

std::string
Command(const std::vector<Word> &words)
{
    std::string out;
    for (const Word &w : words) {
        if (!out.empty()) {
            out += ' ';
        }
        out += w.raw ? w.text : QuoteWord(w.text);
    }
    return out;
}

/* ---------------------------------------------------------------- pools */

const std::string longName(300, 'L');
const std::string longerName(5000, 'N');

const char *const classPool[] = {"A", "B", "C", "D", "E", "A", "B", "C"};
const char *const objectPool[] = {"o1", "o2", "o3", "p", "o1", "o2", "q", "o5"};
const char *const memberPool[] = {
    "m", "n", "mm", "run", "get", "+", "-", "unknown", "m", "run", "get",
};
/* Member names as called: prefixes, qualified keys, strangers. */
const char *const callPool[] = {
    "m", "n", "mm", "run", "get", "+", "-", "r", "ru", "g", "M", "A:m",
    "B:m", "C:run", "A:+", "B:-", "unknown", "", "m ", "nope", "A::m",
    "co", "A:co",
};
const char *const varPool[] = {"x", "y", "l", "c", "x", "l", "", "a b", "x(1)"};
const char *const valuePool[] = {
    "0", "1", "-1", "7", "2147483647", "-2147483648", "9999999999999",
    "abc", "a b c", "{", "}", "\"", "0x10", "1e3", "", "{a b} c", "\\",
    "a\\ b", "\xc3\xa9t\xc3\xa9", "{}", "1 2 3 4 5 6 7 8 9",
};
const char *const indexPool[] = {
    "0", "1", "2", "-1", "end", "end-0", "end-1", "end-9", "end-", "end+1",
    "end--1", "2147483647", "-2147483648", "end-2147483648",
    "end--2147483648", "end-99999999999", "x", "1.5", "", "end-2x",
    "end-00", " 1", "0x7fffffff", "end- 1",
};
/* Indexes near and beyond the limits of 64 bits, where the arithmetic
 * of a range overflows unless it is clamped first. */
const char *const wideIndexPool[] = {
    "9223372036854775807", "-9223372036854775808", "9223372036854775808",
    "-9223372036854775809", "99999999999999999999", "-99999999999999999999",
    "4611686018427387904", "-4611686018427387904", "2147483648",
    "-2147483649", "end-9223372036854775807", "end-9223372036854775808",
    "end--9223372036854775807", "end-99999999999999999999",
};
/* Indexes that the package and Tcl's own list commands both read, with
 * the same meaning (where Tcl reads them at all: Tcl 8.6 takes no index
 * beyond 32 bits). */
const char *const sharedIndexPool[] = {
    "0", "1", "2", "-1", "end", "end-0", "end-1", "end-9", "end--1",
    "2147483647", "-2147483648", "9223372036854775807",
    "-9223372036854775808", "99999999999999999999", "-99999999999999999999",
    "end-9223372036854775807", "4611686018427387904",
};
/* Lists for comparing the list commands with Tcl's own. */
const char *const sharedListPool[] = {
    "a b c", "a b c d e", "", "{a b} c", "1 2 3 4 5 6 7 8 9", "x", "a  b",
};
/* Tcl 9's lists that compute their elements, small enough to print. */
const char *const seriesPool[] = {
    "[::lseq 0 20]", "[::lseq 10 0 -3]", "[::lseq 0 2 0.25]", "[::lseq 5 5]",
    "[::lseq 0]", "[::lseq 1 3]", "[::lseq 0 999]", "[::lseq -5 5 2]",
};
const char *const formalPool[] = {
    "", "x", "x y", "{x 1}", "args", "x args", "{x 1} {y 2} args",
    "args x", "{}", "{x 1 2}", "{a \"b", "{x} {", "x x", "method",
    "args args", "{} x", "x {}", "{y {}}", "{x 1} y", "a b",
    "{args 1}", "\"", "x {y 2} {z {a b}}", "this",
    /* Formals that name global variables: binding them runs traces. */
    "::o1(x)", "{::o2(y) 1} args", "::x", "mirror", "{::o1 1}", "x(1)",
    "::x args", "{::o1(l) {a b}} {::o1(x) 0}",
};
const char *const patternPool[] = {
    "*", "a*", "", "?", "[a-z]*", "\\", "x", "*]", "(", "a|b", "^.*$", "+",
    "[", "**", "\\d+",
};
/* What a child interpreter starts with, like the second prelude. */
const char childPrelude[] =
    "class A {{v 0}} {my x $v} {}\n"
    "member A:run {script} {eval $script}\n"
    "member A:co {{n 2}} {for {set i 0} {$i < $n} {incr i} {yield [this]:$i}; this}\n"
    "class B:A {args} {my l $args} {my l}\n"
    "A o1\n"
    "B o2 a b\n";

const char *const cinfoOptions[] = {
    "class", "classes", "objects", "members", "isclass", "isobject",
    "ismember", "superclasses", "body", "args", "version", "dump",
    "c", "cl", "classe", "i", "is", "isc", "iso", "ism", "o", "m", "s",
    "b", "a", "v", "d", "", "nope",
};

} // namespace

class Grammar {
public:
    explicit Grammar(Choices &c) : c_(c) {}

    std::string className() {
        switch (c_.pick(16)) {
        case 0: return "";
        case 1: return "A B";
        case 2: return "x;y";
        case 3: return "[K]";
        case 4: return "{K";
        case 5: return "$K";
        case 6: return longName;
        case 7: return "\xc3\x9f" "K";
        default: return c_.from(classPool);
        }
    }

    std::string objectName() {
        switch (c_.pick(22)) {
        case 0: return "";
        case 1: return "o 1";
        case 2: return "o;x";
        case 3: return "[o]";
        case 4: return "o{";
        case 5: return "$o";
        case 6: return "::ns::o";
        case 7: return "ns::o";
        case 8: return longName;
        case 9: return "o\"";
        case 10: return "A";         /* an object named like a class */
        case 11: return "cinfo";     /* ... or like a package command */
        case 12: return "co1";       /* ... or like a coroutine */
        case 13: return "f1";        /* ... or like a TclOO object */
        case 14: return "ns::o5";
        default: return c_.from(objectPool);
        }
    }

    std::string memberName() {
        switch (c_.pick(14)) {
        case 0: return "";
        case 1: return "a b";
        case 2: return longName;
        case 3: return "m:x";
        default: return c_.from(memberPool);
        }
    }

    std::string varName() {
        switch (c_.pick(12)) {
        case 0: return longName;
        default: return c_.from(varPool);
        }
    }

    Word value() {
        switch (c_.pick(24)) {
        case 0: return Raw("[lrepeat 300 a]");
        case 1: return Raw("[this]");
        case 2: return Raw("$x");
        case 3: return Lit(longerName);
        case 4: return Raw("[lrange [my l] 0 20]");  /* no doubling */
        default: return Lit(c_.from(valuePool));
        }
    }

    std::string formals() {
        if (c_.pick(10) == 0) {
            /* A long formal list: many parameters with defaults. */
            std::string s;
            unsigned n = 1 + c_.pick(40);
            for (unsigned i = 0; i < n; i++) {
                s += "{p" + std::to_string(i) + " " + std::to_string(i) + "} ";
            }
            return s + (c_.chance(4) ? "args" : "");
        }
        return c_.from(formalPool);
    }

    /* The first argument of class: a name, perhaps with superclasses. */
    std::string classDecl() {
        std::string decl = className();
        unsigned supers = c_.pick(4);
        for (unsigned i = 0; i < supers; i++) {
            decl += c_.chance(1) ? "::" : ":";
            decl += className();
        }
        if (c_.pick(16) == 0) {
            decl += ":";
        }
        return decl;
    }

    std::string qualified() {
        switch (c_.pick(12)) {
        case 0: return className();
        case 1: return className() + ":" + memberName() + ":" + memberName();
        case 2: return "a:{b";
        case 3: return className() + "::" + memberName();
        default: return className() + ":" + memberName();
        }
    }

    std::string index() {
        return c_.pick(5) == 0 ? c_.from(wideIndexPool) : c_.from(indexPool);
    }

    /* A body: a few statements, one level deeper. */
    std::string body() {
        if (depth_ >= 3) {
            return c_.chance(4) ? "my x" : "";
        }
        depth_++;
        std::string s;
        unsigned n = 1 + c_.pick(4);
        for (unsigned i = 0; i < n && !c_.empty(); i++) {
            if (!s.empty()) {
                s += '\n';
            }
            /* Bodies often act on their own object and class. */
            std::string stmt = c_.pick(5) == 0 ? selfCommand() : statement();
            if (c_.chance(3)) {
                stmt = Command({Lit("catch"), Lit(stmt)});
            }
            s += stmt;
        }
        depth_--;
        return s;
    }

    std::string statement();

    /* Whether a script so far may have made TclOO objects. */
    bool foreign() const { return foreign_; }
    void setForeign() { foreign_ = true; }

    /* Whether a script so far deleted the commands that tell the running
     * coroutine or frame level (see CheckContexts). */
    bool tampered() const { return tampered_; }

    /*
     * An input has either execution traces or yieldto, never both: Tcl
     * 8.6.13 itself panics ("tailcall cannot find the right splicing
     * spot") when yieldto runs in an execution trace's callback inside a
     * coroutine, with or without this package:
     *   proc f {} {return 1}
     *   proc cb args {catch {yieldto string cat x}}
     *   trace add execution f {enter leave} cb
     *   puts [coroutine c f]
     */
    void allowExecutionTraces(bool allow) { execTraces_ = allow; }

private:
    /*
     * At top level, variable commands only say "Not in an object"; most
     * of the time they are run inside an object's member "run" instead.
     */
    std::string InMember(const std::string &command) {
        if (depth_ > 0 || !c_.chance(6)) {
            return command;
        }
        return Command({Lit(objectName()), Lit("run"), Lit(command)});
    }

    std::string variableCommand();
    std::string listCommand();
    std::string listCommandOn(const std::string &var);
    std::string listComparison();
    std::string seriesCommand();
    std::string cinfoCommand();
    std::string controlCommand();
    std::string selfCommand();
    std::string tamperCommand();
    std::string scenario();
    std::string namespaceCommand();
    std::string coroutineCommand();
    std::string yieldBody();
    std::string eventCommand();
    std::string handlerScript();
    std::string foreignCommand();
    std::string throwCommand();
    std::vector<Word> throwWords();
    std::string destructorScenario();
    std::string lifeCommand();
    std::string limitCommand();

    std::string nsName() {
        static const char *const names[] = {"ns", "ns2", "::ns", "ns::in", "::"};
        return c_.from(names);
    }
    /* Namespaces that may be deleted ("::" would take the harness too). */
    std::string nsDeletable() {
        static const char *const names[] = {"ns", "ns2", "::ns", "ns::in"};
        return c_.from(names);
    }
    std::string coroName() {
        static const char *const names[] = {"co1", "co2", "ns::co3", "co1", "::co2"};
        return c_.from(names);
    }
    std::string foreignName() {
        static const char *const names[] = {"f1", "f2", "f1", "::ns::f3"};
        return c_.from(names);
    }
    /* yieldto, or yield where execution traces may run (see above). */
    std::string yieldto(const std::string &rest) {
        return execTraces_ ? std::string("yield") : "yieldto " + rest;
    }

    Choices &c_;
    int depth_ = 0;
    bool tampered_ = false;
    bool foreign_ = false;
    bool execTraces_ = false;
};

std::string
Grammar::variableCommand()
{
    /* The object's variable commands and the class's, alike in shape. */
    static const char *const scopes[2][4] = {
        {"my", "unmy", "mine", "ismine"},
        {"our", "unour", "ours", "isours"},
    };
    unsigned k = c_.pick(10);
    if (k < 8) {
        const char *const *names = scopes[k / 4];
        switch (k % 4) {
        case 0:
            if (c_.chance(4)) {
                return Command({Lit(names[0]), Lit(varName())});
            }
            return Command({Lit(names[0]), Lit(varName()), value()});
        case 1: {
            std::vector<Word> w = {Lit(names[1])};
            unsigned n = c_.pick(3);
            for (unsigned i = 0; i < n; i++) {
                w.push_back(Lit(varName()));
            }
            return Command(w);
        }
        case 2:
            return c_.chance(4) ? Command({Lit(names[2])})
                                : Command({Lit(names[2]), Lit(c_.from(patternPool))});
        default:
            return Command({Lit(names[3]), Lit(varName())});
        }
    }
    if (k == 8) {
        if (c_.chance(4)) {
            return Command({Lit("myincr"), Lit(varName())});
        }
        return Command({Lit("myincr"), Lit(varName()), value()});
    }
    return Command({Lit("this")});
}

/*
 * The list commands: on a variable of the pool, on one that was just set
 * to a series (Tcl 9), compared with Tcl's own, and on a series too long
 * to expand (Tcl 9).
 */
std::string
Grammar::listCommand()
{
    switch (c_.pick(8)) {
    case 0:
        return listComparison();
#if TCL_MAJOR_VERSION >= 9
    case 1: {
        std::string var = varName();
        return "::my " + QuoteWord(var) + " " + c_.from(seriesPool) + "\n"
            + listCommandOn(var);
    }
    case 2:
        return seriesCommand();
#endif
    default:
        return listCommandOn(varName());
    }
}

/*
 * listComparison --
 *	A list command of the package on a fresh value, and Tcl's own on
 *	another: where Tcl's succeeds, ours must give the same (for the
 *	commands that change the list, leave the same). ::fuzz::differ stops
 *	the run when they do not. The variable "dl" is not in the pool, so
 *	no other production traces it. The documented differences are left
 *	out: only indexes both read, no end-N for myinsert, no myassign.
 */
std::string
Grammar::listComparison()
{
    std::string value;
#if TCL_MAJOR_VERSION >= 9
    if (c_.chance(2)) {
        value = c_.from(seriesPool);
    }
#endif
    if (value.empty()) {
        value = QuoteWord(c_.from(sharedListPool));
    }
    static const char *const elementPool[] = {"X", "{y z}", "{}", "7"};
    std::string elements;
    for (unsigned i = c_.pick(3); i > 0; i--) {
        elements += std::string(" ") + c_.from(elementPool);
    }
    std::string i = QuoteWord(c_.from(sharedIndexPool));
    std::string j = QuoteWord(c_.from(sharedIndexPool));
    std::string ours, tcls;
    bool changes = true;
    switch (c_.pick(9)) {
    case 0:
        ours = "::myindex dl " + i;
        tcls = "::lindex " + value + " " + i;
        changes = false;
        break;
    case 1:
        ours = "::mylength dl";
        tcls = "::llength " + value;
        changes = false;
        break;
    case 2:
        ours = "::myrange dl " + i + " " + j;
        tcls = "::lrange " + value + " " + i + " " + j;
        changes = false;
        break;
    case 3: {
        static const char *const modes[] = {"-exact", "-glob", "-regexp"};
        std::string mode = c_.from(modes);
        std::string pattern = QuoteWord(c_.chance(2) ? c_.from(patternPool)
                                                     : c_.from(elementPool));
        ours = "::mysearch " + mode + " dl " + pattern;
        tcls = "::lsearch " + mode + " " + value + " " + pattern;
        changes = false;
        break;
    }
    case 4:
        ours = "::myreplace dl " + i + " " + j + elements;
        tcls = "::list {*}[::lreplace " + value + " " + i + " " + j + elements + "]";
        break;
    case 5:
        if (i.compare(0, 4, "end-") == 0) {
            i = "end";
        }
        ours = "::myinsert dl " + i + elements;
        tcls = "::list {*}[::linsert " + value + " " + i + elements + "]";
        break;
    case 6:
        ours = "::mydelete dl " + i;
        tcls = "::list {*}[::lreplace " + value + " " + i + " " + i + "]";
        break;
    case 7:
        ours = "::myappend dl" + elements;
        tcls = "::apply {{w args} {::lappend w {*}$args}} " + value + elements;
        changes = false;
        break;
    default:
        ours = "::myconcat dl" + elements;
        tcls = "::apply {{w args} {::lappend w {*}[::concat {*}$args]}} \n"            + value + elements;
        changes = false;
        break;
    }
    std::string out = "::my dl " + value + "\n";
    out += "::set oc [::catch {" + ours + "} got]\n";
    if (changes) {
        /* Compared as lists: a change that changes nothing may keep the
         * value's own spelling where Tcl's command makes a new list. */
        out += "::if {!$oc} {::set got [::list {*}[::my dl]]}\n";
    }
    /* Ours may fail for reasons of its own (the object destroyed while
     * its member runs, a refused store); an index that Tcl reads must
     * not be one of them. */
    out += "::if {![::catch {" + tcls + "} want] && ($oc ? [::string match {bad index*} $got]"
           " : $got ne $want)} {\n"
           "    ::fuzz::differ " + QuoteWord(ours + " on " + value) + " $got $want\n"
           "}\n"
           "::unmy dl";
    return out;
}

/*
 * seriesCommand --
 *	Tcl 9: a list command on a series of 10^11 elements, which no
 *	command may expand (the allocation fails; Tcl's own commands that
 *	must expand fail with an error). The series lives only in this
 *	command and nothing prints it or takes its string; searches match
 *	near the front.
 */
std::string
Grammar::seriesCommand()
{
    std::string i = QuoteWord(index());
    std::string j = QuoteWord(index());
    std::string call;
    switch (c_.pick(12)) {
    case 0: call = "::myrange big " + i + " " + j; break;
    case 1: call = "::myindex big " + i; break;
    case 2: call = "::mylength big"; break;
    case 3: {
        static const char *const searches[] = {
            "big 7", "-exact big 12", "-regexp big {^3$}", "-glob big 1?",
            "-e big 0",
        };
        call = std::string("::mysearch ") + c_.from(searches);
        break;
    }
    case 4: call = "::myassign [::my big] a b"; break;
    case 5: call = "::myinsert big " + i; break;
    case 6: call = "::myreplace big " + i + " " + j; break;
    case 7: call = "::mydelete big " + i + " " + j; break;
    case 8: call = "::myinsert big " + i + " X"; break;
    case 9: call = c_.chance(2) ? "::myappend big" : "::myconcat big"; break;
    case 10: call = "::myappend big X"; break;
    default: call = "::myincr big"; break;
    }
    /* 10^11 elements, or as many as the size type counts. */
    std::string last = c_.chance(3) ? "9223372036854775806" : "100000000000";
    return "::apply {{} {::my big [::lseq 0 " + last + "]; ::catch {" + call
        + "}; ::unmy big}}";
}

std::string
Grammar::listCommandOn(const std::string &var)
{
    std::vector<Word> w;
    unsigned extra = c_.pick(4);
    switch (c_.pick(13)) {
    case 0:
        w = {Lit("myindex"), Lit(var), Lit(index())};
        break;
    case 1:
        w = {Lit("mylength"), Lit(var)};
        break;
    case 2:
        w = {Lit("mysearch")};
        if (c_.chance(5)) {
            static const char *const modes[] = {"-exact", "-glob", "-regexp",
                                                "-e", "-", "-r", "glob"};
            w.push_back(Lit(c_.from(modes)));
        }
        w.push_back(Lit(var));
        w.push_back(c_.chance(2) ? value() : Lit(c_.from(patternPool)));
        break;
    case 3:
        w = {Lit("myconcat"), Lit(var)};
        for (unsigned i = 0; i < extra; i++) {
            w.push_back(value());
        }
        break;
    case 4:
        w = {Lit("myappend"), Lit(var)};
        for (unsigned i = 0; i < extra; i++) {
            w.push_back(value());
        }
        break;
    case 5:
        w = {Lit("myrange"), Lit(var), Lit(index()), Lit(index())};
        break;
    case 6:
        w = {Lit("mydelete"), Lit(var)};
        for (unsigned i = 0; i < extra; i++) {
            w.push_back(Lit(index()));
        }
        break;
    case 7:
        w = {Lit("myinsert"), Lit(var), Lit(index())};
        for (unsigned i = 0; i < extra; i++) {
            w.push_back(value());
        }
        break;
    case 8:
        w = {Lit("myreplace"), Lit(var), Lit(index()), Lit(index())};
        for (unsigned i = 0; i < extra; i++) {
            w.push_back(value());
        }
        break;
    case 9:
        w = {Lit("myassign"), value()};
        for (unsigned i = 0; i < extra; i++) {
            w.push_back(Lit(varName()));
        }
        break;
    case 10:
        w = {Lit("mylist")};
        for (unsigned i = 0; i < extra; i++) {
            w.push_back(Lit(varName()));
        }
        break;
    case 11:
        /* The index is the variable's own value. */
        w = {Lit("myindex"), Lit(var), Raw("[my " + QuoteWord(var) + "]")};
        break;
    default:
        w = {Lit("myrange"), Lit(var), Raw("[my " + QuoteWord(var) + "]"),
             Lit(index())};
        break;
    }
    /* Now and then a wrong argument count. */
    if (c_.pick(16) == 0 && w.size() > 1) {
        w.pop_back();
    }
    return Command(w);
}

std::string
Grammar::cinfoCommand()
{
    std::vector<Word> w = {Lit("cinfo")};
    std::string option = c_.from(cinfoOptions);
    if (c_.pick(20) == 0) {
        return Command(w);
    }
    w.push_back(Lit(option));
    unsigned args = c_.pick(8);
    if (args > 2) {
        args = 1;                       /* mostly one argument */
    }
    for (unsigned i = 0; i < args; i++) {
        switch (c_.pick(3)) {
        case 0: w.push_back(Lit(className())); break;
        case 1: w.push_back(Lit(objectName())); break;
        default: w.push_back(Lit(qualified())); break;
        }
    }
    return Command(w);
}

std::string
Grammar::controlCommand()
{
    switch (c_.pick(12)) {
    case 0: return Command({Lit("return"), value()});
    case 1: return Command({Lit("error"), value()});
    case 2: return "break";
    case 3: return "continue";
    case 4: return Command({Lit("throw"), value()});
    case 5: return Command({Lit("throw"), value(), Lit("info"), Lit("CODE")});
    case 6: return Command({Lit("throw"), Lit("T"), Lit("msg")});
    case 7: return Command({Lit("uplevel"), Lit("1"), Lit(statement())});
    case 8: return Command({Lit("uplevel"), Lit("#0"), Lit(statement())});
    case 9: return Command({Lit("namespace"), Lit("eval"), Lit("ns"), Lit(statement())});
    case 10:
        return Command({Lit("foreach"), Lit("_"), Lit("1 2 3 4"), Lit(statement())});
    default:
        return Command({Lit("upvar"), Lit("#0"), Lit(objectName()), Lit("mirror")});
    }
}

/*
 * What a running member may do to its own object and class: destroy the
 * object, remove or redefine members of its class, remove the class,
 * rename or delete the object's procedure, clobber its array, or delete
 * the interpreter it runs in ("die" exists in child interpreters).
 */
std::string
Grammar::selfCommand()
{
    const std::string cls = "[cinfo class [this]]";
    switch (c_.pick(12)) {
    case 0: return "~" + cls + " [this]";
    case 1: return "~class " + cls;
    case 2: return "~member " + cls + ":" + QuoteWord(memberName());
    case 3:
        return "member " + cls + ":" + QuoteWord(memberName()) + " "
            + QuoteWord(formals()) + " " + QuoteWord(body());
    case 4: return "rename [this] {}";
    case 5: return "rename [this] " + QuoteWord(objectName());
    case 6: return "[this] " + QuoteWord(c_.from(callPool));
    case 7: return "unset -nocomplain ::[this]";
    case 8: return "set ::[this] scalar";
    case 9: return "die";
    case 10: return "~" + cls + " [this]; ~class " + cls;
    default:
        return "class " + QuoteWord(className() + ":") + cls + " {} "
            + QuoteWord(body()) + " " + QuoteWord(body());
    }
}

/*
 * Scripts that pull the ground from under the package: the commands it
 * wrapped or delegates to, removed or swapped back.
 */
std::string
Grammar::tamperCommand()
{
    switch (c_.pick(10)) {
    case 8:
        /* Object creation evaluates "proc": make it destroy the object. */
        return "rename ::proc ::_proc\n"
               "::_proc ::proc {n a b} {catch {~A $n}; catch {~B $n}; ::_proc $n $a $b}";
    case 9:
        /* mine and ours evaluate "array names". */
        return "rename ::array ::_array\n"
               "proc ::array args {catch {~A o1}; catch {~class A}; ::_array {*}$args}";
    case 0:
        /* Without "info coroutine" every member is booked on the main
         * line: nothing may crash, though the answers may be wrong. */
        if (c_.chance(4)) {
            tampered_ = true;
            return "rename ::tcl::info::coroutine {}";
        }
        return "rename ::tcl::info::level {}";
    case 1: return "namespace delete ::quorvel";
    case 2: return "rename ::quorvel::core::base {}";
    case 3: return "rename ::throw {}";
    case 4: return "rename ::quorvelExec ::qe";
    case 5:
        switch (c_.pick(5)) {
        case 0: return "rename ::quorvel::core::throw {}";
        case 1: return "proc ::quorvel::core::throw args {return thrown}";
        case 2: return "rename ::quorvel::core::vwait {}";
        case 3: return "rename ::quorvel::core::update {}";
        default: return "rename ::vwait {}; rename ::update {}";
        }
    case 6: return "rename ::this {}";
    default: return "rename ::cinfo ::ci; proc ::cinfo args {::ci {*}$args}";
    }
}

/*
 * A whole life in one statement: a class with generated constructor,
 * destructor and member bodies, an object of it, a few calls (three and
 * more, so that a body copy is made) and the object's destruction, so
 * that every body really runs as a member of a live object.
 */
std::string
Grammar::scenario()
{
    std::string cls = "K" + std::to_string(c_.pick(3));
    std::string obj = "k" + std::to_string(c_.pick(3));
    std::string decl = cls;
    if (c_.chance(4)) {
        decl += ":" + className();
    }
    std::string out = Command({Lit("class"), Lit(decl), Lit(formals()),
                               Lit(body()), Lit(body())});
    out += "\n" + Command({Lit("member"), Lit(cls + ":m"), Lit(formals()),
                           Lit(body())});
    std::vector<Word> create = {Lit(cls), Lit(obj)};
    unsigned n = c_.pick(3);
    for (unsigned i = 0; i < n; i++) {
        create.push_back(value());
    }
    out += "\n" + Command(create);
    unsigned calls = 1 + c_.pick(4);
    for (unsigned i = 0; i < calls; i++) {
        std::vector<Word> call = {Lit(obj), Lit(c_.chance(6) ? "m" : c_.from(callPool))};
        unsigned k = c_.pick(3);
        for (unsigned j = 0; j < k; j++) {
            call.push_back(value());
        }
        out += "\n" + Command({Lit("catch"), Lit(Command(call))});
    }
    if (c_.chance(6)) {
        out += "\n" + Command({Lit("~" + cls), Lit(obj)});
        if (c_.chance(4)) {
            /* With no object left, members can go and come back. */
            out += "\n" + Command({Lit("~member"), Lit(cls + ":" + memberName())});
            out += "\n" + Command({Lit("member"), Lit(cls + ":" + memberName()),
                                   Lit(formals()), Lit(body())});
            out += "\n" + Command({Lit(cls), Lit(obj)});
            out += "\n" + Command({Lit("catch"),
                                   Lit(Command({Lit(obj), Lit(c_.from(callPool))}))});
        }
    }
    if (c_.chance(3)) {
        out += "\n" + Command({Lit("~class"), Lit(cls)});
    }
    return out;
}

/*
 * Namespaces: objects made inside "namespace eval" (their procedure lives
 * there, their name does not say so), called and destroyed from other
 * namespaces, procedures of an object's name elsewhere, procedures moved
 * between namespaces, and namespaces deleted while objects live there,
 * also from a member of such an object.
 */
std::string
Grammar::namespaceCommand()
{
    std::string ns = nsName();
    std::string o = objectName();
    switch (c_.pick(12)) {
    case 0:
    case 1: {
        std::vector<Word> w = {Lit(className()), Lit(o)};
        if (c_.chance(3)) {
            w.push_back(value());
        }
        return Command({Lit("namespace"), Lit("eval"), Lit(ns), Lit(Command(w))});
    }
    case 2:
        /* A statement of the grammar, run in another namespace. */
        return Command({Lit("namespace"), Lit("eval"), Lit(ns), Lit(statement())});
    case 3:
        return Command({Lit("namespace"), Lit("eval"), Lit(ns),
                        Lit(Command({Lit("proc"), Lit(o), Lit("args"),
                                     Lit(c_.chance(4) ? "return [list proc [namespace current]]"
                                                      : body())}))});
    case 4:
        return Command({Lit("namespace"), Lit("delete"), Lit(nsDeletable())});
    case 5:
        return Command({Lit("namespace"), Lit("eval"), Lit(ns),
                        Lit(Command({Lit("~" + className()), Lit(o)}))});
    case 6: {
        /* Call the procedure of an object made in a namespace. */
        std::vector<Word> w = {Lit(ns + "::" + o), Lit(c_.from(callPool))};
        if (c_.chance(4)) {
            w.push_back(Lit(body()));
        }
        return Command(w);
    }
    case 7:
        return Command({Lit("rename"), Lit(o), Lit(ns + "::" + o)});
    case 8:
        return Command({Lit("rename"), Lit(ns + "::" + o), Lit(c_.chance(4) ? "" : "::" + o)});
    case 9:
        /* A member of an object deletes the namespace its procedure is in. */
        ns = nsDeletable();
        return Command({Lit(ns + "::" + o), Lit("run"),
                        Lit(Command({Lit("namespace"), Lit("delete"), Lit(ns)}) + "\n" + body())});
    case 10:
        /* A member runs statements in another namespace. */
        return Command({Lit(o), Lit("run"),
                        Lit(Command({Lit("namespace"), Lit("eval"), Lit(ns), Lit(body())}))});
    default:
        /* Who answers to the name in that namespace. */
        return Command({Lit("namespace"), Lit("eval"), Lit(ns),
                        Lit(Command({Lit("catch"), Lit(Command({Lit(o), Lit(c_.from(callPool))}))})
                            + "\nnamespace which -command " + QuoteWord(o))});
    }
}

/* A body that yields between its statements (for coroutines). */
std::string
Grammar::yieldBody()
{
    static const char *const yields[] = {
        "yield", "yield [this]", "my x [yield]", "set _ [yield [info coroutine]]",
        "rename [info coroutine] {}", "[this] co", "info coroutine",
        "catch {[this] co 2} _; yield $_",
    };
    std::string s;
    unsigned n = 1 + c_.pick(4);
    for (unsigned i = 0; i < n && !c_.empty(); i++) {
        if (!s.empty()) {
            s += '\n';
        }
        switch (c_.pick(6)) {
        case 0:
        case 1: s += c_.from(yields); break;
        case 2: s += yieldto(c_.chance(4) ? "string cat x" : coroName()); break;
        case 3: s += Command({Lit("catch"), Lit(body())}); break;
        default: s += c_.chance(4) ? "yield" : body(); break;
        }
    }
    return s;
}

/*
 * Coroutines: members that yield, coroutines made inside members and
 * outside, resumed from members of other objects, renamed or deleted
 * while a member in them is suspended, yieldto, "info coroutine".
 */
std::string
Grammar::coroutineCommand()
{
    std::string co = coroName();
    switch (c_.pick(18)) {
    case 0: {
        std::vector<Word> w = {Lit("coroutine"), Lit(co), Lit(objectName()),
                               Lit(c_.from(callPool))};
        if (c_.chance(3)) {
            w.push_back(value());
        }
        return Command(w);
    }
    case 1:
    case 2: return Command({Lit(co)});
    case 3: return Command({Lit(co), value()});
    case 4: return c_.chance(4) ? "yield" : Command({Lit("yield"), value()});
    case 5:
        return yieldto(c_.chance(4) ? Command({Lit(objectName()), Lit(c_.from(callPool))})
                                    : Command({Lit(coroName())}));
    case 6:
        /* The preludes' member "co" yields in a loop. */
        return Command({Lit("coroutine"), Lit(co), Lit(objectName()), Lit("co"),
                        Lit(std::to_string(c_.pick(4)))});
    case 7:
        /* A coroutine that yields inside a member called by a member. */
        return Command({Lit("coroutine"), Lit(co), Lit(objectName()), Lit("run"),
                        Lit(yieldBody())});
    case 8: return Command({Lit("rename"), Lit(co), Lit("")});
    case 9:
        /* A coroutine with no member at its base. */
        return Command({Lit("coroutine"), Lit(co), Lit("apply"),
                        Lit(Command({Lit(""), Lit(yieldBody())})
                            + (c_.chance(3) ? " ::ns2" : ""))});
    case 10:
        /* Resumed from a member of another object. */
        return Command({Lit(objectName()), Lit("run"),
                        Lit(c_.chance(4) ? Command({Lit(co)}) : Command({Lit(co), value()}))});
    case 11:
        /* Made inside a member. */
        return Command({Lit(objectName()), Lit("run"),
                        Lit(Command({Lit("coroutine"), Lit(co), Lit(objectName()),
                                     Lit(c_.chance(4) ? "co" : "run"),
                                     Lit(c_.chance(4) ? "1" : yieldBody())}) + "\n" + body())});
    case 12:
        return Command({Lit("rename"), Lit(co), Lit(c_.chance(4) ? coroName() : objectName())});
    case 13:
        /* Deleted or renamed from a member, perhaps one running in it. */
        return Command({Lit(objectName()), Lit("run"),
                        Lit(Command({Lit("rename"), Lit(co), Lit(c_.chance(4) ? "" : coroName())})
                            + "\n" + body())});
    case 14:
        return c_.chance(4) ? "set ::ic [info coroutine]"
                            : Command({Lit(objectName()), Lit("run"), Lit("info coroutine")});
    case 15:
        /* A coroutine whose base resumes another. */
        return Command({Lit("coroutine"), Lit(co), Lit(coroName()), value()});
    case 16:
        /* Two members of different objects suspended in one coroutine. */
        return Command({Lit("coroutine"), Lit(co), Lit(objectName()), Lit("run"),
                        Lit(Command({Lit(objectName()), Lit("run"), Lit(yieldBody())})
                            + "\n" + yieldBody())});
    default:
        /* Resume every coroutine until it ends, a bounded number of times. */
        return "foreach _ {1 2 3} {foreach c [info commands co*] {catch {$c}}; "
               "foreach c [info commands ns::co*] {catch {$c}}}";
    }
}

/*
 * An event handler: the first word checks that no object is current
 * while it fires from the event loop; the rest is generated statements.
 */
std::string
Grammar::handlerScript()
{
    std::string s = "::fuzz::idle\n";
    switch (c_.pick(6)) {
    case 0: return s + Command({Lit(objectName()), Lit(c_.from(callPool))});
    case 1: return s + "~[cinfo class " + QuoteWord(objectName()) + "] " + QuoteWord(objectName());
    case 2: return s + "catch this _; catch {my x} _; set ::seen $_";
    case 3: return s + Command({Lit(objectName()), Lit("run"), Lit(body())});
    default: return s + body();
    }
}

/*
 * The event loop: after 0 and after idle scripts that call members, use
 * my and this, and destroy objects; then update or a vwait that always
 * ends (the variable is set by an after script scheduled before it, and
 * the harness sets it if that was cancelled), inside members and out.
 */
std::string
Grammar::eventCommand()
{
    const char *when = c_.chance(4) ? "0" : "idle";
    std::string var = "::w" + std::to_string(c_.pick(3));
    switch (c_.pick(10)) {
    case 0:
    case 1:
    case 2:
        return Command({Lit("after"), Lit(when), Lit(handlerScript())});
    case 3:
        return c_.chance(5) ? "update" : "update idletasks";
    case 4:
    case 5: {
        std::string s;
        if (c_.chance(4)) {
            s = Command({Lit("after"), Lit(c_.chance(4) ? "0" : "idle"),
                         Lit(handlerScript())}) + "\n";
        }
        return s + Command({Lit("after"), Lit(when), Lit("set " + var + " 1")})
            + "\nvwait " + var;
    }
    case 6:
        return "foreach _ [after info] {after cancel $_}";
    case 7:
        /* Wait inside a member, perhaps one in a coroutine. */
        return Command({Lit(objectName()), Lit("run"),
                        Lit(Command({Lit("after"), Lit(when), Lit(handlerScript())}) + "\n"
                            + (c_.chance(4) ? "update" : Command({Lit("after"), Lit("0"),
                                  Lit("set " + var + " 1")}) + "\nvwait " + var)
                            + "\n" + body())});
    case 8:
        return Command({Lit("coroutine"), Lit(coroName()), Lit(objectName()), Lit("run"),
                        Lit(Command({Lit("after"), Lit(when), Lit(handlerScript())})
                            + "\nyield\nupdate\n" + body())});
    default:
        /* A handler that a member schedules, fired later at top level. */
        return Command({Lit(objectName()), Lit("run"),
                        Lit(Command({Lit("after"), Lit(when), Lit(handlerScript())}))});
    }
}

/*
 * Words for throw, zero to five of them.
 */
std::vector<Word>
Grammar::throwWords()
{
    static const char *const words[] = {"T", "msg", "info", "CODE", "{A B}", "", "a b"};
    std::vector<Word> w;
    unsigned n = c_.pick(6);
    for (unsigned i = 0; i < n; i++) {
        w.push_back(c_.chance(5) ? Lit(c_.from(words)) : value());
    }
    return w;
}

/*
 * throw in every word count: in a member body's own frame, in a procedure
 * of another namespace, a lambda or a TclOO method that a member calls,
 * through uplevel into the member's frame, and at top level.
 */
std::string
Grammar::throwCommand()
{
    std::vector<Word> args = throwWords();
    std::vector<Word> w;
    std::string before;
    switch (c_.pick(8)) {
    case 0:
    case 1:
        w = {Lit("throw")};
        break;
    case 2:
        before = "namespace eval ::ns {proc t args {throw {*}$args}}\n";
        w = {Lit("::ns::t")};
        break;
    case 3:
        foreign_ = true;
        w = {Lit(foreignName()), Lit("t")};
        break;
    case 4:
        w = {Lit("apply"), Lit("args {throw {*}$args}")};
        break;
    case 5:
        before = "proc ::up args {uplevel 1 [list throw {*}$args]}\n";
        w = {Lit("::up")};
        break;
    case 6:
        w = {Lit("::quorvel::core::throw")};
        break;
    default:
        w = {Lit("namespace"), Lit("eval"), Lit("::ns2"), Lit("throw")};
        break;
    }
    w.insert(w.end(), args.begin(), args.end());
    std::string call = before + Command(w);
    if (depth_ > 0 || c_.chance(2)) {
        return call;
    }
    return Command({Lit(objectName()), Lit("run"), Lit(call)});
}

/*
 * Foreign objects: TclOO objects whose methods call members, and members
 * that call TclOO methods, destroy TclOO objects, or are named like them.
 */
std::string
Grammar::foreignCommand()
{
    std::string f = foreignName();
    foreign_ = true;
    switch (c_.pick(11)) {
    case 0:
        return Command({Lit("catch"), Lit(foreignClass)}) + "\n"
            + Command({Lit("F"), Lit("create"), Lit(f)});
    case 1: {
        std::vector<Word> w = {Lit(f), Lit("call"), Lit(objectName()), Lit(c_.from(callPool))};
        if (c_.chance(4)) {
            w.push_back(c_.chance(4) ? Lit(body()) : value());
        }
        return Command(w);
    }
    case 2:
        /* TclOO's own "my" in a method, the package's in the member it calls. */
        return Command({Lit(f), Lit("run"), Lit(body())});
    case 3:
        return Command({Lit(objectName()), Lit("run"),
                        Lit(Command({Lit(f), Lit(c_.chance(4) ? "me" : "q")}) + "\n" + body())});
    case 4:
        return Command({Lit(objectName()), Lit("run"),
                        Lit(Command({Lit(f), Lit("call"), Lit(objectName()),
                                     Lit(c_.from(callPool))}))});
    case 5:
        return c_.chance(4) ? Command({Lit(f), Lit("destroy")})
                            : Command({Lit(objectName()), Lit("run"),
                                       Lit(Command({Lit(f), Lit("destroy")}) + "\n" + body())});
    case 6:
        return Command({Lit("oo::define"), Lit("F"), Lit("destructor"), Lit(body())});
    case 7:
        return Command({Lit("oo::objdefine"), Lit(f), Lit("method"), Lit("mm"), Lit("args"),
                        Lit(body())}) + "\n" + Command({Lit(f), Lit("mm")});
    case 8:
        /* A TclOO object under an object's name, or the other way round. */
        if (c_.chance(4)) {
            return Command({Lit("F"), Lit("create"), Lit(objectName())});
        }
        return Command({Lit(className()), Lit(f)});
    case 9:
        return Command({Lit("coroutine"), Lit(coroName()), Lit(f), Lit("run"), Lit(yieldBody())});
    default:
        /* A method that calls a member that calls a method. */
        return Command({Lit(f), Lit("call"), Lit(objectName()), Lit("run"),
                        Lit(Command({Lit(foreignName()), Lit("call"), Lit(objectName()),
                                     Lit(c_.from(callPool))}))});
    }
}

/*
 * Destructors that destroy their own object or others, fail, rename or
 * delete their object's procedure; and procedures renamed, moved or
 * deleted before the object is destroyed.
 */
std::string
Grammar::destructorScenario()
{
    static const char *const dtorStatements[] = {
        "~[cinfo class [this]] [this]",
        "catch {~A o1}", "catch {~B o2}", "catch {~D0 d1}", "catch {~D1 d0}",
        "error boom", "throw boom", "throw T msg", "return -code error x",
        "return -code break", "return -code 7 x", "continue",
        "rename [this] {}", "rename [this] [this]_x", "rename [this] ::ns::[this]",
        "~class [cinfo class [this]]", "[this] m", "yield",
        "[cinfo class [this]] [this]", "namespace delete ::ns", "f1 destroy",
        "rename co1 {}", "~member [cinfo class [this]]:m", "catch {d1 m} _",
        "after 0 {::fuzz::idle; catch {~D0 d0}}", "update",
    };
    std::string cls = "D" + std::to_string(c_.pick(2));
    std::string obj = "d" + std::to_string(c_.pick(3));
    std::string other = "d" + std::to_string(c_.pick(3));
    std::string dtor;
    unsigned n = 1 + c_.pick(3);
    for (unsigned i = 0; i < n; i++) {
        if (!dtor.empty()) {
            dtor += '\n';
        }
        dtor += c_.chance(6) ? c_.from(dtorStatements) : body();
    }
    std::string out = Command({Lit("class"), Lit(cls), Lit(""),
                               Lit(c_.chance(2) ? body() : ""), Lit(dtor)});
    out += "\n" + Command({Lit("member"), Lit(cls + ":run"), Lit("script"),
                           Lit("eval $script")});
    out += "\n" + Command({Lit("member"), Lit(cls + ":m"), Lit(""),
                           Lit(c_.chance(4) ? c_.from(dtorStatements) : body())});
    std::string create = Command({Lit(cls), Lit(obj)});
    if (c_.chance(3)) {
        create = Command({Lit("namespace"), Lit("eval"), Lit(nsName()), Lit(create)});
    }
    out += "\n" + create + "\n" + Command({Lit(cls), Lit(other)});
    switch (c_.pick(8)) {
    case 0: out += "\nrename " + QuoteWord(obj) + " {}"; break;
    case 1: out += "\nrename " + QuoteWord(obj) + " " + QuoteWord("::ns::" + obj); break;
    case 2:
        out += "\nrename " + QuoteWord(obj) + " " + QuoteWord(obj + "_x") + "\n"
            + Command({Lit("proc"), Lit(obj), Lit("args"), Lit(body())});
        break;
    case 3: out += "\nnamespace delete ::ns"; break;
    case 4: out += "\n" + Command({Lit(other), Lit("m")}); break;
    default: break;
    }
    std::string destroy = Command({Lit("~" + cls), Lit(obj)});
    switch (c_.pick(5)) {
    case 0: destroy = Command({Lit("namespace"), Lit("eval"), Lit(nsName()), Lit(destroy)}); break;
    case 1: destroy = Command({Lit(other), Lit("run"), Lit(destroy)}); break;
    case 2: destroy = Command({Lit("after"), Lit("idle"), Lit("::fuzz::idle\n" + destroy)})
                + "\nupdate"; break;
    default: break;
    }
    out += "\n" + Command({Lit("catch"), Lit(destroy)});
    out += "\n" + Command({Lit("catch"), Lit(Command({Lit("~" + cls), Lit(c_.chance(4) ? obj : other)}))});
    if (c_.chance(3)) {
        out += "\n" + Command({Lit("~class"), Lit(cls)});
    }
    return out;
}

/*
 * The life of an object's procedure: renamed, deleted, replaced by proc,
 * lost with its namespace or from its own member; objects made again
 * under other spellings of a name; delete traces on procedures that
 * destroy the object or restart it; coroutines that delete themselves
 * while members run in them; objects made in TclOO methods and in
 * namespaces with their own "my"; variable traces that destroy the
 * object in the middle of a list command; constructors and destructors
 * that yield in coroutines; long chains of constructors and of
 * destructors; class over a command whose delete trace brings it back;
 * nested namespaces torn down under execution traces, with destructors
 * that rename, destroy and make objects there.
 */
std::string
Grammar::lifeCommand()
{
    std::string o = objectName();
    std::string qo = QuoteWord(o);
    std::string cls = "Q" + std::to_string(c_.pick(3));
    /* The class (made if missing, from whatever the input did before). */
    std::string ensure = "catch {class " + cls + " {} {my x 1; my l {a b c}} {}}\n"
        "catch {member " + cls + ":run {script} {eval $script}}\n"
        "catch {member " + cls + ":get {} {my x}}\n";
    std::string make = "catch " + QuoteWord(Command({Lit(cls), Lit(o)})) + "\n";
    switch (c_.pick(19)) {
    case 0: {
        /* Renamed to a new name, and called under both. */
        std::string to;
        switch (c_.pick(4)) {
        case 0: to = o + "_r"; break;
        case 1: to = "::ns::" + o; break;
        case 2: to = "::ns2::" + o; break;
        default: to = objectName(); break;
        }
        std::string out = ensure + make + "catch {namespace eval ::ns {}; namespace eval ::ns2 {}}\n"
            + Command({Lit("rename"), Lit(o), Lit(to)});
        out += "\n" + Command({Lit("catch"), Lit(Command({Lit(to), Lit(c_.from(callPool))}))});
        out += "\n" + Command({Lit("catch"), Lit(Command({Lit(o), Lit("get")}))});
        if (c_.chance(4)) {
            out += "\n" + Command({Lit("catch"), Lit(Command({Lit(to), Lit("run"), Lit(body())}))});
        }
        switch (c_.pick(4)) {
        case 0: out += "\n" + Command({Lit("catch"), Lit(Command({Lit("~" + cls), Lit(o)}))}); break;
        case 1: out += "\n" + Command({Lit("catch"), Lit(Command({Lit("rename"), Lit(to), Lit("")}))}); break;
        case 2: out += "\n" + Command({Lit("catch"), Lit(Command({Lit(cls), Lit(o)}))}); break;
        default: break;
        }
        return out;
    }
    case 1: {
        /* The procedure goes from outside: every way of it. */
        std::string gone;
        switch (c_.pick(4)) {
        case 0: gone = Command({Lit("rename"), Lit(o), Lit("")}); break;
        case 1: gone = Command({Lit("proc"), Lit(o), Lit("args"), Lit("return user")}); break;
        case 2: gone = Command({Lit("proc"), Lit("::" + o), Lit("args"), Lit(body())}); break;
        default: gone = Command({Lit("rename"), Lit(objectName()), Lit(o)}); break;
        }
        std::string out = ensure + make + gone;
        out += "\n" + Command({Lit("catch"), Lit(Command({Lit(o), Lit("get")}))});
        out += "\ncinfo isobject " + qo;
        if (c_.chance(4)) {
            out += "\n" + Command({Lit("catch"), Lit(Command({Lit(cls), Lit(o)}))});
            out += "\n" + Command({Lit("catch"), Lit(Command({Lit(o), Lit("run"), Lit(body())}))});
        }
        return out;
    }
    case 2: {
        /* The namespace an object lives in goes, from outside, from a
         * member of another object or from a member of its own. */
        std::string ns = nsDeletable();
        std::string in = Command({Lit("namespace"), Lit("eval"), Lit(ns),
                                  Lit(Command({Lit(cls), Lit(o)}))});
        std::string del = Command({Lit("namespace"), Lit("delete"), Lit(ns)});
        std::string out = ensure + Command({Lit("catch"), Lit(in)}) + "\n";
        switch (c_.pick(4)) {
        case 0: out += del; break;
        case 1: out += Command({Lit(objectName()), Lit("run"), Lit(del + "\n" + body())}); break;
        case 2:
            out += Command({Lit(ns + "::" + o), Lit("run"), Lit(del + "\n" + body())});
            break;
        default:
            /* A member suspended in a coroutine, then the namespace goes. */
            out += Command({Lit("coroutine"), Lit(coroName()), Lit(ns + "::" + o), Lit("run"),
                            Lit("yield\n" + body())}) + "\n" + del;
            break;
        }
        return out + "\ncinfo isobject " + qo;
    }
    case 3: {
        /* A member that deletes or renames its own procedure goes on. */
        static const char *const selfGone[] = {
            "rename [this] {}", "proc [this] args {return user}",
            "rename [this] [this]_x", "rename [this] {}; [cinfo class [this]] [this]",
            /* Not the global namespace: deleting it under a TclOO method
             * that runs a member breaks Tcl 8.6.13 itself:
             *   oo::class create G {method run {s} {eval $s}}
             *   G create g1
             *   g1 run {g1 run {namespace delete ::}; list}  */
            "if {[namespace current] ne {::}} {namespace delete [namespace current]}",
        };
        std::string s = std::string(c_.from(selfGone)) + "\ncatch this\ncatch {my x 2}\n"
            + "catch {myappend l z}\n" + body();
        return ensure + make + Command({Lit(o), Lit("run"), Lit(s)});
    }
    case 4: {
        /* Made again under other spellings of its name. */
        static const char *const spellings[] = {
            "{C} {O}", "{C} {::O}", "namespace eval ns {C O}", "{C} {::ns::O}",
            "{C} {ns::O}", "namespace eval ns {C ::ns::O}", "namespace eval ns2 {C ::O}",
            "namespace eval ns {C ::O}", "{C} {:::O}", "{C} {::ns:::O}",
        };
        std::string out = ensure + "catch {namespace eval ::ns {}; namespace eval ::ns2 {}}";
        unsigned n = 2 + c_.pick(4);
        std::string base = c_.chance(4) ? std::string("a1") : o;
        for (unsigned i = 0; i < n; i++) {
            std::string s = c_.from(spellings);
            std::string t;
            for (char ch : s) {
                if (ch == 'C') {
                    t += c_.chance(6) ? cls : className();
                } else if (ch == 'O') {
                    t += base;
                } else {
                    t += ch;
                }
            }
            out += "\n" + Command({Lit("catch"), Lit(t)});
        }
        return out + "\nlsort [cinfo objects]";
    }
    case 5: {
        /* Delete traces on the procedure: destroy, restart, both. */
        std::string other = objectName();
        std::string action;
        switch (c_.pick(7)) {
        case 0: action = Command({Lit("~" + cls), Lit(o)}); break;
        case 1: action = Command({Lit("~" + cls), Lit(o)}) + "; " + Command({Lit(cls), Lit(other)}); break;
        case 2: action = Command({Lit(cls), Lit(o)}); break;
        case 3: action = Command({Lit(cls), Lit(o)}) + "; " + Command({Lit(o), Lit("run"), Lit("my restarted 1")}); break;
        case 4: action = Command({Lit(className()), Lit(o)}); break;
        case 5: action = "rename " + qo + " {}"; break;
        default: action = body(); break;
        }
        std::string cb = Command({Lit("apply"), Lit(Command({Lit("args"), Lit("catch " + QuoteWord(action))}))});
        std::string out = ensure + make
            + Command({Lit("trace"), Lit("add"), Lit("command"), Lit(o), Lit(c_.chance(2) ? "rename delete" : "delete"), Lit(cb)});
        if (c_.chance(2)) {
            out += "\n" + Command({Lit("trace"), Lit("add"), Lit("command"), Lit(o), Lit("delete"),
                                   Lit(Command({Lit("apply"), Lit(Command({Lit("args"), Lit("catch " + QuoteWord(body()))}))}))});
        }
        static const char *const kills[] = {
            "rename O {}", "~C O", "proc O args {}", "O run {rename [this] {}}",
            "O run {~[cinfo class [this]] [this]}", "rename O O_t", "namespace delete ::ns",
            "O run {rename [this] {}; yield}", "interp alias {} O {} list",
            "coroutine O apply {{} {yield; return}}", "proc O args {return user}",
        };
        std::string k = c_.from(kills);
        std::string t;
        for (char ch : k) {
            if (ch == 'C') {
                t += cls;
            } else if (ch == 'O') {
                t += qo;
            } else {
                t += ch;
            }
        }
        if (c_.chance(2)) {
            t = Command({Lit("coroutine"), Lit(coroName()), Lit("eval"), Lit(t)});
        }
        out += "\n" + Command({Lit("catch"), Lit(t)});
        out += "\nlist [cinfo objects] [array get ::" + o + "]";
        return out;
    }
    case 6: {
        /* A coroutine that deletes its own command while members run in
         * it, calls more members, and yields. */
        std::string co = coroName();
        static const char *const afters[] = {
            "[this] get", "my x 3", "this", "[this] run {this}", "o2 run {this}",
            "yield", "yield [this]", "rename [info coroutine] {}", "info coroutine",
            "[this] co", "~[cinfo class [this]] [this]",
        };
        std::string s = c_.chance(4) ? "yield\n" : "";
        std::string del = "rename [info coroutine] {}";
        if (c_.chance(3)) {
            del = Command({Lit(objectName()), Lit("run"), Lit(del + "\n" + c_.from(afters))});
        }
        s += del;
        unsigned n = 1 + c_.pick(4);
        for (unsigned i = 0; i < n; i++) {
            s += "\ncatch " + QuoteWord(c_.chance(6) ? c_.from(afters) : body());
        }
        std::string out = ensure + make
            + Command({Lit("catch"), Lit(Command({Lit("coroutine"), Lit(co), Lit(o), Lit("run"), Lit(s)}))});
        out += "\n" + Command({Lit("catch"), Lit(Command({Lit(co)}))});
        if (c_.chance(4)) {
            out += "\n" + Command({Lit("catch"), Lit(Command({Lit(co)}))});
        }
        return out;
    }
    case 7: {
        /* Objects made inside TclOO methods and constructors. */
        foreign_ = true;
        std::string out = ensure
            + "catch {oo::class create G {\n"
              "    constructor {args} {catch {" + cls + " g_ctor} ::gm; catch {eval $args}}\n"
              "    method make {n} {" + cls + " $n}\n"
              "    method run {script} {eval $script}\n"
              "}}\n";
        switch (c_.pick(4)) {
        case 0: out += Command({Lit("catch"), Lit("G create g1")}); break;
        case 1: out += Command({Lit("catch"), Lit(Command({Lit("G"), Lit("new"), Lit(Command({Lit(cls), Lit(o)}))}))}); break;
        case 2: out += "catch {G create g1}\n" + Command({Lit("catch"), Lit(Command({Lit("g1"), Lit("make"), Lit(o)}))}); break;
        default:
            out += "catch {G create g1}\n" + Command({Lit("catch"), Lit(Command({Lit("g1"), Lit("run"), Lit(body())}))});
            break;
        }
        return out + "\nlist [cinfo objects] [info exists ::gm]";
    }
    case 8: {
        /* Namespaces with their own my, this or class: refused at
         * creation; or made so after the object was made there. */
        static const char *const own[] = {"my", "this", "class", "mine", "our", "myappend", "cinfo"};
        std::string cmd = c_.from(own);
        std::string ns = c_.chance(4) ? "nsm" : "ns";
        std::string def = Command({Lit("proc"), Lit("::" + ns + "::" + cmd), Lit("args"),
                                   Lit("return [list shadow $args]")});
        std::string in = Command({Lit("catch"), Lit(Command({Lit("namespace"), Lit("eval"), Lit(ns),
                                                             Lit(Command({Lit(cls), Lit(o)}))}))});
        std::string out = ensure + "namespace eval ::" + ns + " {}\n";
        if (c_.chance(4)) {
            out += def + "\n" + in + "\n"
                + Command({Lit("catch"), Lit(Command({Lit(cls), Lit("::" + ns + "::" + o)}))});
        } else {
            out += in + "\n" + def + "\n"
                + Command({Lit("catch"), Lit(Command({Lit(ns + "::" + o), Lit("run"),
                                                       Lit(c_.chance(4) ? cmd + " x" : body())}))});
        }
        return out + "\ncatch {rename ::" + ns + "::" + cmd + " {}}";
    }
    case 9: {
        /* Variable traces that destroy (or restart) the object in the
         * middle of a list command. */
        static const char *const ops[] = {"write", "read", "unset", "read write unset", "write unset"};
        std::string action;
        switch (c_.pick(5)) {
        case 0: action = Command({Lit("~" + cls), Lit(o)}); break;
        case 1: action = Command({Lit("~" + cls), Lit(o)}) + "; " + Command({Lit(cls), Lit(o)}); break;
        case 2: action = "rename " + qo + " {}"; break;
        case 3: action = Command({Lit("~" + cls), Lit(o)}) + "; ~class " + cls; break;
        default: action = body(); break;
        }
        std::string target = "::" + o;
        if (c_.chance(2)) {
            target += "(" + std::string(c_.chance(4) ? "l" : "x") + ")";
        }
        static const char *const calls[] = {
            "myassign {1 2 3} a b c", "mydelete l 0", "myreplace l 0 1 X Y", "myappend l X",
            "mylist l x", "mylist", "myconcat l {p q}", "myinsert l 1 X", "myincr x",
            "myrange l 0 end", "mylength l", "myindex l 1", "mysearch l b", "my x 5",
            "unmy x l", "mine", "my l", "myassign {} l", "mydelete l end 0",
        };
        std::string call = c_.chance(6) ? std::string(c_.from(calls)) : listCommand();
        std::string out = ensure + make
            + Command({Lit("catch"), Lit(Command({Lit(o), Lit("run"), Lit("my x 1; my l {a b c}")}))}) + "\n"
            + Command({Lit("trace"), Lit("add"), Lit("variable"), Lit(target), Lit(c_.from(ops)),
                       Lit(Command({Lit("apply"), Lit(Command({Lit("args"), Lit("catch " + QuoteWord(action))}))}))});
        out += "\n" + Command({Lit("catch"), Lit(Command({Lit(o), Lit("run"), Lit(call + "\n" + body())}))});
        return out + "\nlist [cinfo objects] [array get ::" + o + "]";
    }
    case 10: {
        /* Constructors and destructors that yield in coroutines, and what
         * happens to the object meanwhile. */
        std::string y = "Y" + std::to_string(c_.pick(2));
        std::string co = coroName();
        std::string ctor = c_.chance(4) ? "yield ctor; my v 1" : "my v 1; " + yieldBody();
        std::string dtor = c_.chance(4) ? "yield dtor; lappend ::gone [this]" : yieldBody();
        std::string out = Command({Lit("catch"), Lit(Command({Lit("class"), Lit(y), Lit(""), Lit(ctor), Lit(dtor)}))});
        out += "\n" + Command({Lit("catch"), Lit(Command({Lit("member"), Lit(y + ":run"), Lit("script"), Lit("eval $script")}))});
        bool destroy = c_.chance(3);
        if (destroy) {
            out += "\n" + Command({Lit("catch"), Lit(Command({Lit(y), Lit(o)}))});
        }
        out += "\n" + Command({Lit("catch"), Lit(Command({Lit("coroutine"), Lit(co),
                                                           Lit(destroy ? "~" + y : y), Lit(o)}))});
        static const char *const meanwhile[] = {
            "~Y O", "rename O {}", "rename CO {}", "~class Y", "coroutine CO2 ~Y O",
            "O run {this}", "O run {~Y O}", "Y O", "cinfo objects Y", "proc O args {}",
            "namespace delete ::ns", "CO", "coroutine CO2 Y O",
        };
        unsigned n = c_.pick(3);
        for (unsigned i = 0; i < n; i++) {
            std::string m = c_.from(meanwhile);
            std::string t;
            for (std::size_t j = 0; j < m.size(); j++) {
                if (m.compare(j, 3, "CO2") == 0) {
                    t += QuoteWord(coroName());
                    j += 2;
                } else if (m.compare(j, 2, "CO") == 0) {
                    t += QuoteWord(co);
                    j += 1;
                } else if (m[j] == 'Y') {
                    t += y;
                } else if (m[j] == 'O') {
                    t += qo;
                } else {
                    t += m[j];
                }
            }
            out += "\n" + Command({Lit("catch"), Lit(t)});
        }
        out += "\n" + Command({Lit("catch"), Lit(Command({Lit(co)}))});
        return out + "\nlist [cinfo objects] [array get ::" + o + "]";
    }
    case 11: {
        /* Long chains of constructors, or of destructors. */
        static const unsigned depths[] = {20, 63, 64, 65, 120, 199, 300, 450};
        static const char *const limits[] = {"", "1000", "3000", "150"};
        unsigned depth = c_.from(depths);
        std::string limit = c_.from(limits);
        std::string n = std::to_string(depth);
        std::string out;
        if (!limit.empty()) {
            out += "interp recursionlimit {} " + limit + "\n";
        }
        std::string bottom = c_.chance(2) ? "" : " else {" + std::string(c_.chance(4) ? "yield bottom" : body()) + "}";
        switch (c_.pick(4)) {
        case 0:
            out += "catch {class N {n} {if {$n > 0} {N n[expr {$n - 1}] [expr {$n - 1}]}"
                + bottom + "} {}}\n";
            break;
        case 1:
            /* Brace-less: the constructors nest on the C stack. */
            out += "catch {class N {n} {eval [lindex [list [list N n$n [expr $n-1]] \"\"] [expr $n<=0]]} {}}\n";
            break;
        case 2:
            out += "catch {class N {n} {my n $n} {if {[my n] > 0} {~N n[expr {[my n] - 1}]}"
                + bottom + "}}\n"
                "catch {for {set i 0} {$i < " + n + "} {incr i} {N n$i $i}}\n";
            break;
        default:
            out += "catch {class N {n} {my n $n} {eval [lindex [list [list ~N n[expr [my n]-1]] \"\"] [expr [my n]<=0]]}}\n"
                "catch {for {set i 0} {$i < " + n + "} {incr i} {N n$i $i}}\n";
            break;
        }
        std::string top = Command({Lit("N"), Lit("top"), Lit(n)});
        if (out.find("~N") != std::string::npos) {
            top = Command({Lit("~N"), Lit("n" + std::to_string(depth - 1))});
        }
        if (c_.chance(3)) {
            top = Command({Lit("coroutine"), Lit(coroName()), Lit("eval"), Lit(top)});
        }
        out += Command({Lit("catch"), Lit(top)}) + "\nllength [cinfo objects N]";
        if (c_.chance(6)) {
            out += "\ncatch {foreach _ [cinfo objects N] {~N $_}}";
        }
        if (!limit.empty()) {
            out += "\ninterp recursionlimit {} 200";
        }
        return out;
    }
    case 12: {
        /* class over a command whose delete trace brings it back. */
        std::string k = c_.chance(4) ? cls : className();
        static const char *const backs[] = {
            "proc ::K args {return back}", "class K {} {} {}", "proc ::~K args {}",
            "catch {A K}", "interp alias {} ::K {} list", "rename ::K {}",
        };
        std::string back = c_.from(backs);
        std::string b;
        for (char ch : back) {
            b += ch == 'K' ? k : std::string(1, ch);
        }
        std::string target = c_.chance(2) ? "::" + k : "::~" + k;
        std::string out = Command({Lit("catch"), Lit(Command({Lit("~class"), Lit(k)}))}) + "\n"
            + Command({Lit("proc"), Lit(target), Lit("args"), Lit("return user")}) + "\n"
            + Command({Lit("trace"), Lit("add"), Lit("command"), Lit(target), Lit("delete"),
                       Lit(Command({Lit("apply"), Lit(Command({Lit("args"), Lit("catch " + QuoteWord(b))}))}))});
        out += "\n" + Command({Lit("catch"), Lit(Command({Lit("class"), Lit(k), Lit(""), Lit(body()), Lit(body())}))});
        out += "\n" + Command({Lit("catch"), Lit(Command({Lit(k), Lit(o)}))});
        if (c_.chance(4)) {
            out += "\n" + Command({Lit("catch"), Lit(Command({Lit("~class"), Lit(k)}))});
        }
        return out + "\nlist [cinfo classes] [info commands " + QuoteWord(k) + "]";
    }
    case 13: {
        /* Class names of the package's commands, and of Tcl's. */
        static const char *const names[] = {"my", "::this", "cinfo", "quorvelExec", "class",
                                            "format", "::tcl::info::coroutine", "co1", "o1"};
        return Command({Lit("catch"), Lit(Command({Lit("class"), Lit(c_.from(names)), Lit(formals()),
                                                   Lit(""), Lit("")}))});
    }
    case 14: {
        /* Two members of one object suspended, the object destroyed and
         * its name made again, then both resumed. */
        std::string c1 = coroName(), c2 = coroName();
        std::string out = ensure + make
            + Command({Lit("catch"), Lit(Command({Lit("coroutine"), Lit(c1), Lit(o), Lit("run"), Lit("yield\n" + body())}))}) + "\n"
            + Command({Lit("catch"), Lit(Command({Lit("coroutine"), Lit(c2), Lit(o), Lit("run"), Lit(yieldBody())}))}) + "\n"
            + Command({Lit("catch"), Lit(Command({Lit("~" + cls), Lit(o)}))}) + "\n";
        if (c_.chance(4)) {
            out += Command({Lit("catch"), Lit(Command({Lit(c_.chance(4) ? cls : className()), Lit(o)}))}) + "\n";
        }
        out += Command({Lit("catch"), Lit(Command({Lit(c1)}))}) + "\n"
            + Command({Lit("catch"), Lit(Command({Lit(c2)}))});
        return out;
    }
    case 15: {
        /* Formals checked at definition, like proc's. */
        static const char *const bad[] = {
            "{}", "{{} 1}", "{a 1 2}", "a(1)", "::a", "{x 1} x", "a\\ b", "{args 1}",
            "args args", "a::b",
        };
        return Command({Lit("catch"), Lit(Command({Lit("member"), Lit(cls + ":f"), Lit(c_.from(bad)), Lit("")}))})
            + "\n" + Command({Lit("catch"), Lit(Command({Lit("class"), Lit(cls + "F"), Lit(c_.from(bad)), Lit(""), Lit("")}))});
    }
    case 17: {
        /* Nested namespaces torn down with objects in them: execution
         * traces on their procedures, destructors that rename, destroy or
         * make objects (in the dying namespaces too), wait for events or
         * call members. */
        static const char *const dtorActs[] = {
            "catch {rename [this] {}}", "catch {rename [this] [this]_x}",
            "catch {[cinfo class [this]] ::n1::late}", "catch {[cinfo class [this]] ::n1::n3::late}",
            "catch {[cinfo class [this]] late}", "catch {[this] get}", "catch {this}",
            "catch {my x 9}", "catch {~[cinfo class [this]] [this]}",
            "catch {after idle {::fuzz::idle; catch {QT ::top}}; update}",
            "catch {namespace delete ::n1::n3}", "catch {rename [lindex [info level 0] 0] {}}",
        };
        std::string dtor;
        unsigned n = 1 + c_.pick(3);
        for (unsigned i = 0; i < n; i++) {
            dtor += std::string(c_.from(dtorActs)) + "\n";
        }
        std::string out = "catch " + QuoteWord(Command({Lit("class"), Lit("QT"), Lit(""),
                                                        Lit(c_.chance(2) ? "" : "catch {trace add execution [this] enter list}"),
                                                        Lit(dtor)})) + "\n"
            + "catch {member QT:get {} {this}}\n";
        static const char *const places[] = {
            "namespace eval ::n1::n3 {QT o4}", "namespace eval ::n1 {QT o5}",
            "namespace eval ::n1::n3 {QT ::n1::o6}", "QT ::n1::n3::o7",
        };
        unsigned m = 1 + c_.pick(3);
        for (unsigned i = 0; i < m; i++) {
            out += "catch " + QuoteWord(c_.from(places)) + "\n";
        }
        if (c_.chance(2)) {
            out += "catch {trace add execution ::n1::n3::o4 {enter leave} {}}\n";
        }
        if (c_.chance(3)) {
            out += "catch {trace add command ::n1::n3::o4 delete {apply {args {catch {rename ::n1::n3::o4 {}}}}}}\n";
        }
        out += c_.chance(4) ? "catch {::n1::o5 get}\n" : "";
        out += c_.chance(3) ? "catch {namespace eval ::n1 {namespace delete ::n1}}\n"
                            : "catch {namespace delete ::n1}\n";
        return out + "lsort [cinfo objects]";
    }
    case 16:
        /* A member that destroys its object through a delete trace of a
         * command that it deletes. */
        return ensure + make + "proc ::victim args {}\n"
            + Command({Lit("trace"), Lit("add"), Lit("command"), Lit("::victim"), Lit("delete"),
                       Lit(Command({Lit("apply"), Lit(Command({Lit("args"), Lit("catch " + QuoteWord(
                           Command({Lit("~" + cls), Lit(o)}) + "; " + body()))}))}))}) + "\n"
            + Command({Lit("catch"), Lit(Command({Lit(o), Lit("run"),
                                                   Lit("rename ::victim {}\ncatch {my x}\n" + body())}))});
    default: {
        /* Destruction from the delete trace of the object's procedure,
         * while a member of it is suspended in a coroutine. */
        std::string co = coroName();
        return ensure + make
            + Command({Lit("catch"), Lit(Command({Lit("coroutine"), Lit(co), Lit(o), Lit("run"),
                                                   Lit("yield\ncatch {my x}\n" + body())}))}) + "\n"
            + Command({Lit("catch"), Lit(Command({Lit("rename"), Lit(o), Lit(c_.chance(4) ? "" : o + "_r")}))}) + "\n"
            + Command({Lit("catch"), Lit(Command({Lit(co)}))});
    }
    }
}

/*
 * Interpreter limits that strike while objects are made and destroyed in
 * a child: a command limit a few commands ahead, or a time limit put in
 * the past after the k-th step of the creation (a leavestep trace calls
 * the parent). Objects are made only under the names of limitNames, so
 * that the harness can tell a procedure that a failed creation left
 * behind (CheckLimitNames). And objects whose procedures are renamed
 * into a namespace with its own "my", "this" or "myappend": a member
 * call there must fail, or it must not have run that command.
 */
std::string
Grammar::limitCommand()
{
    if (c_.chance(3)) {
        static const char *const own[] = {"my", "this", "myappend", "our"};
        std::string cmd = c_.from(own);
        std::string o = c_.chance(2) ? "mv1" : "mv2";
        std::string where = c_.chance(4) ? "::nsm" : "::ns";
        std::string to = where + "::" + o;
        std::string out =
            "catch {class MV {} {my x 1} {catch {my x}}}\n"
            "catch {member MV:set {v} {my x $v; this; our n 1; myappend l $v}}\n"
            "catch {member MV:run {script} {eval $script}}\n"
            + Command({Lit("catch"), Lit(Command({Lit("MV"), Lit(o)}))}) + "\n";
        bool before = c_.chance(2);
        std::string def = Command({Lit("namespace"), Lit("eval"), Lit(where),
                                   Lit(Command({Lit("proc"), Lit(cmd), Lit("args"),
                                                Lit("incr ::hijacked")}))}) + "\n";
        if (before) {
            out += def;
        }
        out += "set _r " + Command({Lit("catch"), Lit(Command({Lit("rename"), Lit(o), Lit(to)}))}) + "\n";
        if (!before) {
            out += def;         /* later: the call may reach it */
        }
        out += "set ::hijacked 0\n"
            + Command({Lit("set"), Lit("_c"),
                       Raw("[catch " + QuoteWord(Command({Lit(to), Lit(c_.chance(4) ? "s" : "set"),
                                                          value()})) + "]")}) + "\n";
        if (before) {
            out += "::fuzz::assert [expr {$_r || $_c || !$::hijacked}] "
                   "{a member call ran the namespace's own command and succeeded}\n";
        }
        switch (c_.pick(5)) {
        case 0: out += Command({Lit("catch"), Lit(Command({Lit("~MV"), Lit(o)}))}); break;
        case 1: out += Command({Lit("catch"), Lit(Command({Lit("rename"), Lit(to), Lit("::" + o)}))}); break;
        case 2: out += Command({Lit("catch"), Lit(Command({Lit("rename"), Lit(where + "::" + cmd), Lit("")}))}); break;
        case 3: out += Command({Lit("catch"), Lit(Command({Lit(to), Lit("run"), Lit(body())}))}); break;
        default: out += Command({Lit("catch"), Lit(Command({Lit("namespace"), Lit("delete"), Lit(where)}))}); break;
        }
        return out;
    }

    static const char *const kids[] = {"k1", "k2"};
    std::string kid = c_.from(kids);
    std::string room = Command({Lit("interp"), Lit("limit"), Lit(kid), Lit("commands"),
                                Lit("-value"), Lit("5000")});
    std::string setup = "if {![interp exists " + kid + "]} {\n"
        + Command({Lit("interp"), Lit("create"), Lit(kid)}) + "\n"
        + Command({Lit("::fuzz::adopt"), Lit(kid)}) + "\n" + room + "\n"
        + Command({Lit("load"), Lit(""), Lit("Quorvel"), Lit(kid)}) + "\n"
        + Command({Lit(kid), Lit("alias"), Lit("die"), Lit("interp"), Lit("delete"), Lit(kid)}) + "\n"
        + Command({Lit(kid), Lit("eval"), Lit(childPrelude)}) + "\n}\n";
    /* The child's classes: a constructor that calls a member of its
     * object, and one that makes another object first. */
    setup += Command({Lit(kid), Lit("eval"), Lit(
        "namespace eval ::ns {}\n"
        "catch {class LimA {{v 0}} {my x $v; [this] chk; my y [string length $v]} {my gone 1}}\n"
        "catch {member LimA:chk {} {my seen 1; this}}\n"
        "catch {class LimB {} {LimA lim1 b; lim1 chk; my z 1} {catch {~LimA lim1}}}\n"
        "catch {member LimB:run {script} {eval $script}}\n")}) + "\n";
    std::string work;
    switch (c_.pick(6)) {
    case 0: work = "LimA lim1 7"; break;
    case 1: work = "LimA ns::lim3"; break;
    case 2: work = "LimB lim2"; break;
    case 3: work = "~LimA lim1"; break;
    case 4: work = "~LimB lim2"; break;
    default: work = "for {set i 0} {$i < 4} {incr i} {LimA lim1 $i; ~LimA lim1}"; break;
    }
    std::string n = std::to_string(1 + c_.pick(24));
    std::string out = setup;
    std::string lift;
    if (c_.chance(2)) {
        out += "interp limit " + kid + " commands -value {}\n"
            "interp limit " + kid + " commands -value [expr {[" + kid + " eval {info cmdcount}] + "
            + n + "}]\n";
    } else {
        out += Command({Lit(kid), Lit("alias"), Lit("::strike"), Lit("interp"), Lit("limit"),
                        Lit(kid), Lit("time"), Lit("-seconds"), Lit("0"), Lit("-granularity"),
                        Lit("1")}) + "\n"
            + Command({Lit(kid), Lit("eval"),
                       Lit("set ::lst 0\ncatch {trace add execution " + work.substr(0, work.find(' '))
                           + " leavestep {apply {args {if {[incr ::lst] == " + n
                           + "} ::strike}}}}")}) + "\n";
        lift = "interp limit " + kid + " time -seconds {}\n"
            + Command({Lit(kid), Lit("eval"),
                       Lit("foreach _t [trace info execution " + work.substr(0, work.find(' '))
                           + "] {trace remove execution " + work.substr(0, work.find(' '))
                           + " {*}$_t}")}) + "\n";
    }
    out += Command({Lit("catch"), Lit(Command({Lit(kid), Lit("eval"), Lit(work)}))}) + "\n";
    out += lift + "interp limit " + kid + " commands -value {}\n"
        "interp limit " + kid + " commands -value [expr {[" + kid + " eval {info cmdcount}] + 5000}]\n";
    if (c_.chance(2)) {
        /* The same names can be made again. */
        out += Command({Lit("catch"), Lit(Command({Lit(kid), Lit("eval"),
                                                   Lit("LimA lim1 again; LimA ns::lim3")}))}) + "\n";
    }
    return out + Command({Lit(kid), Lit("eval"), Lit("list [cinfo objects] [info commands lim*]")});
}

std::string
Grammar::statement()
{
    switch (c_.pick(48)) {
    case 47:
        return limitCommand();
    case 43:
    case 44:
    case 45:
        return lifeCommand();
    case 34:
    case 35:
        return namespaceCommand();
    case 36:
    case 37:
        return coroutineCommand();
    case 38:
    case 39:
        return eventCommand();
    case 40:
        return foreignCommand();
    case 41:
        return throwCommand();
    case 42:
        return destructorScenario();
    case 0:
    case 1:
        return Command({Lit("class"), Lit(classDecl()), Lit(formals()),
                        Lit(body()), Lit(body())});
    case 2:
        return Command({Lit("~class"), Lit(className())});
    case 3:
    case 4:
        return Command({Lit("member"), Lit(qualified()), Lit(formals()),
                        Lit(body())});
    case 5:
        return Command({Lit("~member"), Lit(qualified())});
    case 6:
    case 7: {
        std::vector<Word> w = {Lit(className()), Lit(objectName())};
        unsigned n = c_.pick(4);
        for (unsigned i = 0; i < n; i++) {
            w.push_back(value());
        }
        return Command(w);
    }
    case 8:
        if (c_.chance(4)) {
            /* Destroy through the object's own class. */
            std::string o = QuoteWord(objectName());
            return "~[cinfo class " + o + "] " + o;
        }
        return Command({Lit("~" + className()), Lit(objectName())});
    case 32:
    case 33:
        return scenario();
    case 9:
    case 10:
    case 11: {
        std::vector<Word> w = {Lit(objectName()), Lit(c_.from(callPool))};
        unsigned n = c_.pick(4);
        for (unsigned i = 0; i < n; i++) {
            w.push_back(value());
        }
        return Command(w);
    }
    case 12: {
        /* Call the same member several times: body copies kick in. */
        std::string call = Command({Lit(objectName()), Lit(c_.from(callPool))});
        return Command({Lit("foreach"), Lit("_"), Lit("1 2 3 4"),
                        Lit(Command({Lit("catch"), Lit(call)}))});
    }
    case 13:
        return Command({Lit("quorvelExec"), Lit(objectName()),
                        Lit(c_.from(callPool)), value()});
    case 14:
    case 15:
        return InMember(variableCommand());
    case 16:
    case 17:
    case 18:
        return InMember(listCommand());
    case 19:
        return cinfoCommand();
    case 20:
        return controlCommand();
    case 21: {
        /* Renames of object procedures and class commands. */
        std::string from;
        switch (c_.pick(3)) {
        case 0: from = objectName(); break;
        case 1: from = className(); break;
        default: from = "~" + className(); break;
        }
        std::string to;
        switch (c_.pick(4)) {
        case 0: to = ""; break;
        case 1: to = objectName(); break;
        case 2: to = className(); break;
        default: to = from + "2"; break;
        }
        return Command({Lit("rename"), Lit(from), Lit(to)});
    }
    case 22:
        return coroutineCommand();
    case 30: {
        /* Command traces on class commands, object procedures and the
         * package's own commands, with a callback that runs statements. */
        std::string target;
        switch (c_.pick(5)) {
        case 0: target = className(); break;
        case 1: target = "~" + className(); break;
        case 2: target = objectName(); break;
        case 3: target = "quorvelExec"; break;
        default: target = "co1"; break;
        }
        static const char *const kinds[] = {
            "command delete", "command rename", "command {rename delete}",
            "execution enter", "execution leave", "execution {enter leave}",
            "execution enterstep",
        };
        std::string kind = kinds[c_.pick(execTraces_ ? 7 : 3)];
        std::string what = kind.substr(0, kind.find(' '));
        std::string ops = kind.substr(kind.find(' ') + 1);
        std::string cb = Command({Lit("proc"), Lit("cb2"), Lit("args"), Lit(body())});
        return cb + "\ntrace add " + what + " " + QuoteWord("::" + target) + " "
            + ops + " cb2";
    }
    case 31:
        /* Commands that call back from C without the non-recursive path. */
        if (c_.chance(4)) {
            return Command({Lit("lsort"), Lit("-command"),
                            Lit(Command({Lit("quorvelExec"), Lit(objectName())})),
                            Lit("m n run get")});
        }
        return Command({Lit("lsort"), Lit("-command"),
                        Lit(Command({Lit(objectName()), Lit(c_.from(callPool))})),
                        Lit("1 2 3")});
    case 23: {
        /* Traces on object arrays that run package commands. */
        static const char *const ops[] = {"write", "read", "unset",
                                          "read write unset", "array"};
        std::string o = objectName();
        std::string target = o;
        if (c_.chance(4)) {
            target += "(" + varName() + ")";
        }
        std::string cbBody = body();
        if (c_.chance(4)) {
            /* An object of the same name as given, in another namespace:
             * the table knows objects by the names they were given. */
            std::string make = Command({Lit("Q" + std::to_string(c_.pick(3))), Lit(o)});
            cbBody = "catch {namespace eval ::ns {}}\n"
                + Command({Lit("catch"), Lit(Command({Lit("namespace"), Lit("eval"),
                                                      Lit("::ns"), Lit(make)}))});
        }
        std::string cb = Command({Lit("proc"), Lit("cb"), Lit("args"), Lit(cbBody)});
        std::string add = Command({Lit("trace"), Lit("add"), Lit("variable"),
                                   Lit("::" + target), Lit(c_.from(ops)),
                                   Lit("cb")});
        return cb + "\n" + add;
    }
    case 24: {
        /* A child interpreter with the package, and work inside it. */
        static const char *const kids[] = {"k1", "k2"};
        const char *kid = c_.from(kids);
        /* A child of a command-limited interpreter starts with a limit
         * of zero commands; give it room of its own. */
        std::string room = Command({Lit("interp"), Lit("limit"), Lit(kid),
                                    Lit("commands"), Lit("-value"), Lit("5000")});
        /* "die" in the child deletes the child, whatever runs in it.
         * ::fuzz::adopt takes the event loop away from the child (see
         * AdoptCmd) before anything else can run there. */
        std::string prepare = Command({Lit("::fuzz::adopt"), Lit(kid)}) + "\n" + room + "\n";
        std::string load = Command({Lit("load"), Lit(""), Lit("Quorvel"), Lit(kid)}) + "\n";
        std::string rest = Command({Lit(kid), Lit("alias"), Lit("die"), Lit("interp"),
                                    Lit("delete"), Lit(kid)}) + "\n"
            + Command({Lit(kid), Lit("eval"), Lit(childPrelude)});
        std::string setup = prepare + load + rest;
        switch (c_.pick(4)) {
        case 0:
            if (c_.chance(2)) {
                /* Loaded while rename refuses, so that nothing is moved
                 * aside; rename is restored afterwards. */
                return Command({Lit("interp"), Lit("create"), Lit(kid)}) + "\n" + prepare
                    + Command({Lit(kid), Lit("eval"),
                               Lit("rename rename ::fuzzRename; proc ::rename args {error refused}")})
                    + "\n" + load
                    + Command({Lit(kid), Lit("eval"),
                               Lit("::fuzzRename ::rename {}; ::fuzzRename ::fuzzRename ::rename")})
                    + "\n" + rest;
            }
            return Command({Lit("interp"), Lit("create"), Lit(kid)}) + "\n" + setup;
        case 1:
            return Command({Lit("interp"), Lit("create"), Lit("-safe"), Lit(kid)})
                + "\n" + setup;
        case 2:
            return Command({Lit(kid), Lit("eval"), Lit(body())});
        default:
            return Command({Lit("interp"), Lit("delete"), Lit(kid)});
        }
    }
    case 25: {
        /* The object's array and its name, touched from outside. */
        std::string o = objectName();
        switch (c_.pick(5)) {
        case 0: return Command({Lit("set"), Lit("::" + o + "(" + varName() + ")"), value()});
        case 1: return Command({Lit("array"), Lit("unset"), Lit("::" + o)});
        case 2: return Command({Lit("unset"), Lit("-nocomplain"), Lit("::" + o)});
        case 3: return Command({Lit("set"), Lit("::" + o), value()});
        default: return Command({Lit("proc"), Lit(o), Lit("args"), Lit(body())});
        }
    }
    case 26:
        return Command({Lit("set"), Lit("x"), value()});
    case 28:
        return selfCommand();
    case 29:
        if (c_.pick(4) == 0) {
            return tamperCommand();
        }
        return Command({Lit("array"), Lit("set"), Lit("::" + objectName()),
                        Lit("x 1 l {a b} c 0")});
    case 27:
        /* Run generated statements as a member body of an object. */
        return Command({Lit(objectName()), Lit("run"), Lit(body())});
    default:
        if (c_.chance(2)) {
            return InMember(listCommand());
        }
        return Command({Lit(objectName()), Lit(c_.from(callPool)), value()});
    }
}


/* The public face of the grammar. */
Generator::Generator(Choices &c) : impl_(new Grammar(c)) {}
Generator::~Generator() { delete impl_; }
void Generator::allowExecutionTraces(bool on) { impl_->allowExecutionTraces(on); }
void Generator::setForeign() { impl_->setForeign(); }
bool Generator::foreign() const { return impl_->foreign(); }
bool Generator::tampered() const { return impl_->tampered(); }
std::string Generator::statement() { return impl_->statement(); }
