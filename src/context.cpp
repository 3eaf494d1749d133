/*
 * context.cpp --
 *
 *	Which object is current. Every coroutine is a context of its own and
 *	so is the interpreter's main line; each context keeps a stack of the
 *	member bodies running in it, and the current object is the object of
 *	the top entry of the context that is running now.
 *
 *	Tcl tells an extension nothing when control moves into or out of a
 *	coroutine, so the package does not try to follow the moves: it asks
 *	which coroutine is running when it needs to know (Tcl's own
 *	"info coroutine", called directly, which costs next to nothing
 *	outside coroutines) and keeps one context per coroutine command,
 *	dropped by a trace when the command goes. Coroutine, yield and
 *	yieldto stay Tcl's own, untouched; coroutines that existed before
 *	the package was loaded are contexts like any other.
 *
 *	The event loop is the other way in which unrelated code runs inside
 *	a member's extent: handlers that fire while a member waits in vwait,
 *	update or tkwait. Those three are wrapped: while the wait runs, the
 *	context has an empty entry on top, so no object is current.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <cassert>
#include <cstring>
#include <string>

namespace quorvel {

/*
 * ---------------------------------------------------------------------
 * Commands the package calls directly.
 * ---------------------------------------------------------------------
 */

static void
KnownCommandDeleted(ClientData clientData, Tcl_Interp *, const char *,
                    const char *, int) noexcept
{
    auto *knownPtr = static_cast<KnownCommand *>(clientData);
    knownPtr->token = nullptr;
    knownPtr->proc = nullptr;
    knownPtr->data = nullptr;
}

/*
 * FindKnown --
 *	Looks a command up by its full name and keeps its token, with a
 *	trace that forgets the token when the command is deleted.
 */
void
FindKnown(Tcl_Interp *interp, const char *name, const char *word,
          KnownCommand *knownPtr)
{
    knownPtr->token = Tcl_FindCommand(interp, name, nullptr, TCL_GLOBAL_ONLY);
    if (knownPtr->token != nullptr) {
        Tcl_TraceCommand(interp, name, TCL_TRACE_DELETE, KnownCommandDeleted,
                         knownPtr);
        Tcl_CmdInfo info;
        if (Tcl_GetCommandInfoFromToken(knownPtr->token, &info)
#if TCL_MAJOR_VERSION >= 9
            && info.isNativeObjectProc != 2
#endif
            ) {
            knownPtr->proc = info.objProc;
            knownPtr->data = info.objClientData;
        }
    }
    if (word != nullptr && knownPtr->word == nullptr) {
        knownPtr->word = Tcl_NewStringObj(word, -1);
        Tcl_IncrRefCount(knownPtr->word);
    }
}

void
ForgetKnown(Tcl_Interp *interp, KnownCommand *knownPtr)
{
    if (knownPtr->word != nullptr) {
        Tcl_DecrRefCount(knownPtr->word);
        knownPtr->word = nullptr;
    }
    if (knownPtr->token == nullptr) {
        return;
    }
    UntraceToken(interp, knownPtr->token, TCL_TRACE_DELETE, KnownCommandDeleted,
                 knownPtr);
    knownPtr->token = nullptr;
    knownPtr->proc = nullptr;
    knownPtr->data = nullptr;
}

/*
 * CallKnown --
 *	Calls a known command's procedure with the given words, as Tcl would
 *	call it (a procedure that Tcl 9 registered in its Tcl_Size form is
 *	fetched from the live command each time).
 * Results:	The command's code; when the command is gone, TCL_ERROR with
 *	Tcl's message for a command name that finds nothing.
 */
int
CallKnown(Tcl_Interp *interp, const KnownCommand &known, int objc,
          Tcl_Obj *const objv[])
{
    if (known.proc != nullptr) {
        return known.proc(known.data, interp, objc, objv);
    }
    Tcl_CmdInfo info;
    if (known.token != nullptr && Tcl_GetCommandInfoFromToken(known.token, &info)) {
#if TCL_MAJOR_VERSION >= 9
        if (info.isNativeObjectProc == 2 && info.objProc2 != nullptr) {
            return info.objProc2(info.objClientData2, interp, objc, objv);
        }
#endif
        if (info.objProc != nullptr) {
            return info.objProc(info.objClientData, interp, objc, objv);
        }
    }
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("invalid command name \"%s\"",
                                           Tcl_GetString(objv[0])));
    return TCL_ERROR;
}

/*
 * AskTcl --
 *	Calls one of Tcl's "info" subcommands, with no argument or one, and
 *	hands its result over, leaving the interpreter result as it was. The word it is
 *	called with is made once.
 * Results:	The subcommand's result, or no value when it left the result
 *	untouched, failed or is gone.
 */
ObjRef
AskTcl(Tcl_Interp *interp, const KnownCommand &known, Tcl_Obj *argument)
{
    ObjRef before(Tcl_GetObjResult(interp));
    Tcl_Obj *objv[2] = {known.word, argument};
    int code = CallKnown(interp, known, argument != nullptr ? 2 : 1, objv);
    ObjRef after(Tcl_GetObjResult(interp));
    if (after.get() == before.get()) {
        return ObjRef();
    }
    Tcl_SetObjResult(interp, before.get());
    return code == TCL_OK ? after : ObjRef();
}

namespace {

/*
 * MakeRoom --
 *	Grows an array of pointers kept in record memory (doubling, from
 *	`first` places) so that one more fits after its `count` entries.
 */
template <typename T>
void
MakeRoom(T **&array, std::size_t count, std::size_t &capacity, std::size_t first)
{
    if (count < capacity) {
        return;
    }
    std::size_t grown = capacity ? 2 * capacity : first;
    auto *larger = static_cast<T **>(AllocRecordMemory(grown * sizeof(T *)));
    if (count > 0) {
        std::memcpy(larger, array, count * sizeof(T *));
    }
    if (array != nullptr) {
        FreeRecordMemory(array);
    }
    array = larger;
    capacity = grown;
}

/*
 * ---------------------------------------------------------------------
 * Contexts.
 * ---------------------------------------------------------------------
 */

void
Release(ObjectContext *ctxPtr)
{
    if (--ctxPtr->refs > 0) {
        return;
    }
    if (ctxPtr->name != nullptr) {
        Tcl_DecrRefCount(ctxPtr->name);
    }
    if (ctxPtr->stack != nullptr) {
        FreeRecordMemory(ctxPtr->stack);
    }
    FreeRecord(ctxPtr);
}

/*
 * DropContext --
 *	Takes a coroutine's context out of the table when the coroutine
 *	command goes; members of it that are still being unwound keep the
 *	record alive until they end.
 */
void
DropContext(PackageState *statePtr, ObjectContext *ctxPtr)
{
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&statePtr->contexts,
        reinterpret_cast<const char *>(ctxPtr->coroutine));
    if (hPtr != nullptr) {
        Tcl_DeleteHashEntry(hPtr);
    }
    if (statePtr->lastContext == ctxPtr) {
        statePtr->lastContext = nullptr;
    }
    ctxPtr->coroutine = nullptr;
    Release(ctxPtr);
}

/*
 * AdoptOrphan, ForgetOrphan --
 *	A coroutine whose command is deleted while members run in it goes on
 *	running until those members have unwound: a running one until it
 *	next yields or returns, a suspended one at once, as Tcl rewinds it.
 *	Tcl's "info coroutine" names no coroutine then, as on the main line.
 *	Such a context is kept on the orphan list meanwhile, and code that
 *	runs without a coroutine name belongs to the innermost orphan: an
 *	orphan's remaining run is nested inside whatever resumed or deleted
 *	it, so nothing of the main line runs until it is done. It leaves
 *	the list when its last entry is popped.
 */
void
AdoptOrphan(PackageState *statePtr, ObjectContext *ctxPtr)
{
    MakeRoom(statePtr->orphans, statePtr->orphanCount, statePtr->orphanCapacity, 4);
    statePtr->orphans[statePtr->orphanCount++] = ctxPtr;
    ctxPtr->orphan = true;
    ctxPtr->refs++;                     /* the list's */
}

void
ForgetOrphan(PackageState *statePtr, ObjectContext *ctxPtr)
{
    for (std::size_t i = statePtr->orphanCount; i-- > 0;) {
        if (statePtr->orphans[i] == ctxPtr) {
            std::memmove(statePtr->orphans + i, statePtr->orphans + i + 1,
                         (statePtr->orphanCount - i - 1) * sizeof(ObjectContext *));
            statePtr->orphanCount--;
            ctxPtr->orphan = false;
            Release(ctxPtr);
            return;
        }
    }
}

void
CoroutineTraced(ClientData clientData, Tcl_Interp *interp, const char *,
                const char *, int flags) noexcept
{
    auto *ctxPtr = static_cast<ObjectContext *>(clientData);
    if (flags & TCL_TRACE_DELETE) {
        if (ctxPtr->depth > 0 && !Tcl_InterpDeleted(interp)) {
            AdoptOrphan(ctxPtr->state, ctxPtr);
        }
        DropContext(ctxPtr->state, ctxPtr);
        return;
    }
    /* Renamed: the name it was last seen by is no longer its name. */
    if (ctxPtr->name != nullptr) {
        Tcl_DecrRefCount(ctxPtr->name);
        ctxPtr->name = nullptr;
    }
}

/*
 * FiledContext --
 *	The context filed under a key of a context table, made and filed
 *	(with the table's reference) when asked for and missing.
 */
ObjectContext *
FiledContext(PackageState *statePtr, Tcl_HashTable *tablePtr, const char *key,
             bool create, bool *madePtr)
{
    *madePtr = false;
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(tablePtr, key);
    if (hPtr != nullptr) {
        return static_cast<ObjectContext *>(Tcl_GetHashValue(hPtr));
    }
    if (!create) {
        return nullptr;
    }
    auto *ctxPtr = NewRecord<ObjectContext>();
    ctxPtr->state = statePtr;
    ctxPtr->refs = 1;                   /* the table's */
    int isNew = 0;
    Tcl_SetHashValue(Tcl_CreateHashEntry(tablePtr, key, &isNew), ctxPtr);
    *madePtr = true;
    return ctxPtr;
}

/*
 * UnreachableContext --
 *	The context of a running coroutine that no name reaches: code in a
 *	namespace deleted while one of its frames runs made it, so Tcl put
 *	its command where no lookup finds it. Without its token there is no
 *	trace to tell when it goes, so such a context is kept by the full
 *	name that "info coroutine" gives, and only while members run in it
 *	(PopEntry drops it when its last entry goes).
 */
ObjectContext *
UnreachableContext(PackageState *statePtr, Tcl_Obj *name, bool create)
{
    bool made = false;
    ObjectContext *ctxPtr = FiledContext(statePtr, &statePtr->unreachable,
                                         Tcl_GetString(name), create, &made);
    if (made) {
        ctxPtr->transient = true;
        ctxPtr->name = name;
        Tcl_IncrRefCount(name);
    }
    return ctxPtr;
}

void
DropTransient(PackageState *statePtr, ObjectContext *ctxPtr)
{
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&statePtr->unreachable,
                                            Tcl_GetString(ctxPtr->name));
    if (hPtr != nullptr && Tcl_GetHashValue(hPtr) == ctxPtr) {
        Tcl_DeleteHashEntry(hPtr);
    }
    if (statePtr->lastContext == ctxPtr) {
        statePtr->lastContext = nullptr;
    }
    ctxPtr->transient = false;
    Release(ctxPtr);
}

/*
 * FindCoroutineContext --
 *	The context of the coroutine whose full name is given, made when
 *	asked for and missing.
 */
ObjectContext *
FindCoroutineContext(PackageState *statePtr, Tcl_Obj *name, bool create)
{
    ObjectContext *last = statePtr->lastContext;
    if (last != nullptr && last->name != nullptr) {
        Tcl_Size length = 0;
        const char *text = Tcl_GetStringFromObj(name, &length);
        if (SameString(last->name, text, length)) {
            return last;
        }
    }
    Tcl_Interp *interp = statePtr->interp;
    Tcl_Command token = Tcl_GetCommandFromObj(interp, name);
    if (token == nullptr) {
        return UnreachableContext(statePtr, name, create);
    }
    bool made = false;
    ObjectContext *ctxPtr = FiledContext(statePtr, &statePtr->contexts,
                                         reinterpret_cast<const char *>(token), create, &made);
    if (ctxPtr == nullptr) {
        return nullptr;
    }
    if (made) {
        ctxPtr->coroutine = token;
        Tcl_TraceCommand(interp, Tcl_GetString(name),
                         TCL_TRACE_RENAME | TCL_TRACE_DELETE, CoroutineTraced, ctxPtr);
    }
    if (ctxPtr->name != name) {
        Tcl_IncrRefCount(name);
        if (ctxPtr->name != nullptr) {
            Tcl_DecrRefCount(ctxPtr->name);
        }
        ctxPtr->name = name;
    }
    statePtr->lastContext = ctxPtr;
    return ctxPtr;
}

/*
 * PushEntry, PopEntry --
 *	An entry holds its object's record and its context. `depth` counts
 *	the entries: each push saves the previous top, the main line's
 *	first push an empty one.
 */
void
PushEntry(ObjectContext *ctxPtr, ObjectRecord *objPtr)
{
    MakeRoom(ctxPtr->stack, ctxPtr->depth, ctxPtr->capacity, 8);
    ctxPtr->stack[ctxPtr->depth++] = ctxPtr->current;
    ctxPtr->current = objPtr;
    if (objPtr != nullptr) {
        objPtr->refs++;
    }
    ctxPtr->refs++;
}

void
PopEntry(ObjectContext *ctxPtr)
{
    assert(ctxPtr->depth > 0 && "a context's entries nest");
    ObjectRecord *objPtr = ctxPtr->current;
    ctxPtr->current = ctxPtr->stack[--ctxPtr->depth];
    if (ctxPtr->orphan && ctxPtr->depth == 0) {
        ForgetOrphan(ctxPtr->state, ctxPtr);
    }
    if (ctxPtr->transient && ctxPtr->depth == 0) {
        DropTransient(ctxPtr->state, ctxPtr);
    }
    if (objPtr != nullptr) {
        Release(objPtr);
    }
    Release(ctxPtr);
}

/* The context of code that runs where Tcl names no coroutine. */
ObjectContext *
UnnamedContext(PackageState *statePtr)
{
    return statePtr->orphanCount > 0 ? statePtr->orphans[statePtr->orphanCount - 1]
                                     : &statePtr->mainContext;
}

/*
 * WaitCmd --
 *	The wrapper of vwait, update and tkwait: runs the command that stood
 *	at that name before the package was loaded, with an empty entry on
 *	top of the running context, so that event handlers that fire during
 *	the wait do not run as the waiting member's object.
 */
int
WaitCmd(PackageState *statePtr, const KnownCommand &prior, Tcl_Interp *interp,
        int objc, Tcl_Obj *const objv[])
{
    ObjectContext *ctxPtr = nullptr;
    if (MembersMayRun(statePtr)) {
        ctxPtr = RunningContext(statePtr, false);
        if (ctxPtr != nullptr && ctxPtr->current == nullptr) {
            ctxPtr = nullptr;
        }
    }
    if (ctxPtr != nullptr) {
        PushEntry(ctxPtr, nullptr);
    }
    int code = CallKnown(interp, prior, objc, objv);
    if (ctxPtr != nullptr) {
        PopEntry(ctxPtr);
    }
    return code;
}

QUORVEL_COMMAND(VwaitCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    return WaitCmd(statePtr, statePtr->priorVwait, interp, objc, objv);
}

QUORVEL_COMMAND(UpdateCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    return WaitCmd(statePtr, statePtr->priorUpdate, interp, objc, objv);
}

QUORVEL_COMMAND(TkwaitCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    return WaitCmd(statePtr, statePtr->priorTkwait, interp, objc, objv);
}

} // namespace

/*
 * EnterMember, LeaveMember --
 *	A member body of the object starts in the running context; it ends
 *	in the context it started in. The entry holds the object's record
 *	for as long as the body runs.
 */
ObjectContext *
EnterMember(PackageState *statePtr, ObjectRecord *objPtr)
{
    ObjectContext *ctxPtr = RunningContext(statePtr, true);
    PushEntry(ctxPtr, objPtr);
    return ctxPtr;
}

/*
 * RunningContext --
 *	The context of the code that is running: the main line's (or the
 *	innermost orphan's), or that of the running coroutine. The
 *	interpreter result is left as it was: outside coroutines "info
 *	coroutine" does not touch it, and inside one its answer is replaced
 *	by the result from before.
 * Results:	The running context (made when asked for and missing);
 *	nullptr for a coroutine that has none yet and create is false.
 */
ObjectContext *
RunningContext(PackageState *statePtr, bool create)
{
    /* What AskTcl does, written out: this runs on every member entry and
     * every command that asks for the current object. */
    Tcl_Interp *interp = statePtr->interp;
    ObjRef before(Tcl_GetObjResult(interp));
    Tcl_Obj *word[1] = {statePtr->infoCoroutine.word};
    int code = CallKnown(interp, statePtr->infoCoroutine, 1, word);
    Tcl_Obj *name = Tcl_GetObjResult(interp);
    if (name == before.get()) {
        return UnnamedContext(statePtr);
    }
    ObjRef hold(name);
    Tcl_SetObjResult(interp, before.get());
    if (code != TCL_OK || Tcl_GetCharLength(name) == 0) {
        return UnnamedContext(statePtr);
    }
    ObjectContext *ctxPtr = FindCoroutineContext(statePtr, name, create);
    if (ctxPtr == nullptr && create) {
        ctxPtr = UnnamedContext(statePtr);
    }
    return ctxPtr;
}

void
LeaveMember(ObjectContext *ctxPtr)
{
    PopEntry(ctxPtr);
}

/*
 * MovePrior --
 *	Renames the global command `name` to the package's private name for
 *	it, unless an earlier load did so already, and keeps the private
 *	command's token.
 * Results:	Whether the private command exists now.
 */
bool
MovePrior(Tcl_Interp *interp, const char *name, const std::string &privateName,
          KnownCommand *knownPtr)
{
    if (Tcl_FindCommand(interp, privateName.c_str(), nullptr, TCL_GLOBAL_ONLY) == nullptr) {
        if (Tcl_FindCommand(interp, name, nullptr, TCL_GLOBAL_ONLY) == nullptr) {
            return false;
        }
        Tcl_Obj *words[3] = {Tcl_NewStringObj("::rename", -1),
                             Tcl_NewStringObj(name, -1),
                             Tcl_NewStringObj(privateName.c_str(), -1)};
        for (Tcl_Obj *o : words) {
            Tcl_IncrRefCount(o);
        }
        int code = Tcl_EvalObjv(interp, 3, words, TCL_EVAL_GLOBAL);
        for (Tcl_Obj *o : words) {
            Tcl_DecrRefCount(o);
        }
        if (code != TCL_OK) {
            return false;
        }
    }
    if (knownPtr != nullptr) {
        FindKnown(interp, privateName.c_str(), nullptr, knownPtr);
        return knownPtr->token != nullptr;
    }
    return true;
}

/*
 * MakePriorNamespace --
 *	The namespace that keeps the commands the package replaced.
 * Results:	Whether it exists now.
 */
bool
MakePriorNamespace(Tcl_Interp *interp)
{
    return Tcl_FindNamespace(interp, QUORVEL_PRIOR_NAMESPACE, nullptr, TCL_GLOBAL_ONLY) != nullptr
        || Tcl_CreateNamespace(interp, QUORVEL_PRIOR_NAMESPACE, nullptr, nullptr) != nullptr;
}

/*
 * InitContexts --
 *	Sets up the main line's context and finds "info coroutine", which
 *	tells the running coroutine.
 */
void
InitContexts(Tcl_Interp *interp, PackageState *statePtr)
{
    statePtr->mainContext.state = statePtr;
    statePtr->mainContext.refs = 1;     /* part of the state, never freed */
    Tcl_InitHashTable(&statePtr->contexts, TCL_ONE_WORD_KEYS);
    Tcl_InitHashTable(&statePtr->unreachable, TCL_STRING_KEYS);
    FindKnown(interp, "::tcl::info::coroutine", "coroutine", &statePtr->infoCoroutine);
    FindKnown(interp, "::tcl::namespace::exists", "exists", &statePtr->namespaceExists);
    FindKnown(interp, "::apply", nullptr, &statePtr->apply);
}

/*
 * WrapWaits --
 *	Puts the wrappers in place of vwait, update and tkwait (those that
 *	exist), keeping the commands that stood there under private names.
 */
void
WrapWaits(Tcl_Interp *interp, PackageState *statePtr)
{
    if (!MakePriorNamespace(interp)) {
        return;
    }
    struct Wrap {
        const char *name;
        KnownCommand *prior;
        Tcl_ObjCmdProc *proc;
    } wraps[] = {
        {"vwait", &statePtr->priorVwait, VwaitCmd},
        {"update", &statePtr->priorUpdate, UpdateCmd},
        {"tkwait", &statePtr->priorTkwait, TkwaitCmd},
    };
    for (const Wrap &w : wraps) {
        std::string global = std::string("::") + w.name;
        std::string privateName = std::string(QUORVEL_PRIOR_NAMESPACE "::") + w.name;
        if (MovePrior(interp, global.c_str(), privateName, w.prior)) {
            Tcl_CreateObjCommand(interp, global.c_str(), w.proc, statePtr, nullptr);
        }
    }
}

/*
 * ReleaseContexts --
 *	At interpreter deletion: removes the package's traces and frees the
 *	coroutine contexts that are left.
 */
void
ReleaseContexts(PackageState *statePtr)
{
    Tcl_Interp *interp = statePtr->interp;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->contexts, &search);
         hPtr != nullptr; hPtr = Tcl_FirstHashEntry(&statePtr->contexts, &search)) {
        auto *ctxPtr = static_cast<ObjectContext *>(Tcl_GetHashValue(hPtr));
        UntraceToken(interp, ctxPtr->coroutine, TCL_TRACE_RENAME | TCL_TRACE_DELETE,
                     CoroutineTraced, ctxPtr);
        DropContext(statePtr, ctxPtr);
    }
    Tcl_DeleteHashTable(&statePtr->contexts);
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->unreachable, &search);
         hPtr != nullptr; hPtr = Tcl_FirstHashEntry(&statePtr->unreachable, &search)) {
        DropTransient(statePtr, static_cast<ObjectContext *>(Tcl_GetHashValue(hPtr)));
    }
    Tcl_DeleteHashTable(&statePtr->unreachable);
    while (statePtr->orphanCount > 0) {
        ForgetOrphan(statePtr, statePtr->orphans[statePtr->orphanCount - 1]);
    }
    if (statePtr->orphans != nullptr) {
        FreeRecordMemory(statePtr->orphans);
        statePtr->orphans = nullptr;
    }
    KnownCommand *known[] = {&statePtr->infoCoroutine, &statePtr->namespaceExists,
                             &statePtr->apply,
                             &statePtr->priorVwait,
                             &statePtr->priorUpdate, &statePtr->priorTkwait};
    for (KnownCommand *k : known) {
        ForgetKnown(interp, k);
    }
    if (statePtr->mainContext.stack != nullptr) {
        FreeRecordMemory(statePtr->mainContext.stack);
        statePtr->mainContext.stack = nullptr;
    }
}

} // namespace quorvel
