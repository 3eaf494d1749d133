/*
 * fuzz.cpp --
 *
 *	A coverage-guided fuzzer for the package. Each input is read as a
 *	stream of choices that build a short Tcl script from a grammar of the
 *	package's commands: classes with superclass lists, members with odd
 *	formal lists, objects made and destroyed from everywhere (members,
 *	constructors, destructors, variable traces), member calls by exact
 *	name, prefix, qualified key and unknown, every variable and list
 *	command with good and bad indexes (wide ones too, and on Tcl 9
 *	lseq values), list commands checked against Tcl's own on the same
 *	value, cinfo, renames, coroutines and
 *	child interpreters; objects made in namespaces and reached from
 *	others; members suspended in coroutines that are resumed, renamed
 *	and deleted from elsewhere; after handlers, update and bounded
 *	vwaits in and out of members; TclOO objects that call members and
 *	are called by them; throw in every word count from every kind of
 *	frame; destructors that destroy, fail, or lose their procedure;
 *	the life of an object's procedure (renamed, deleted, replaced,
 *	lost with its namespace or from its own member), objects made again
 *	under other spellings, delete traces that destroy or restart them,
 *	coroutines that delete themselves while members run in them, objects
 *	made in TclOO methods and in namespaces with their own "my",
 *	variable traces that destroy the object in a list command,
 *	constructors and destructors that yield, long chains of them,
 *	class over a command that its delete trace brings back, command and
 *	time limits that strike while a child interpreter makes and destroys
 *	objects, and object procedures renamed into namespaces with their
 *	own "my". Between top-level commands every record is checked
 *	(CheckState). The grammar is in grammar.cpp; this file holds the
 *	harness: the guards around Tcl's own faults, the invariants, and the
 *	run of a script.
 *	The script runs in a fresh interpreter, one
 *	top-level command at a time; errors are expected, crashes and
 *	sanitizer reports are the findings. The interpreter is deleted at the
 *	end, with whatever is still alive in it.
 *
 *	Build and run: tests/fuzz/run.sh. To see the script an input makes:
 *	QUORVEL_FUZZ_PRINT=1 ./quorvel-fuzz crash-file
 *	and to run a script of one's own in the same setting (the same
 *	commands removed, the same limits, the same checks between
 *	top-level commands, which lines "#---" separate, as in what
 *	QUORVEL_FUZZ_PRINT prints), for a reproducer:
 *	QUORVEL_FUZZ_SCRIPT=script.tcl ./quorvel-fuzz any-file
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"
#include "grammar.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace quorvel;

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

/* The command at a token, if it still stands under its full name. */
bool
StillStands(Tcl_Interp *interp, Tcl_Command token)
{
    Tcl_Obj *full = Tcl_NewObj();
    Tcl_IncrRefCount(full);
    Tcl_GetCommandFullName(interp, token, full);
    bool stands = Tcl_GetCharLength(full) > 0
        && Tcl_FindCommand(interp, Tcl_GetString(full), nullptr, TCL_GLOBAL_ONLY) == token;
    Tcl_DecrRefCount(full);
    return stands;
}

/*
 * InDyingNamespace --
 *	Whether a command lives in a namespace that was deleted while one of
 *	its frames is still active (suspended in a coroutine, say): Tcl has
 *	unhooked the namespace, so no name finds the command, and deletes it
 *	with the namespace when the last frame goes.
 */
bool
InDyingNamespace(Tcl_Interp *interp, Tcl_Command token)
{
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfoFromToken(token, &info) || info.namespacePtr == nullptr) {
        return false;
    }
    return Tcl_FindNamespace(interp, info.namespacePtr->fullName, nullptr,
                             TCL_GLOBAL_ONLY) != info.namespacePtr;
}

/*
 * CheckContexts --
 *	Between two top-level commands no code runs, so the main line has no
 *	member on its stack, and every coroutine that is left is suspended:
 *	its context holds one reference per pushed entry besides the table's,
 *	and has an object on top exactly when a member is suspended in it
 *	(an empty entry, pushed by a wait, cannot outlive the wait: nothing
 *	yields across vwait or update). Each context belongs to a coroutine
 *	command that still stands, under the name the context last saw.
 *	`tampered` says that the script deleted the commands that tell the
 *	running coroutine or frame level, after which members of coroutines
 *	are booked on the main line.
 */
void
CheckContexts(Tcl_Interp *interp, PackageState *statePtr, bool tampered)
{
    const ObjectContext &mainCtx = statePtr->mainContext;
    if (!tampered && (mainCtx.current != nullptr || mainCtx.depth != 0)) {
        Broken("current object left on the main line at top level",
               mainCtx.current ? Tcl_GetString(mainCtx.current->name) : "(empty entry)");
    }
    if (mainCtx.refs != 1 + static_cast<int>(mainCtx.depth)) {
        Broken("main context references do not add up");
    }
    bool lastFound = statePtr->lastContext == nullptr;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->contexts, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        auto *ctxPtr = static_cast<ObjectContext *>(Tcl_GetHashValue(hPtr));
        auto token = reinterpret_cast<Tcl_Command>(
            Tcl_GetHashKey(&statePtr->contexts, hPtr));
        if (ctxPtr->coroutine != token || ctxPtr->state != statePtr) {
            Broken("context filed under another coroutine or state");
        }
        if (ctxPtr == statePtr->lastContext) {
            lastFound = true;
        }
        if (ctxPtr->refs != 1 + static_cast<int>(ctxPtr->depth)) {
            Broken("context references do not add up");
        }
        if (!tampered && (ctxPtr->current == nullptr) != (ctxPtr->depth == 0)) {
            Broken("suspended coroutine context with an empty entry or a lost one");
        }
        for (std::size_t i = 1; i < ctxPtr->depth; i++) {
            if (!tampered && ctxPtr->stack[i] == nullptr) {
                Broken("empty entry below a suspended member");
            }
        }
        /* A coroutine of a namespace deleted while one of its frames is
         * suspended lives on where no name reaches it. */
        bool dying = InDyingNamespace(interp, token);
        if (!StillStands(interp, token) && !dying) {
            Broken("context of a coroutine command that is gone");
        }
        if (ctxPtr->name != nullptr && !dying
            && Tcl_FindCommand(interp, Tcl_GetString(ctxPtr->name), nullptr,
                               TCL_GLOBAL_ONLY) != token) {
            Broken("context's name finds another command", Tcl_GetString(ctxPtr->name));
        }
    }
    if (!lastFound) {
        Broken("last context found is not in the table");
    }
    /* An orphan lives only while members run in it, and none runs now. */
    if (statePtr->orphanCount != 0) {
        Broken("orphan context left at top level");
    }
    /* A coroutine that no name reaches keeps a context only while a
     * member is suspended in it. */
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->unreachable, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        auto *ctxPtr = static_cast<ObjectContext *>(Tcl_GetHashValue(hPtr));
        if (!ctxPtr->transient || ctxPtr->depth == 0
            || ctxPtr->refs != 1 + static_cast<int>(ctxPtr->depth)) {
            Broken("unreachable coroutine's context kept without a member in it");
        }
    }
}

/* Adds the records that a context's entries hold to the tally. */
void
CountEntries(const ObjectContext &ctx, std::unordered_map<ObjectRecord *, int> &held)
{
    if (ctx.depth == 0) {
        return;
    }
    if (ctx.current != nullptr) {
        held[ctx.current]++;
    }
    /* stack[0] is what was on top before the first push: nothing. */
    for (std::size_t i = 1; i < ctx.depth; i++) {
        if (ctx.stack[i] != nullptr) {
            held[ctx.stack[i]]++;
        }
    }
}

/* A count that a class keeps, against the one the tables give. */
void
CheckCount(const char *what, const char *key, Tcl_Size kept, Tcl_Size found)
{
    if (kept != found) {
        char detail[160];
        std::snprintf(detail, sizeof detail, "%.100s: counts %ld, the tables give %ld", key,
                      static_cast<long>(kept), static_cast<long>(found));
        Broken(what, detail);
    }
}

/*
 * CheckObjects --
 *	Every object in the table: its record points back at its entry and
 *	is filed under the name it was made with; its class is live and
 *	counts it; it is held by the table, by the delete trace on its
 *	procedure while that procedure stands, by each context entry of a
 *	member of it suspended in a coroutine, and by at most one
 *	suspended creation or destruction per such entry (a constructor or
 *	destructor may yield, and its command keeps the record until it
 *	ends); nothing else holds it while nothing runs (once "info
 *	coroutine" is gone, `tampered`, members of coroutines are booked on
 *	the main line, where one that ends may pop another's entry: then
 *	only each entry's own hold is sure). Its destruction is
 *	under way only when one is suspended, and only then may it be
 *	without its procedure. Every class counts its objects and its
 *	subclasses exactly. A global variable of an object's name is its
 *	array, or a scalar that a script put there (the package leaves such
 *	a scalar alone), never an array element's name.
 */
void
CheckObjects(Tcl_Interp *interp, PackageState *statePtr, bool tampered)
{
    std::unordered_map<ObjectRecord *, int> held;
    CountEntries(statePtr->mainContext, held);
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->contexts, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        CountEntries(*static_cast<ObjectContext *>(Tcl_GetHashValue(hPtr)), held);
    }
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->unreachable, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        CountEntries(*static_cast<ObjectContext *>(Tcl_GetHashValue(hPtr)), held);
    }
    std::unordered_map<ClassRecord *, Tcl_Size> objects;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->objects, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        auto *objPtr = static_cast<ObjectRecord *>(Tcl_GetHashValue(hPtr));
        const char *name = static_cast<const char *>(Tcl_GetHashKey(&statePtr->objects, hPtr));
        if (objPtr->entry != hPtr) {
            Broken("object record does not point back at its entry", name);
        }
        if (objPtr->name == nullptr || std::strcmp(Tcl_GetString(objPtr->name), name) != 0) {
            Broken("object record filed under another name", name);
        }
        if (objPtr->classPtr == nullptr || !IsLiveClass(statePtr, objPtr->classPtr)) {
            Broken("object of no live class", name);
        }
        objects[objPtr->classPtr]++;
        int entries = 0;
        auto it = held.find(objPtr);
        if (it != held.end()) {
            entries = it->second;
            held.erase(it);
        }
        int suspended = objPtr->refs - 1 - (objPtr->token != nullptr ? 1 : 0) - entries;
        if (suspended < 0 || (suspended > entries && !tampered)) {
            char detail[160];
            std::snprintf(detail, sizeof detail, "%s: refs %d, procedure %s, %d entries", name,
                          objPtr->refs, objPtr->token != nullptr ? "set" : "gone", entries);
            Broken("object record holds do not add up", detail);
        }
        if (objPtr->destroying && suspended == 0) {
            Broken("object being destroyed at top level, with no destruction suspended", name);
        }
        if (objPtr->token == nullptr && !objPtr->destroying) {
            Broken("live object without its procedure", name);
        }
        if (objPtr->token != nullptr && !StillStands(interp, objPtr->token)
            && !InDyingNamespace(interp, objPtr->token)) {
            Broken("object procedure token of a command that is gone", name);
        }
        std::size_t length = std::strlen(name);
        if (length > 0 && name[length - 1] == ')' && std::strchr(name, '(') != nullptr) {
            Broken("object named like an array element", name);
        }
    }
    /* Entries of objects that are gone hold records out of the table:
     * those must be marked destroyed. */
    for (const auto &h : held) {
        if (ObjectAlive(h.first)) {
            Broken("context entry holds a live object that is not in the table",
                   Tcl_GetString(h.first->name));
        }
        if (h.first->refs < h.second) {
            Broken("destroyed object held by more entries than it counts",
                   Tcl_GetString(h.first->name));
        }
    }
    std::unordered_map<ClassRecord *, Tcl_Size> subclasses;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->classes, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        auto *classPtr = static_cast<ClassRecord *>(Tcl_GetHashValue(hPtr));
        std::unordered_set<ClassRecord *> seen;
        Tcl_HashSearch inner;
        for (Tcl_HashEntry *sPtr = Tcl_FirstHashEntry(&classPtr->superclasses, &inner);
             sPtr != nullptr; sPtr = Tcl_NextHashEntry(&inner)) {
            auto *superPtr = static_cast<ClassRecord *>(Tcl_GetHashValue(sPtr));
            if (seen.insert(superPtr).second) {
                subclasses[superPtr]++;
            }
        }
    }
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->classes, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        auto *classPtr = static_cast<ClassRecord *>(Tcl_GetHashValue(hPtr));
        const char *key = static_cast<const char *>(Tcl_GetHashKey(&statePtr->classes, hPtr));
        CheckCount("class object count is off", key, classPtr->objectCount, objects[classPtr]);
        CheckCount("class subclass count is off", key, classPtr->subclassCount,
                   subclasses[classPtr]);
    }
}

/*
 * CheckState --
 *	What must hold whenever no script of the package's runs (between
 *	two top-level commands): no current object on the main line, every
 *	pointer between records leads to a live record, every class's
 *	member-name array lists exactly its member keys, the body-copy
 *	budget adds up, every object record is held exactly by what may hold
 *	it (see CheckObjects), and every token kept by the package is that
 *	of a command that still stands.
 */
void
CheckState(Tcl_Interp *interp, PackageState *statePtr, bool tampered)
{
    CheckContexts(interp, statePtr, tampered);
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
        if ((classPtr->createToken != nullptr && !StillStands(interp, classPtr->createToken))
            || (classPtr->destroyToken != nullptr
                && !StillStands(interp, classPtr->destroyToken))) {
            Broken("class command token of a command that is gone", key);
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
            /* Sorted for prefix search, then the keys again in table order. */
            for (std::size_t i = 1; i < names; i++) {
                if (std::strcmp(classPtr->memberNames[i - 1], classPtr->memberNames[i]) >= 0) {
                    Broken("member names not sorted", key);
                }
            }
            const char *const *inOrder = classPtr->memberNames + names + 1;
            std::size_t at = 0;
            for (Tcl_HashEntry *mPtr = Tcl_FirstHashEntry(&classPtr->members, &inner);
                 mPtr != nullptr; mPtr = Tcl_NextHashEntry(&inner), at++) {
                if (at >= names || std::strcmp(inOrder[at], static_cast<const char *>(
                        Tcl_GetHashKey(&classPtr->members, mPtr))) != 0) {
                    Broken("member names out of table order", key);
                }
            }
            if (inOrder[names] != nullptr) {
                Broken("member names in table order not terminated", key);
            }
        }
        for (Tcl_HashEntry *mPtr = Tcl_FirstHashEntry(&classPtr->members, &inner);
             mPtr != nullptr; mPtr = Tcl_NextHashEntry(&inner)) {
            auto *memberPtr = static_cast<MemberRecord *>(Tcl_GetHashValue(mPtr));
            if (memberPtr->owner == nullptr || memberPtr->refs != 1) {
                Broken("member dead or still held", Tcl_GetString(memberPtr->fullName));
            }
            if (!IsLiveClass(statePtr, memberPtr->owner)) {
                Broken("member owned by no live class", Tcl_GetString(memberPtr->fullName));
            }
            /* One entry without a copy stands for the object that runs
             * the member's own body, and only while there is one. */
            int ownBody = 0;
            for (BodyCopy *copyPtr = memberPtr->copies; copyPtr != nullptr;
                 copyPtr = copyPtr->memberNext) {
                ownBody += copyPtr->copy == nullptr;
            }
            if (ownBody != (memberPtr->sharedUser != nullptr ? 1 : 0)) {
                Broken("member's own body has no single user entry",
                       Tcl_GetString(memberPtr->fullName));
            }
        }
    }
    CheckObjects(interp, statePtr, tampered);
    std::size_t bytes = 0;
    for (BodyCopy *copyPtr = statePtr->lruHead; copyPtr != nullptr; copyPtr = copyPtr->lruNext) {
        bytes += copyPtr->bytes;
        if (copyPtr->member->owner == nullptr || !IsLiveClass(statePtr, copyPtr->member->owner)) {
            Broken("body copy of a released member");
        }
    }
    if (bytes != statePtr->copyBytes) {
        Broken("body copy budget does not add up");
    }
}

/*
 * CheckTopLevel --
 *	At top level "this" fails with "Not in an object" and no frame is a
 *	member's own. Called directly, so that a script that renamed the
 *	commands cannot hide the answer; the interpreter result is kept.
 */
void
CheckTopLevel(Tcl_Interp *interp, PackageState *statePtr)
{
    InterpStateGuard keep(interp);
    Tcl_Obj *word = Tcl_NewStringObj("this", -1);
    Tcl_IncrRefCount(word);
    int code = ThisCmd(statePtr, interp, 1, &word);
    Tcl_DecrRefCount(word);
    if (code != TCL_ERROR
        || std::strcmp(Tcl_GetStringResult(interp), "Not in an object") != 0) {
        Broken("this at top level answered", Tcl_GetStringResult(interp));
    }
    if (InMemberFrame(statePtr, CurrentObject(statePtr))) {
        Broken("a member's own frame at top level");
    }
}

/*
 * ChildState --
 *	The package state of a child interpreter, found through whichever of
 *	the package's commands still stands there under its own name.
 */
PackageState *
ChildState(Tcl_Interp *child)
{
    static const struct {
        const char *name;
        Tcl_ObjCmdProc *proc;
    } known[] = {{"::cinfo", CinfoCmd}, {"::this", ThisCmd}, {"::class", ClassCmd},
                 {"::member", MemberCmd}, {"::~class", DeleteClassCmd},
                 {"::myincr", MyIncrCmd}};
    for (const auto &k : known) {
        Tcl_CmdInfo info;
        if (Tcl_GetCommandInfo(child, k.name, &info) && info.objProc == k.proc) {
            auto *statePtr = static_cast<PackageState *>(info.objClientData);
            if (statePtr != nullptr && statePtr->interp == child) {
                return statePtr;
            }
        }
    }
    return nullptr;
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
#if TCL_MAJOR_VERSION >= 9
typedef std::size_t TclpSize;   /* Tcl 9 passes sizes as size_t */
#else
typedef unsigned int TclpSize;
#endif
extern "C" char *
TclpAlloc(TclpSize size)
{
    return static_cast<char *>(std::malloc(size ? size : 1));
}

extern "C" void
TclpFree(char *ptr)
{
    std::free(ptr);
}

extern "C" char *
TclpRealloc(char *ptr, TclpSize size)
{
    return static_cast<char *>(std::realloc(ptr, size ? size : 1));
}

bool FuzzCommandBeingDeleted(Tcl_Command token);   /* tclpeek.cpp */

namespace {

/*
 * Two faults of Tcl 8.6.13 itself, seen with or without this package,
 * that the harness steers around. Both need a command whose delete
 * traces are running, which is where an object's destructor runs when
 * its procedure is deleted, and the grammar's destructors and trace
 * callbacks act on their own procedures.
 *
 * Renaming the command into another namespace from one of its delete
 * traces miscounts the references of both namespaces (deletion takes a
 * reference on the command's namespace and returns it to the one the
 * command is in afterwards); the old one is never freed:
 *   namespace eval ns {}
 *   proc d1 args {}
 *   trace add command d1 delete {apply {args {rename d1 ::ns::d1}}}
 *   rename d1 {}
 * Adding a command trace to the command from one of its delete traces
 * leaks the new trace's record:
 *   proc o args {}
 *   trace add command o delete {apply {args {trace add command o delete list}}}
 *   rename o {}
 * And a command made over another one (proc, say) is thrown away
 * unfreed by its delete procedure and traces when a delete trace of the
 * command it replaces made a command of that name again: Tcl frees the
 * record under whoever keeps its token, and leaks the rest:
 *   proc a args {}
 *   trace add command a delete {apply {args {proc ::a args {}
 *       trace add command ::a delete list}}}
 *   proc a args {}  ;# the second ::a's trace and procedure leak
 * (a delete trace that restarts an object, "~A a; A a", then leaves the
 * new object with a freed procedure).
 * A rename trace that deletes the renamed command, when a delete trace
 * makes a command of the old name again, breaks the rename itself:
 *   proc f1 args {}
 *   trace add command f1 delete {apply {args {proc ::f1 args {}}}}
 *   trace add command f1 rename {apply {args {rename ::f1_t {}}}}
 *   rename f1 f1_t  ;# crashes in Tcl_DeleteHashEntry
 * Deleting a namespace from within the deletion of one of its children
 * never ends (the child, dying already, stays in its parent's table):
 *   namespace eval ns::in {}
 *   proc ns::in::p args {}
 *   trace add command ns::in::p delete {apply {args {namespace delete ::ns}}}
 *   namespace delete ns::in
 * So "namespace delete" refuses an ancestor of a namespace that it is
 * deleting. "array set" whose element write trace unsets the array goes
 * on writing into the freed array:
 *   array set a {x 0}
 *   trace add variable a(x) write {apply {args {unset ::a}}}
 *   array set a {x 1 y 2}
 * So "array set" sets one element after the other, each on its own. And every interpreter gets a "rename" and a "trace" that are Tcl's,
 * except that they refuse the first two, and the callbacks of rename
 * traces run when the rename has ended (::fuzz::later); and a "proc",
 * a "coroutine", an "interp alias" and an "interp create" that delete
 * the command they replace first and refuse to go on when a delete
 * trace made it again.
 */

enum class GuardKind { Rename, Trace, Proc, NamespaceDelete, ArraySet, Interp };

struct GuardedData {
    Tcl_ObjCmdProc *proc;
    ClientData data;
    GuardKind kind;
};

/* The command of that name, if its deletion is under way. */
Tcl_Command
BeingDeleted(Tcl_Interp *interp, Tcl_Obj *name)
{
    Tcl_Command token = Tcl_GetCommandFromObj(interp, name);
    return token != nullptr && FuzzCommandBeingDeleted(token) ? token : nullptr;
}

bool
RefuseRename(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 3 || Tcl_GetCharLength(objv[2]) == 0) {
        return false;
    }
    Tcl_Command token = BeingDeleted(interp, objv[1]);
    Tcl_CmdInfo info;
    return token != nullptr && Tcl_GetCommandInfoFromToken(token, &info)
        && NamespaceOfCommand(interp, Tcl_GetString(objv[2])) != info.namespacePtr;
}

bool
RefuseTrace(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    /* Tcl leaks a command or execution trace added to a command whose
     * deletion is under way. */
    return objc >= 4 && std::strcmp(Tcl_GetString(objv[1]), "add") == 0
        && (std::strcmp(Tcl_GetString(objv[2]), "command") == 0
            || std::strcmp(Tcl_GetString(objv[2]), "execution") == 0)
        && BeingDeleted(interp, objv[3]) != nullptr;
}

/* A command made over NAME (proc, interp alias): the command it would
 * replace, found as the maker finds it, goes first; a command of the
 * name made again meanwhile stays, and the making is refused. */
bool
RefuseOver(Tcl_Interp *interp, Tcl_Obj *nameObj)
{
    const char *name = Tcl_GetString(nameObj);
    Tcl_Command existing = Tcl_FindCommand(interp, name, nullptr, TCL_NAMESPACE_ONLY);
    if (existing == nullptr) {
        return false;
    }
    Tcl_DeleteCommandFromToken(interp, existing);
    return Tcl_FindCommand(interp, name, nullptr, TCL_NAMESPACE_ONLY) != nullptr;
}

bool
RefuseProc(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return objc == 4 && RefuseOver(interp, objv[1]);
}

/*
 * interp alias {} NAME {} ... and interp create ... NAME: as proc. A
 * delete trace of the command that interp create replaces, which makes
 * an interpreter of that name itself, crashes Tcl 8.6 and 9:
 *   proc k2 {} {}
 *   trace add command k2 delete {apply {args {interp create k2}}}
 *   interp create k2
 */
bool
RefuseInterp(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc >= 5 && std::strcmp(Tcl_GetString(objv[1]), "alias") == 0
        && Tcl_GetCharLength(objv[2]) == 0 && Tcl_GetCharLength(objv[4]) == 0) {
        return RefuseOver(interp, objv[3]);
    }
    if (objc >= 3 && std::strcmp(Tcl_GetString(objv[1]), "create") == 0) {
        Tcl_Obj *path = objv[objc - 1];
        Tcl_Size parts = 0;
        if (Tcl_GetString(path)[0] != '-'
            && Tcl_ListObjLength(nullptr, path, &parts) == TCL_OK && parts == 1) {
            return RefuseOver(interp, path);
        }
    }
    return false;
}

/* Namespaces whose deletion through "namespace delete" is under way. */
std::vector<std::pair<Tcl_Interp *, std::string>> namespacesDeleting;

/* namespace delete: not an ancestor of a namespace being deleted. */
bool
RefuseNamespaceDelete(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    for (int i = 1; i < objc; i++) {
        Tcl_Namespace *nsPtr = Tcl_FindNamespace(interp, Tcl_GetString(objv[i]), nullptr, 0);
        if (nsPtr == nullptr) {
            continue;
        }
        std::string prefix = nsPtr->fullName;
        if (prefix != "::") {
            prefix += "::";
        }
        for (const auto &d : namespacesDeleting) {
            if (d.first == interp && d.second.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
    }
    return false;
}

/* Rename traces whose callbacks wait for the end of the rename. */
struct LaterQueue {
    std::vector<ObjRef> calls;
};

void
FreeLaterQueue(ClientData clientData, Tcl_Interp *)
{
    delete static_cast<LaterQueue *>(clientData);
}

LaterQueue *
Later(Tcl_Interp *interp)
{
    auto *queuePtr = static_cast<LaterQueue *>(Tcl_GetAssocData(interp, "fuzz-later", nullptr));
    if (queuePtr == nullptr) {
        queuePtr = new LaterQueue;
        Tcl_SetAssocData(interp, "fuzz-later", FreeLaterQueue, queuePtr);
    }
    return queuePtr;
}

/*
 * LaterCmd --
 *	"::fuzz::later script old new op", the callback of every command
 *	trace that the script adds for renames: a rename's callback runs
 *	once the rename is done; a deletion's at once, as Tcl would run it.
 */
int
LaterCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 5) {
        return TCL_ERROR;
    }
    ObjRef call(Tcl_DuplicateObj(objv[1]));
    for (int i = 2; i < 5; i++) {
        Tcl_AppendToObj(call.get(), " ", 1);
        std::string word = QuoteWord(Tcl_GetString(objv[i]));
        Tcl_AppendToObj(call.get(), word.data(), static_cast<int>(word.size()));
    }
    if (std::strcmp(Tcl_GetString(objv[4]), "rename") == 0) {
        Later(interp)->calls.push_back(call);
        return TCL_OK;
    }
    return Tcl_EvalObjEx(interp, call.get(), 0);
}

void
RunLater(Tcl_Interp *interp)
{
    LaterQueue *queuePtr = Later(interp);
    while (!queuePtr->calls.empty() && !Tcl_InterpDeleted(interp)) {
        ObjRef call = queuePtr->calls.front();
        queuePtr->calls.erase(queuePtr->calls.begin());
        InterpStateGuard keep(interp);
        (void) Tcl_EvalObjEx(interp, call.get(), 0);
    }
}

int
GuardedCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    auto *dataPtr = static_cast<GuardedData *>(clientData);
    bool refuse = false;
    switch (dataPtr->kind) {
    case GuardKind::Rename: refuse = RefuseRename(interp, objc, objv); break;
    case GuardKind::Trace: refuse = RefuseTrace(interp, objc, objv); break;
    case GuardKind::Proc: refuse = RefuseProc(interp, objc, objv); break;
    case GuardKind::NamespaceDelete: refuse = RefuseNamespaceDelete(interp, objc, objv); break;
    case GuardKind::Interp: refuse = RefuseInterp(interp, objc, objv); break;
    default: break;
    }
    if (refuse) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "fuzz: refused, to steer around a fault of Tcl", -1));
        return TCL_ERROR;
    }
    if (dataPtr->kind == GuardKind::Trace && objc == 6
        && std::strcmp(Tcl_GetString(objv[1]), "add") == 0
        && std::strcmp(Tcl_GetString(objv[2]), "command") == 0
        && std::strstr(Tcl_GetString(objv[4]), "rename") != nullptr) {
        std::vector<Tcl_Obj *> words(objv, objv + objc);
        ObjRef callback(Tcl_NewStringObj(
            ("::fuzz::later " + QuoteWord(Tcl_GetString(objv[5]))).c_str(), -1));
        words[5] = callback.get();
        return dataPtr->proc(dataPtr->data, interp, objc, words.data());
    }
    if (dataPtr->kind == GuardKind::ArraySet && objc == 3) {
        /* One element at a time, each write on its own. */
        Tcl_Size count = 0;
        Tcl_Obj **items = nullptr;
        if (Tcl_ListObjGetElements(nullptr, objv[2], &count, &items) == TCL_OK && count > 0
            && count % 2 == 0) {
            ObjRef list(objv[2]);
            for (Tcl_Size i = 0; i < count; i += 2) {
                if (Tcl_ObjSetVar2(interp, objv[1], items[i], items[i + 1],
                                   TCL_LEAVE_ERR_MSG) == nullptr) {
                    return TCL_ERROR;
                }
            }
            Tcl_ResetResult(interp);
            return TCL_OK;
        }
    }
    if (dataPtr->kind == GuardKind::NamespaceDelete) {
        std::size_t mark = namespacesDeleting.size();
        for (int i = 1; i < objc; i++) {
            if (Tcl_Namespace *nsPtr = Tcl_FindNamespace(interp, Tcl_GetString(objv[i]),
                                                         nullptr, 0)) {
                namespacesDeleting.emplace_back(interp, nsPtr->fullName);
            }
        }
        int code = dataPtr->proc(dataPtr->data, interp, objc, objv);
        namespacesDeleting.resize(mark);
        return code;
    }
    int code = dataPtr->proc(dataPtr->data, interp, objc, objv);
    if (dataPtr->kind == GuardKind::Rename) {
        InterpStateGuard keep(interp, code);
        RunLater(interp);
    }
    return code;
}

int
CoroutineDone(ClientData data[], Tcl_Interp *, int result)
{
    auto **words = static_cast<Tcl_Obj **>(data[0]);
    int count = static_cast<int>(reinterpret_cast<std::intptr_t>(data[1]));
    for (int i = 0; i < count; i++) {
        Tcl_DecrRefCount(words[i]);
    }
    Tcl_Free(reinterpret_cast<char *>(words));
    return result;
}

/*
 * CoroutineNRCmd --
 *	"coroutine name cmd ?arg ...?" is Tcl's (kept as ::fuzz::coroutine0),
 *	called the non-recursive way, after the command it would replace was
 *	deleted as in proc's case above.
 */
int
CoroutineNRCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc >= 3 && RefuseOver(interp, objv[1])) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "fuzz: refused, to steer around a fault of Tcl", -1));
        return TCL_ERROR;
    }
    /* The words live until the call has ended. */
    auto **words = reinterpret_cast<Tcl_Obj **>(Tcl_Alloc(sizeof(Tcl_Obj *) * objc));
    words[0] = Tcl_NewStringObj("::fuzz::coroutine0", -1);
    for (int i = 1; i < objc; i++) {
        words[i] = objv[i];
    }
    for (int i = 0; i < objc; i++) {
        Tcl_IncrRefCount(words[i]);
    }
    Tcl_NRAddCallback(interp, CoroutineDone, words,
                      reinterpret_cast<ClientData>(static_cast<std::intptr_t>(objc)), nullptr, nullptr);
    return Tcl_NREvalObjv(interp, objc, words, 0);
}

int
CoroutineCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return Tcl_NRCallObjProc(interp, CoroutineNRCmd, clientData, objc, objv);
}

void
GuardCoroutine(Tcl_Interp *interp)
{
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(interp, "::coroutine", &info) || info.objProc == CoroutineCmd
        || Tcl_EvalEx(interp, "rename ::coroutine ::fuzz::coroutine0", -1, TCL_EVAL_GLOBAL)
               != TCL_OK) {
        return;
    }
    Tcl_NRCreateCommand(interp, "::coroutine", CoroutineCmd, CoroutineNRCmd, nullptr, nullptr);
}

void
FreeGuarded(ClientData clientData)
{
    delete static_cast<GuardedData *>(clientData);
}

void
Guard(Tcl_Interp *interp, const char *name, GuardKind kind)
{
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(interp, name, &info) || info.objProc == GuardedCmd
        || info.objProc == nullptr) {
        return;
    }
    auto *dataPtr = new GuardedData{info.objProc, info.objClientData, kind};
    Tcl_CreateObjCommand(interp, name, GuardedCmd, dataPtr, FreeGuarded);
}

} // namespace

namespace {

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
    "exit", "exec", "open", "socket", "cd", "file", "source",
    "gets", "read", "puts", "glob", "pwd", "close",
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

/*
 * The event loop. Scripts may use after 0, after idle, update and vwait;
 * the grammar sets a vwait's variable from an after script scheduled
 * before the wait, and so that a wait ends even when a handler cancelled
 * that script, this event source keeps the notifier from blocking and,
 * once one top-level command has gone round the event loop too often,
 * sets the wait variables itself and at last cancels the command.
 */
struct Rescue {
    Tcl_Interp *interp = nullptr;   /* the input's interpreter, while it runs */
    unsigned checks = 0;            /* event-loop rounds since the last rescue */
    unsigned rescues = 0;           /* rescues in this command */
    bool queued = false;
};
Rescue rescue;
const unsigned rescueRounds = 2000;
const unsigned cancelRescues = 10;

int
RescueEventProc(Tcl_Event *, int)
{
    rescue.queued = false;
    if (rescue.interp == nullptr) {
        return 1;
    }
    for (const char *var : {"::w0", "::w1", "::w2"}) {
        Tcl_SetVar2(rescue.interp, var, nullptr, "rescued", TCL_GLOBAL_ONLY);
    }
    rescue.checks = 0;
    if (++rescue.rescues > cancelRescues) {
        Tcl_CancelEval(rescue.interp, nullptr, nullptr, TCL_CANCEL_UNWIND);
    }
    return 1;
}

void
RescueSetup(ClientData, int)
{
    Tcl_Time now = {0, 0};
    Tcl_SetMaxBlockTime(&now);
}

void
RescueCheck(ClientData, int)
{
    if (++rescue.checks > rescueRounds && !rescue.queued && rescue.interp != nullptr) {
        auto *evPtr = reinterpret_cast<Tcl_Event *>(Tcl_Alloc(sizeof(Tcl_Event)));
        evPtr->proc = RescueEventProc;
        evPtr->nextPtr = nullptr;
        Tcl_QueueEvent(evPtr, TCL_QUEUE_TAIL);
        rescue.queued = true;
    }
}

/* What the harness's commands in an interpreter need. */
struct Harness {
    PackageState *state = nullptr;
    const bool *tampered = nullptr;
};

/*
 * IdleCmd --
 *	"::fuzz::idle", the first word of every event handler the grammar
 *	writes: while a handler fires from the event loop, no object is
 *	current, whatever member waits in update or vwait.
 */
int
IdleCmd(ClientData clientData, Tcl_Interp *, int, Tcl_Obj *const[])
{
    auto *harnessPtr = static_cast<Harness *>(clientData);
    if (harnessPtr->state == nullptr || *harnessPtr->tampered) {
        return TCL_OK;
    }
    if (ObjectRecord *current = CurrentObject(harnessPtr->state)) {
        Broken("object current in an event handler:", Tcl_GetString(current->name));
    }
    return TCL_OK;
}

int
QuietCmd(ClientData, Tcl_Interp *, int, Tcl_Obj *const[])
{
    return TCL_OK;
}

/*
 * AssertCmd --
 *	"::fuzz::assert bool message": an invariant that a production checks
 *	in its own script. A value that is not a boolean counts as true.
 */
int
AssertCmd(ClientData, Tcl_Interp *, int objc, Tcl_Obj *const objv[])
{
    int holds = 1;
    if (objc == 3 && Tcl_GetBooleanFromObj(nullptr, objv[1], &holds) == TCL_OK && !holds) {
        Broken("assertion:", Tcl_GetString(objv[2]));
    }
    return TCL_OK;
}

/*
 * CheckLimitNames --
 *	The names under which only limitCommand makes objects: a command
 *	that stands there is a live object's procedure, so no creation that
 *	a limit made fail left its procedure behind.
 */
void
CheckLimitNames(Tcl_Interp *interp, PackageState *statePtr)
{
    static const char *const names[][2] = {
        {"lim1", "::lim1"}, {"lim2", "::lim2"}, {"ns::lim3", "::ns::lim3"},
    };
    for (const auto &name : names) {
        Tcl_Command token = Tcl_FindCommand(interp, name[1], nullptr, TCL_GLOBAL_ONLY);
        if (token == nullptr) {
            continue;
        }
        Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&statePtr->objects, name[0]);
        if (hPtr == nullptr
            || static_cast<ObjectRecord *>(Tcl_GetHashValue(hPtr))->token != token) {
            Broken("a procedure stands where no object is", name[1]);
        }
    }
}

/*
 * DifferCmd --
 *	"::fuzz::differ call got want": a list command of the package gave
 *	another answer than Tcl's own list command (listComparison).
 */
int
DifferCmd(ClientData, Tcl_Interp *, int objc, Tcl_Obj *const objv[])
{
    std::string detail;
    for (int i = 1; i < objc; i++) {
        detail += std::string(i == 2 ? " gave: " : i == 3 ? " Tcl: " : "")
            + std::string(Tcl_GetString(objv[i])).substr(0, 200);
    }
    Broken("list command differs from Tcl's:", detail.c_str());
    return TCL_ERROR;
}

void
FreeHarness(ClientData clientData)
{
    delete static_cast<Harness *>(clientData);
}

int AdoptCmd(ClientData, Tcl_Interp *, int, Tcl_Obj *const[]);

/*
 * Tcl 8.6.13 itself crashes when a TclOO method suspended in a coroutine
 * is unwound after its object or class is gone, which is what deleting
 * the interpreter does, with or without this package (seen with the
 * allocator that the harness gives Tcl; Tcl's own pools hide it):
 *   oo::class create F {method run {s} {eval $s}}
 *   F create f
 *   coroutine c f run {yield}
 *   F destroy     ;# or delete the interpreter
 * So an input that may have made TclOO objects ends by deleting its
 * coroutines at top level first. Coroutine commands are told by their
 * delete procedure (they have no object procedure, only the NR one),
 * learnt from one made at start-up.
 */
Tcl_CmdDeleteProc *coroutineProc = nullptr;

void
LearnCoroutineProc()
{
    Tcl_Interp *interp = Tcl_CreateInterp();
    Tcl_CmdInfo info;
    if (Tcl_EvalEx(interp, "coroutine ::probe apply {{} {yield}}", -1, 0) == TCL_OK
        && Tcl_GetCommandInfo(interp, "::probe", &info)) {
        coroutineProc = info.deleteProc;
    }
    Tcl_DeleteInterp(interp);
}

void
DeleteCoroutines(Tcl_Interp *interp)
{
    if (coroutineProc == nullptr) {
        return;
    }
    for (const char *kid : {"k1", "k2"}) {
        if (Tcl_Interp *child = Tcl_GetSlave(interp, kid)) {
            DeleteCoroutines(child);
        }
    }
    static const char listAll[] =
        "apply {{} {set all {}; set todo ::; while {[llength $todo]} {"
        "set todo [lassign $todo ns]; lappend all {*}[info commands [string trimright $ns :]::*];"
        "lappend todo {*}[namespace children $ns]}; return $all}}";
    for (int round = 0; round < 3 && !Tcl_InterpDeleted(interp); round++) {
        Tcl_LimitTypeReset(interp, TCL_LIMIT_COMMANDS);
        if (Tcl_EvalEx(interp, listAll, -1, TCL_EVAL_GLOBAL) != TCL_OK) {
            return;
        }
        Tcl_Obj *all = Tcl_GetObjResult(interp);
        Tcl_IncrRefCount(all);
        Tcl_Size n = 0;
        Tcl_Obj **names = nullptr;
        bool found = false;
        if (Tcl_ListObjGetElements(nullptr, all, &n, &names) == TCL_OK) {
            for (Tcl_Size i = 0; i < n && !Tcl_InterpDeleted(interp); i++) {
                Tcl_CmdInfo info;
                if (Tcl_GetCommandInfo(interp, Tcl_GetString(names[i]), &info)
                    && info.deleteProc == coroutineProc) {
                    Tcl_LimitTypeReset(interp, TCL_LIMIT_COMMANDS);
                    Tcl_DeleteCommand(interp, Tcl_GetString(names[i]));
                    found = true;
                }
            }
        }
        Tcl_DecrRefCount(all);
        if (!found) {
            return;
        }
    }
}

/* The harness's commands: ::fuzz::idle, ::fuzz::adopt, and a background
 * error handler that keeps quiet. */
void
AddHarnessCommands(Tcl_Interp *interp, PackageState *statePtr, const bool *tampered)
{
    auto *harnessPtr = new Harness{statePtr, tampered};
    Tcl_CreateObjCommand(interp, "::fuzz::idle", IdleCmd, harnessPtr, FreeHarness);
    Tcl_CreateObjCommand(interp, "::fuzz::adopt", AdoptCmd, new Harness{nullptr, tampered},
                         FreeHarness);
    Tcl_CreateObjCommand(interp, "::fuzz::bg", QuietCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::fuzz::assert", AssertCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::fuzz::differ", DifferCmd, nullptr, nullptr);
    Guard(interp, "::rename", GuardKind::Rename);
    Guard(interp, "::trace", GuardKind::Trace);
    Guard(interp, "::proc", GuardKind::Proc);
    Guard(interp, "::interp", GuardKind::Interp);
    Guard(interp, "::tcl::namespace::delete", GuardKind::NamespaceDelete);
    Guard(interp, "::tcl::array::set", GuardKind::ArraySet);
    GuardCoroutine(interp);
    Tcl_CreateObjCommand(interp, "::fuzz::later", LaterCmd, nullptr, nullptr);
    (void) Tcl_EvalEx(interp, "interp bgerror {} ::fuzz::bg", -1, TCL_EVAL_GLOBAL);
    Tcl_ResetResult(interp);
}

/*
 * AdoptCmd --
 *	"::fuzz::adopt child": the child loses vwait and update (with the
 *	package's private names for them), before the package is loaded
 *	there, and gets the harness's commands. A wait inside a child runs
 *	the parent's handlers too, and those see the parent's member as
 *	current: a known gap of the wait wrappers, which are per
 *	interpreter, kept out of the grammar so that it does not stop every
 *	run (the report has a reproducer).
 */
int
AdoptCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    auto *harnessPtr = static_cast<Harness *>(clientData);
    if (objc != 2) {
        return TCL_ERROR;
    }
    Tcl_Interp *child = Tcl_GetSlave(interp, Tcl_GetString(objv[1]));
    if (child == nullptr) {
        return TCL_ERROR;
    }
    for (const char *name : {"::vwait", "::update", "::quorvel::core::vwait",
                             "::quorvel::core::update"}) {
        Tcl_DeleteCommand(child, name);
    }
    if (Tcl_FindCommand(child, "::fuzz::idle", nullptr, TCL_GLOBAL_ONLY) == nullptr) {
        AddHarnessCommands(child, nullptr, harnessPtr->tampered);
    }
    return TCL_OK;
}

/* Checks a child interpreter's package state, if it has one. */
void
CheckChild(Tcl_Interp *interp, const char *name, bool tampered)
{
    Tcl_Interp *child = Tcl_GetSlave(interp, name);
    if (child == nullptr || Tcl_InterpDeleted(child)) {
        return;
    }
    PackageState *statePtr = ChildState(child);
    if (statePtr == nullptr) {
        return;
    }
    /* The child's ::fuzz::idle learns the state once it is there. */
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(child, "::fuzz::idle", &info) && info.objProc == IdleCmd) {
        static_cast<Harness *>(info.objClientData)->state = statePtr;
    }
    CheckState(child, statePtr, tampered);
    CheckLimitNames(child, statePtr);
    if (!tampered) {
        CheckTopLevel(child, statePtr);
    }
}

} // namespace

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Tcl_FindExecutable((*argc > 0) ? (*argv)[0] : nullptr);
    /* Lets "load {} Quorvel child" put the package into child interps. */
    Tcl_StaticPackage(nullptr, "Quorvel", Quorvel_Init, Quorvel_SafeInit);
    printScripts = std::getenv("QUORVEL_FUZZ_PRINT") != nullptr;
    /* Tcl's own reports of background errors have nowhere to go. */
    Tcl_SetStdChannel(nullptr, TCL_STDERR);
    Tcl_CreateEventSource(RescueSetup, RescueCheck, nullptr);
    LearnCoroutineProc();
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
    bool tampered = false;
    AddHarnessCommands(interp, statePtr, &tampered);
    rescue.interp = interp;
    rescue.checks = 0;
    rescue.rescues = 0;

    if (const char *scriptFile = std::getenv("QUORVEL_FUZZ_SCRIPT")) {
        /*
         * Debugging aid: run a script of one's own in the same setting.
         * Lines "#---" split it into top-level commands that run one
         * after another, with the checks between them, as inputs do.
         */
        std::ifstream in(scriptFile, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string cut = "\n#---\n";
        for (std::size_t at = 0; at <= text.size() && !Tcl_InterpDeleted(interp);) {
            std::size_t end = text.find(cut, at);
            std::string chunk = text.substr(at, end == std::string::npos ? end : end - at);
            int code = Tcl_EvalEx(interp, chunk.data(), static_cast<int>(chunk.size()),
                                  TCL_EVAL_GLOBAL);
            std::fprintf(stderr, "script: %d %.300s\n", code, Tcl_GetStringResult(interp));
            if (Tcl_InterpDeleted(interp)) {
                break;
            }
            /* As the grammar marks it. */
            tampered = Tcl_FindCommand(interp, "::tcl::info::coroutine", nullptr,
                                       TCL_GLOBAL_ONLY) == nullptr;
            CheckState(interp, statePtr, tampered);
            CheckChild(interp, "k1", tampered);
            CheckChild(interp, "k2", tampered);
            if (end == std::string::npos) {
                break;
            }
            at = end + cut.size();
        }
        if (std::getenv("QUORVEL_FUZZ_TEARDOWN") == nullptr && !Tcl_InterpDeleted(interp)) {
            DeleteCoroutines(interp);   /* as after inputs with TclOO objects */
        }
        rescue.interp = nullptr;
        Tcl_DeleteInterp(interp);
        Tcl_Release(interp);
        return 0;
    }

    Choices choices(data, size);
    Generator gen(choices);
    unsigned mode = choices.byte();
    std::string prelude = preludes[mode % 4];
    gen.allowExecutionTraces((mode & 4u) != 0);
    if (mode & 8u) {
        gen.setForeign();
        /* TclOO objects beside the package's. */
        prelude += foreignClass;
        prelude += "F create f1\nF create f2\n";
    }
    if (mode & 16u) {
        /* Objects whose procedures live in namespaces, and procedures of
         * objects' names in other namespaces. */
        prelude += "namespace eval ns {catch {A o5}; proc o1 args {list ns::o1 $args}}\n"
                   "namespace eval ns2 {catch {B q x}; proc p args {list ns2::p $args}}\n"
                   "proc ::ns::t args {throw {*}$args}\n";
    }
    if (printScripts) {
        /* Printed as a script for QUORVEL_FUZZ_SCRIPT: top-level commands
         * apart, each with its result as a comment. */
        std::fprintf(stderr, "%s#---\n", prelude.c_str());
    }
    if (Tcl_EvalEx(interp, prelude.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK) {
        std::fprintf(stderr, "prelude failed: %s\n", Tcl_GetStringResult(interp));
        std::abort();
    }
    unsigned statements = 1 + choices.pick(48);
    for (unsigned i = 0; i < statements && !choices.empty(); i++) {
        std::string script = gen.statement();
        tampered = gen.tampered();
        rescue.checks = 0;
        rescue.rescues = 0;
        if (printScripts) {
            std::fprintf(stderr, "%s\n", script.c_str());
        }
        (void) Tcl_EvalEx(interp, script.data(), static_cast<int>(script.size()),
                          TCL_EVAL_GLOBAL);
        if (printScripts) {
            std::string result = std::string(Tcl_GetStringResult(interp)).substr(0, 300);
            for (char &ch : result) {
                if (ch == '\n' || ch == '\\') {
                    ch = ' ';
                }
            }
            std::fprintf(stderr, "# -> %s\n#---\n", result.c_str());
        }
        if (Tcl_InterpDeleted(interp)) {
            break;
        }
        CheckState(interp, statePtr, tampered);
        if (!tampered) {
            CheckTopLevel(interp, statePtr);
        }
        CheckChild(interp, "k1", tampered);
        CheckChild(interp, "k2", tampered);
    }
    if (gen.foreign() && !Tcl_InterpDeleted(interp)) {
        DeleteCoroutines(interp);
    }
    rescue.interp = nullptr;
    Tcl_DeleteInterp(interp);
    Tcl_Release(interp);
    return 0;
}
