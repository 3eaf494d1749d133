/*
 * fuzz.cpp --
 *
 *	A coverage-guided fuzzer for the package. Each input is read as a
 *	stream of choices that build a short Tcl script from a grammar of the
 *	package's commands: classes with superclass lists, members with odd
 *	formal lists, objects made and destroyed from everywhere (members,
 *	constructors, destructors, variable traces), member calls by exact
 *	name, prefix, qualified key and unknown, every variable and list
 *	command with good and bad indexes, cinfo, renames, coroutines and
 *	child interpreters. The script runs in a fresh interpreter, one
 *	top-level command at a time; errors are expected, crashes and
 *	sanitizer reports are the findings. The interpreter is deleted at the
 *	end, with whatever is still alive in it.
 *
 *	Build and run: tests/fuzz/run.sh. To see the script an input makes:
 *	QUORVEL_FUZZ_PRINT=1 ./quorvel-fuzz crash-file
 *	and to run a script of one's own in the same setting (the same
 *	commands removed, the same limits), for a reproducer:
 *	QUORVEL_FUZZ_SCRIPT=script.tcl ./quorvel-fuzz any-file
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int Quorvel_Init(Tcl_Interp *interp);
extern "C" int Quorvel_SafeInit(Tcl_Interp *interp);

namespace {

/* Reports a broken invariant as a crash, so that libFuzzer keeps the input. */
[[noreturn]] void
Broken(const char *what, const char *detail = "")
{
    std::fprintf(stderr, "invariant broken: %s %s\n", what, detail);
    std::abort();
}

/*
 * Whether a class's member-name array waits to be rebuilt. A build that
 * rebuilds it only when dispatch needs it marks it stale (a member
 * memberNamesStale); one that rebuilds it after every change has no such
 * mark, and its array must always be current.
 */
template <typename T>
auto
NamesStale(const T *classPtr, int) -> decltype(bool(classPtr->memberNamesStale))
{
    return classPtr->memberNamesStale;
}

template <typename T>
bool
NamesStale(const T *, long)
{
    return false;
}

bool
IsLiveClass(PackageState *statePtr, ClassRecord *classPtr)
{
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->classes, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        if (Tcl_GetHashValue(hPtr) == classPtr) {
            return true;
        }
    }
    return false;
}

/*
 * CheckState --
 *	What must hold whenever no script of the package's runs (between
 *	two top-level commands): no current object, every pointer between
 *	records leads to a live record, every class's member-name array
 *	lists exactly its member keys, and the body-copy budget adds up.
 *	`unwrapped` says that the script took the coroutine wrappers apart,
 *	after which the current object may be left behind by a yield.
 */
void
CheckState(PackageState *statePtr, bool unwrapped)
{
    if (!unwrapped && (statePtr->currentObject != nullptr || statePtr->currentContext != 0)) {
        Broken("current object or context left set at top level",
               statePtr->currentObject ? Tcl_GetString(statePtr->currentObject) : "");
    }
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->classes, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        auto *classPtr = static_cast<ClassRecord *>(Tcl_GetHashValue(hPtr));
        const char *key = static_cast<const char *>(Tcl_GetHashKey(&statePtr->classes, hPtr));
        if (std::strcmp(key, Tcl_GetString(classPtr->name)) != 0) {
            Broken("class entry and record name differ", key);
        }
        if (classPtr->state != statePtr) {
            Broken("class of another state", key);
        }
        Tcl_HashSearch inner;
        for (Tcl_HashEntry *sPtr = Tcl_FirstHashEntry(&classPtr->superclasses, &inner);
             sPtr != nullptr; sPtr = Tcl_NextHashEntry(&inner)) {
            if (!IsLiveClass(statePtr, static_cast<ClassRecord *>(Tcl_GetHashValue(sPtr)))) {
                Broken("superclass record is not a live class", key);
            }
        }
        if (!NamesStale(classPtr, 0)) {
            std::size_t names = 0;
            if (classPtr->memberNames == nullptr) {
                Broken("class without member names", key);
            }
            while (classPtr->memberNames[names] != nullptr) {
                if (Tcl_FindHashEntry(&classPtr->members, classPtr->memberNames[names]) == nullptr) {
                    Broken("member name without a member", key);
                }
                names++;
            }
            if (names != static_cast<std::size_t>(classPtr->members.numEntries)) {
                Broken("member names and members differ in number", key);
            }
        }
        for (Tcl_HashEntry *mPtr = Tcl_FirstHashEntry(&classPtr->members, &inner);
             mPtr != nullptr; mPtr = Tcl_NextHashEntry(&inner)) {
            auto *memberPtr = static_cast<MemberRecord *>(Tcl_GetHashValue(mPtr));
            if (memberPtr->dead || memberPtr->holds != 0) {
                Broken("member dead or still held", Tcl_GetString(memberPtr->fullName));
            }
            if (!IsLiveClass(statePtr, memberPtr->owner)) {
                Broken("member owned by no live class", Tcl_GetString(memberPtr->fullName));
            }
        }
    }
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->objects, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        if (!IsLiveClass(statePtr, static_cast<ClassRecord *>(Tcl_GetHashValue(hPtr)))) {
            Broken("object of no live class",
                   static_cast<const char *>(Tcl_GetHashKey(&statePtr->objects, hPtr)));
        }
    }
    std::size_t bytes = 0;
    for (BodyCopy *copyPtr = statePtr->lruHead; copyPtr != nullptr; copyPtr = copyPtr->lruNext) {
        bytes += copyPtr->bytes;
        if (copyPtr->member->dead || !IsLiveClass(statePtr, copyPtr->member->owner)) {
            Broken("body copy of a released member");
        }
    }
    if (bytes != statePtr->copyBytes) {
        Broken("body copy budget does not add up");
    }
}

} // namespace

/*
 * Tcl's allocator, served by malloc. libtcl calls these three through its
 * PLT, so the fuzzer's own definitions (exported by run.sh's link line)
 * take their place: every string, list, hash entry and command record
 * that Tcl allocates is then a block of its own that AddressSanitizer
 * watches, and a value freed too early is caught when its string or
 * internal representation is next used. (Value headers stay in Tcl's
 * pool, which is not reached through these.)
 */
extern "C" char *
TclpAlloc(unsigned int size)
{
    return static_cast<char *>(std::malloc(size ? size : 1));
}

extern "C" void
TclpFree(char *ptr)
{
    std::free(ptr);
}

extern "C" char *
TclpRealloc(char *ptr, unsigned int size)
{
    return static_cast<char *>(std::realloc(ptr, size ? size : 1));
}

namespace {

/*
 * Reads choices from the input. Past its end, a statement that is still
 * being built gets bytes from a small generator seeded by the input's
 * length, not zeros: a zero would pick the first, and often strangest,
 * entry of every table.
 */
class Choices {
public:
    Choices(const uint8_t *data, std::size_t size)
        : p_(data), end_(data + size), seed_(static_cast<uint32_t>(size) * 2654435761u + 1u) {}
    bool empty() const { return p_ >= end_; }
    unsigned byte() {
        if (p_ < end_) {
            return *p_++;
        }
        seed_ = seed_ * 1103515245u + 12345u;
        return (seed_ >> 16) & 0xffu;
    }
    unsigned pick(unsigned n) { return n == 0 ? 0 : byte() % n; }
    bool chance(unsigned inEight) { return (byte() & 7u) < inEight; }
    template <typename T, std::size_t N>
    const T &from(const T (&table)[N]) { return table[pick(N)]; }
private:
    const uint8_t *p_;
    const uint8_t *end_;
    uint32_t seed_;
};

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

/* Quotes a literal as one list element, the way Tcl itself would. */
std::string
QuoteWord(const std::string &text)
{
    Tcl_Obj *element = Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
    Tcl_Obj *list = Tcl_NewListObj(1, &element);
    Tcl_IncrRefCount(list);
    int length = 0;
    const char *quoted = Tcl_GetStringFromObj(list, &length);
    std::string out(quoted, static_cast<std::size_t>(length));
    Tcl_DecrRefCount(list);
    if (out.empty()) {
        out = "{}";
    }
    return out;
}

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
const char *const objectPool[] = {"o1", "o2", "o3", "p", "o1", "o2", "q"};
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

class Generator {
public:
    explicit Generator(Choices &c) : c_(c) {}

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
        switch (c_.pick(20)) {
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

    std::string index() { return c_.from(indexPool); }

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

    /* Whether a script so far took the coroutine wrappers apart. */
    bool unwrapped() const { return unwrapped_; }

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
    std::string cinfoCommand();
    std::string controlCommand();
    std::string selfCommand();
    std::string tamperCommand();
    std::string scenario();

    Choices &c_;
    int depth_ = 0;
    bool unwrapped_ = false;
    bool execTraces_ = false;
};

std::string
Generator::variableCommand()
{
    switch (c_.pick(10)) {
    case 0:
        if (c_.chance(4)) {
            return Command({Lit("my"), Lit(varName())});
        }
        return Command({Lit("my"), Lit(varName()), value()});
    case 1: {
        std::vector<Word> w = {Lit("unmy")};
        unsigned n = c_.pick(3);
        for (unsigned i = 0; i < n; i++) {
            w.push_back(Lit(varName()));
        }
        return Command(w);
    }
    case 2:
        return c_.chance(4) ? Command({Lit("mine")})
                            : Command({Lit("mine"), Lit(c_.from(patternPool))});
    case 3:
        return Command({Lit("ismine"), Lit(varName())});
    case 4:
        if (c_.chance(4)) {
            return Command({Lit("our"), Lit(varName())});
        }
        return Command({Lit("our"), Lit(varName()), value()});
    case 5: {
        std::vector<Word> w = {Lit("unour")};
        unsigned n = c_.pick(3);
        for (unsigned i = 0; i < n; i++) {
            w.push_back(Lit(varName()));
        }
        return Command(w);
    }
    case 6:
        return c_.chance(4) ? Command({Lit("ours")})
                            : Command({Lit("ours"), Lit(c_.from(patternPool))});
    case 7:
        return Command({Lit("isours"), Lit(varName())});
    case 8:
        if (c_.chance(4)) {
            return Command({Lit("myincr"), Lit(varName())});
        }
        return Command({Lit("myincr"), Lit(varName()), value()});
    default:
        return Command({Lit("this")});
    }
}

std::string
Generator::listCommand()
{
    std::vector<Word> w;
    std::string var = varName();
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
Generator::cinfoCommand()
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
Generator::controlCommand()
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
Generator::selfCommand()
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
Generator::tamperCommand()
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
        unwrapped_ = true;
        return "rename ::yield {}; rename ::quorvel::core::yield ::yield";
    case 1: return "namespace delete ::quorvel";
    case 2: return "rename ::quorvel::core::base {}";
    case 3: return "rename ::throw {}";
    case 4: return "rename ::quorvelExec ::qe";
    case 5:
        unwrapped_ = true;
        return "rename ::coroutine {}; rename ::quorvel::core::coroutine ::coroutine";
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
Generator::scenario()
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

std::string
Generator::statement()
{
    switch (c_.pick(34)) {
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
    case 22: {
        /* Coroutines: start, resume, yield, yieldto, delete. */
        static const char *const coros[] = {"co1", "co2"};
        switch (c_.pick(10)) {
        case 0: {
            std::vector<Word> w = {Lit("coroutine"), Lit(c_.from(coros)),
                                   Lit(objectName()), Lit(c_.from(callPool))};
            if (c_.chance(3)) {
                w.push_back(value());
            }
            return Command(w);
        }
        case 1:
        case 7: return Command({Lit(c_.from(coros))});
        case 2: return Command({Lit(c_.from(coros)), value()});
        case 3: return c_.chance(4) ? "yield" : Command({Lit("yield"), value()});
        case 4:
            if (execTraces_) {
                return "yield";     /* see allowExecutionTraces */
            }
            return Command({Lit("yieldto"), Lit(objectName()),
                            Lit(c_.from(callPool))});
        case 5:
        case 6:
            /* The preludes' member "co" yields in a loop. */
            return Command({Lit("coroutine"), Lit(c_.from(coros)),
                            Lit(objectName()), Lit("co"),
                            Lit(std::to_string(c_.pick(4)))});
        case 8:
            /* A coroutine that yields inside a member called by a member. */
            return Command({Lit("coroutine"), Lit(c_.from(coros)),
                            Lit(objectName()), Lit("run"), Lit(body())});
        default: return Command({Lit("rename"), Lit(c_.from(coros)), Lit("")});
        }
    }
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
        std::string target = objectName();
        if (c_.chance(4)) {
            target += "(" + varName() + ")";
        }
        std::string cb = Command({Lit("proc"), Lit("cb"), Lit("args"),
                                  Lit(body())});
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
        /* "die" in the child deletes the child, whatever runs in it. */
        std::string setup = room + "\n"
            + Command({Lit("load"), Lit(""), Lit("Quorvel"), Lit(kid)}) + "\n"
            + Command({Lit(kid), Lit("alias"), Lit("die"), Lit("interp"),
                       Lit("delete"), Lit(kid)}) + "\n"
            + Command({Lit(kid), Lit("eval"), Lit(childPrelude)});
        switch (c_.pick(4)) {
        case 0:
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

/*
 * The setup an input may start with, chosen by its first byte: classes
 * with a member "run" that evaluates a script as a member body, a
 * subclass with two superclasses, and objects of each.
 */
const char *const preludes[] = {
    "",
    "class A {} {} {}\n"
    "member A:run {script} {eval $script}\n"
    "A o1\n",
    "class A {{v 0}} {my x $v} {}\n"
    "member A:run {script} {eval $script}\n"
    "member A:get {} {my x}\n"
    "member A:co {{n 2}} {for {set i 0} {$i < $n} {incr i} {yield [this]:$i}; this}\n"
    "class B {args} {my l $args} {my l}\n"
    "member B:co {{n 1}} {yield [my l]; myappend l y; yield [mylength l]}\n"
    "member B:run {script} {eval $script}\n"
    "member B:m {a {b 2} args} {list $a $b $args}\n"
    "class C:A:B {} {} {}\n"
    "A o1 5\n"
    "B o2 a b c\n"
    "C o3\n",
    "class A {} {} {}\n"
    "member A:run {script} {eval $script}\n"
    "member A:unknown {name argList} {list $name $argList}\n"
    "member A:m {} {my c}\n"
    "member A:co {{n 1}} {yield [this]; [this] run {yield inner}; this}\n"
    "class B:A {} {} {}\n"
    "member B:mm {} {}\n"
    "A o1\n"
    "B o2\n"
    "B p\n",
};

/* Commands that reach the outside world, removed from every interpreter. */
const char *const outsideCommands[] = {
    "exit", "exec", "open", "socket", "cd", "file", "source", "vwait",
    "update", "after", "gets", "read", "puts", "glob", "pwd", "close",
    "fconfigure", "seek", "flush", "chan", "encoding",
};

void
RemoveOutsideCommands(Tcl_Interp *interp)
{
    for (const char *name : outsideCommands) {
        Tcl_DeleteCommand(interp, name);
    }
}

bool printScripts = false;

} // namespace

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Tcl_FindExecutable((*argc > 0) ? (*argv)[0] : nullptr);
    /* Lets "load {} Quorvel child" put the package into child interps. */
    Tcl_StaticPackage(nullptr, "Quorvel", Quorvel_Init, Quorvel_SafeInit);
    printScripts = std::getenv("QUORVEL_FUZZ_PRINT") != nullptr;
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    Tcl_Interp *interp = Tcl_CreateInterp();
    Tcl_Preserve(interp);
    RemoveOutsideCommands(interp);
    Tcl_SetRecursionLimit(interp, 200);
    Tcl_LimitTypeSet(interp, TCL_LIMIT_COMMANDS);
    Tcl_LimitSetCommands(interp, 20000);
    if (Quorvel_Init(interp) != TCL_OK) {
        std::fprintf(stderr, "init failed: %s\n", Tcl_GetStringResult(interp));
        std::abort();
    }
    /* The state, taken before any script can rename the command. */
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(interp, "::cinfo", &info)) {
        std::abort();
    }
    auto *statePtr = static_cast<PackageState *>(info.objClientData);

    if (const char *scriptFile = std::getenv("QUORVEL_FUZZ_SCRIPT")) {
        /* Debugging aid: run a script of one's own in the same setting. */
        Tcl_Obj *path = Tcl_NewStringObj(scriptFile, -1);
        Tcl_IncrRefCount(path);
        int code = Tcl_FSEvalFile(interp, path);
        std::fprintf(stderr, "script: %d %s\n", code, Tcl_GetStringResult(interp));
        Tcl_DecrRefCount(path);
        Tcl_DeleteInterp(interp);
        Tcl_Release(interp);
        return 0;
    }

    Choices choices(data, size);
    Generator gen(choices);
    unsigned mode = choices.byte();
    const char *prelude = preludes[mode % 4];
    gen.allowExecutionTraces((mode & 4u) != 0);
    if (printScripts) {
        std::fprintf(stderr, "%s", prelude);
    }
    if (Tcl_EvalEx(interp, prelude, -1, TCL_EVAL_GLOBAL) != TCL_OK) {
        std::fprintf(stderr, "prelude failed: %s\n", Tcl_GetStringResult(interp));
        std::abort();
    }
    unsigned statements = 1 + choices.pick(48);
    for (unsigned i = 0; i < statements && !choices.empty(); i++) {
        std::string script = gen.statement();
        if (printScripts) {
            std::fprintf(stderr, "%s\n", script.c_str());
        }
        (void) Tcl_EvalEx(interp, script.data(), static_cast<int>(script.size()),
                          TCL_EVAL_GLOBAL);
        if (printScripts) {
            std::fprintf(stderr, "  -> %.300s\n", Tcl_GetStringResult(interp));
        }
        if (Tcl_InterpDeleted(interp)) {
            break;
        }
        CheckState(statePtr, gen.unwrapped());
    }
    Tcl_DeleteInterp(interp);
    Tcl_Release(interp);
    return 0;
}
