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
 *	(CheckState).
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
 * a "coroutine" and an "interp alias" that delete the command they
 * replace first and refuse to go on when a delete trace made it again.
 */
std::string QuoteWord(const std::string &text);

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

/* proc: the command it would replace, found as proc finds it, goes
 * first; a command of the name made again meanwhile stays. */
bool
RefuseProc(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 4) {
        return false;
    }
    const char *name = Tcl_GetString(objv[1]);
    Tcl_Command existing = Tcl_FindCommand(interp, name, nullptr, TCL_NAMESPACE_ONLY);
    if (existing == nullptr) {
        return false;
    }
    Tcl_DeleteCommandFromToken(interp, existing);
    return Tcl_FindCommand(interp, name, nullptr, TCL_NAMESPACE_ONLY) != nullptr;
}

/* interp alias {} NAME ...: as proc, for the alias made over a name. */
bool
RefuseAlias(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 5 || std::strcmp(Tcl_GetString(objv[1]), "alias") != 0
        || Tcl_GetCharLength(objv[2]) != 0 || Tcl_GetCharLength(objv[4]) != 0) {
        return false;
    }
    const char *name = Tcl_GetString(objv[3]);
    Tcl_Command existing = Tcl_FindCommand(interp, name, nullptr, TCL_NAMESPACE_ONLY);
    if (existing == nullptr) {
        return false;
    }
    Tcl_DeleteCommandFromToken(interp, existing);
    return Tcl_FindCommand(interp, name, nullptr, TCL_NAMESPACE_ONLY) != nullptr;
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
    case GuardKind::Interp: refuse = RefuseAlias(interp, objc, objv); break;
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
    if (objc >= 3) {
        const char *name = Tcl_GetString(objv[1]);
        if (Tcl_Command existing = Tcl_FindCommand(interp, name, nullptr, TCL_NAMESPACE_ONLY)) {
            Tcl_DeleteCommandFromToken(interp, existing);
            if (Tcl_FindCommand(interp, name, nullptr, TCL_NAMESPACE_ONLY) != nullptr) {
                Tcl_SetObjResult(interp, Tcl_NewStringObj(
                    "fuzz: refused, to steer around a fault of Tcl", -1));
                return TCL_ERROR;
            }
        }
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
    Tcl_Size length = 0;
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

/* The TclOO class of the foreign objects f1, f2 and ::ns::f3. */
const char foreignClass[] =
    "oo::class create F {\n"
    "    method call {o m args} {$o $m {*}$args}\n"
    "    method run {script} {eval $script}\n"
    "    method t args {throw {*}$args}\n"
    "    method me {} {this}\n"
    "    method q {} {list [::my x] [::this]}\n"
    "}\n";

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

/*
 * The list commands: on a variable of the pool, on one that was just set
 * to a series (Tcl 9), compared with Tcl's own, and on a series too long
 * to expand (Tcl 9).
 */
std::string
Generator::listCommand()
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
Generator::listComparison()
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
Generator::seriesCommand()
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
Generator::listCommandOn(const std::string &var)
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

/*
 * Namespaces: objects made inside "namespace eval" (their procedure lives
 * there, their name does not say so), called and destroyed from other
 * namespaces, procedures of an object's name elsewhere, procedures moved
 * between namespaces, and namespaces deleted while objects live there,
 * also from a member of such an object.
 */
std::string
Generator::namespaceCommand()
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
Generator::yieldBody()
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
Generator::coroutineCommand()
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
Generator::handlerScript()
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
Generator::eventCommand()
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
Generator::throwWords()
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
Generator::throwCommand()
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
Generator::foreignCommand()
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
Generator::destructorScenario()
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
Generator::lifeCommand()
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
Generator::limitCommand()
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
Generator::statement()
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
