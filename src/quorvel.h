/*
 * quorvel.h --
 *
 *	Shared declarations of the Quorvel package, read top to bottom: record
 *	memory and the small C++ helpers that keep reference counts and
 *	interpreter state honest; the records and their life rules; the
 *	border with Tcl; errors; names; Tcl's commands that the package calls;
 *	the current object; what dispatch needs of objects, classes and body
 *	copies; object and class variables; setting up and releasing the
 *	state; the command procedures. Only what two files use is here.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#ifndef QUORVEL_H
#define QUORVEL_H

#include <tcl.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "tclcompat.h"

/* Everything of the package but its two entry points. */
namespace quorvel {

#define QUORVEL_PACKAGE_NAME "Quorvel"
/* QUORVEL_VERSION comes from the build: CMake's project version. */
#ifndef QUORVEL_VERSION
#   error "QUORVEL_VERSION is not defined: build with CMake, which passes the project's version"
#endif

/*
 * ---------------------------------------------------------------------
 * Record memory. Every record of the package is allocated through this
 * pair. Normally it is Tcl's allocator; a sanitizer build defines
 * QUORVEL_SYSTEM_MALLOC so that each record is a separate malloc block
 * that AddressSanitizer can watch (Tcl pools its small blocks).
 * ---------------------------------------------------------------------
 */

inline void *
AllocRecordMemory(std::size_t size)
{
#ifdef QUORVEL_SYSTEM_MALLOC
    void *p = std::malloc(size ? size : 1);
    if (p == nullptr) {
        Tcl_Panic("quorvel: out of memory");
    }
    return p;
#else
    return QuorvelTclAlloc(size);
#endif
}

inline void
FreeRecordMemory(void *p)
{
#ifdef QUORVEL_SYSTEM_MALLOC
    std::free(p);
#else
    QuorvelTclFree(p);
#endif
}

template <typename T, typename... A>
T *
NewRecord(A &&...args)
{
    return new (AllocRecordMemory(sizeof(T))) T(std::forward<A>(args)...);
}

template <typename T>
void
FreeRecord(T *p)
{
    if (p != nullptr) {
        p->~T();
        FreeRecordMemory(p);
    }
}

/*
 * ---------------------------------------------------------------------
 * Small RAII helpers.
 * ---------------------------------------------------------------------
 */

/* ObjRef -- owns one reference to a Tcl value. */
class ObjRef {
public:
    ObjRef() = default;
    explicit ObjRef(Tcl_Obj *o) : p_(o) { if (p_) Tcl_IncrRefCount(p_); }
    ObjRef(const ObjRef &o) : ObjRef(o.p_) {}
    ObjRef(ObjRef &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ObjRef &operator=(ObjRef o) noexcept { std::swap(p_, o.p_); return *this; }
    ~ObjRef() { if (p_) Tcl_DecrRefCount(p_); }
    Tcl_Obj *get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
private:
    Tcl_Obj *p_ = nullptr;
};

/* InterpStateGuard -- saves the interpreter's result state, restores it. */
class InterpStateGuard {
public:
    explicit InterpStateGuard(Tcl_Interp *interp, int code = TCL_OK)
        : interp_(interp), state_(Tcl_SaveInterpState(interp, code)) {}
    ~InterpStateGuard() { Tcl_RestoreInterpState(interp_, state_); }
    InterpStateGuard(const InterpStateGuard &) = delete;
    InterpStateGuard &operator=(const InterpStateGuard &) = delete;
private:
    Tcl_Interp *interp_;
    Tcl_InterpState state_;
};

/*
 * ---------------------------------------------------------------------
 * Records.
 * ---------------------------------------------------------------------
 */

struct PackageState;
struct ClassRecord;
struct BodyCopy;
struct ObjectRecord;

/* One formal argument, parsed once when the member is defined. */
struct Formal {
    Tcl_Obj *name;          /* variable name; reference held */
    Tcl_Obj *defaultValue;  /* default, or nullptr; reference held */
};

struct MemberRecord {
    Tcl_Obj *fullName = nullptr;  /* "Class:member"; reference held */
    Tcl_Obj *args = nullptr;      /* formal list as given; reference held */
    Tcl_Obj *body = nullptr;      /* body script; reference held */
    bool takesRest = false;       /* last formal is exactly "args" */
    bool runsDirectly = false;    /* a constructor or destructor body that
                                   * is parsed, not compiled (classes.cpp) */
    ClassRecord *owner = nullptr; /* the class that defined the member */

    /* The formals, parsed and checked as proc checks them when the member
     * is defined; nullptr when there are none. */
    Formal *formals = nullptr;
    Tcl_Size formalCount = 0;

    /* Dispatch bookkeeping: the object that runs the member's own body
     * (its bytecode follows that object's procedure), and the entries of
     * the body cache, that object's among them. */
    const ObjectRecord *sharedUser = nullptr; /* compared, never followed;
                                   * cleared with its entry */
    BodyCopy *copies = nullptr;    /* list through BodyCopy::memberNext */

    /*
     * References: the owning class's (dropped by FreeMember, which also
     * clears `owner`) and dispatch's while it binds arguments, when a
     * variable trace may remove the member. The last one frees it.
     */
    int refs = 1;
};

struct ClassRecord {
    Tcl_Obj *name = nullptr;       /* reference held */
    Tcl_HashTable superclasses;    /* name -> ClassRecord * */
    Tcl_HashTable members;         /* key -> MemberRecord * */
    const char **memberNames = nullptr; /* keys sorted, then in table
                                         * order; each null-terminated */
    bool memberNamesStale = true;  /* members changed since the last build */
    PackageState *state = nullptr;
    Tcl_Command createToken = nullptr;  /* the class's two commands; */
    Tcl_Command destroyToken = nullptr; /* cleared when Tcl deletes them */
    /* What keeps the class from being removed, counted so that checking
     * costs nothing however many other objects and classes there are. */
    Tcl_Size objectCount = 0;      /* live objects it created */
    Tcl_Size subclassCount = 0;    /* classes that name it as a superclass */
};

/*
 * A body copy: a private duplicate of a member body kept for one object,
 * so that its bytecode stays compiled against that object's procedure.
 * An entry without a copy stands for the object that runs the member's
 * own body (MemberRecord::sharedUser). Entries are bounded by a
 * per-interpreter byte budget and dropped least recently used first.
 */
struct BodyCopy {
    MemberRecord *member = nullptr;
    Tcl_Obj *copy = nullptr;        /* reference held; nullptr for the
                                     * member's own body */
    std::size_t bytes = 0;          /* what the entry charges the budget */
    BodyCopy *memberNext = nullptr; /* same member */
    BodyCopy **memberPrevPtr = nullptr;
    BodyCopy *objectNext = nullptr; /* same object */
    BodyCopy **objectPrevPtr = nullptr;
    BodyCopy *lruNext = nullptr;    /* most recent first */
    BodyCopy *lruPrev = nullptr;
};

/*
 * The current object. Each coroutine is an execution context with its own
 * current object, and so is the interpreter's main line: a member that
 * yields leaves its object behind in its coroutine, and code running
 * elsewhere meanwhile does not see it. A context records the object of
 * its innermost running member over a stack of the members it
 * interrupted: EnterMember pushes
 * when a member body starts, LeaveMember pops when it ends, in the same
 * context (a context's own members nest strictly). context.cpp finds
 * the context of the code that is running; see there.
 */
struct ObjectContext {
    PackageState *state = nullptr;
    ObjectRecord *current = nullptr; /* the top entry's object, or nullptr;
                                   * each entry holds its record */
    ObjectRecord **stack = nullptr; /* the entries below the top, oldest first */
    std::size_t depth = 0;
    std::size_t capacity = 0;
    Tcl_Command coroutine = nullptr; /* nullptr for the main line */
    Tcl_Obj *name = nullptr;      /* coroutine's full name as last seen */
    int refs = 0;                 /* the context table, the orphan list and
                                   * each entry; Release frees it at 0 */
    bool transient = false;       /* of a coroutine that no name reaches,
                                   * kept only while members run in it */
    bool orphan = false;          /* its coroutine command is gone while
                                   * members still run in it */
};

/*
 * A command of Tcl's (or whatever stood at its name when the package was
 * loaded) that the package calls directly. A trace clears the token and
 * the procedure when the command is deleted, so it is never called
 * through a stale pointer.
 */
struct KnownCommand {
    Tcl_Command token = nullptr;
    Tcl_Obj *word = nullptr;        /* the word it is called with; held */
    Tcl_ObjCmdProc *proc = nullptr; /* its procedure, while it lives */
    ClientData data = nullptr;
};

/*
 * An object. Its record is its identity: the context stacks, dispatch
 * and every command that acts on "the current object" hold the record,
 * never a name that happens to reach it, so nothing ever acts on another
 * object that took the same name later.
 *
 * Life of the record. `refs` counts its holders:
 *   - the object table's entry (one), dropped when the object is
 *     destroyed (TakeOutOfTable);
 *   - the rename and delete trace on the object's procedure (one),
 *     dropped when the delete trace has run to its end (an entry of it
 *     made again meanwhile does nothing), when it is removed, or when
 *     the procedure turns out to be freed behind the package
 *     (ForgetLostProcedure), so the record outlives every trace of the
 *     package on the procedure however the procedure goes;
 *   - each member body of the object that is running or suspended (its
 *     context entry), and each command in progress that may run scripts
 *     and needs the record afterwards (Hold).
 * The last holder frees it (Release). An object is alive while its
 * entry is in the table: once `entry` is nullptr the object is destroyed,
 * `classPtr` is no longer valid (the class may be gone) and every command
 * reports "Object '<name>' does not exist" for it.
 */
struct ObjectRecord {
    Tcl_Obj *name = nullptr;        /* the name it was created under: the
                                     * table key and its array's name; held */
    ClassRecord *classPtr = nullptr;
    Tcl_Command token = nullptr;    /* its procedure, nullptr once gone.
                                     * Tcl may free a command behind the
                                     * package (one that a delete trace made
                                     * under the name of a command being
                                     * replaced): the token is followed only
                                     * once the command at procName shows
                                     * this record's trace (ProcedureReach,
                                     * objects.cpp) */
    Tcl_Namespace *procNs = nullptr; /* the namespace the procedure is in,
                                     * kept with procName; compared, never
                                     * followed (a namespace of that name
                                     * made later is another one) */
    Tcl_Obj *procName = nullptr;    /* the procedure's full name, kept by
                                     * its rename trace; the last one once
                                     * it is deleted; held */
    BodyCopy *copies = nullptr;     /* its body copies (bodycache.cpp),
                                     * dropped when it is destroyed */
    Tcl_HashEntry *entry = nullptr; /* in PackageState::objects, or nullptr */
    int refs = 0;
    bool destroying = false;        /* its destruction has begun */
    bool inDeleteTrace = false;     /* the procedure's delete trace runs */
    bool moved = false;             /* a rename took the procedure into a
                                     * namespace where one of the package's
                                     * command names finds another command:
                                     * member calls check again and fail
                                     * (CheckMovedObject) */
};

inline bool
ObjectAlive(const ObjectRecord *objPtr)
{
    return objPtr->entry != nullptr;
}

void Release(ObjectRecord *objPtr);

/*
 * Hold --
 *	One reference to a counted record (ObjectRecord, MemberRecord) for
 *	the duration of a scope: `refs` goes up here, and Release, the
 *	record's own, lets the last holder free it.
 */
template <typename T>
class Hold {
public:
    Hold() = default;
    explicit Hold(T *p) : p_(p) { if (p_) p_->refs++; }
    ~Hold() { if (p_) Release(p_); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    /* Holds p from now on (an empty Hold only). */
    void Take(T *p) { p_ = p; if (p_) p_->refs++; }
    T *get() const { return p_; }
private:
    T *p_ = nullptr;
};

/* The client data of the commands that serve a pair: my and our, ... */
struct VariableScope {
    PackageState *state = nullptr;
    bool ofClass = false;          /* the class's array, not the object's */
    const char *kind = nullptr;    /* "object" or "class", for messages */
};

struct PackageState {
    Tcl_Interp *interp = nullptr;
    Tcl_HashTable classes;          /* name -> ClassRecord * (owned) */
    Tcl_HashTable objects;          /* name -> ObjectRecord * (a hold) */

    /* Body copies, most recently used first (each object lists its own). */
    BodyCopy *lruHead = nullptr;
    BodyCopy *lruTail = nullptr;
    std::size_t copyBytes = 0;

    /* Current-object contexts (context.cpp). */
    ObjectContext mainContext;
    Tcl_HashTable contexts;         /* coroutine token -> ObjectContext * */
    ObjectContext *lastContext = nullptr; /* last coroutine context found */
    /* Contexts of coroutines whose command was deleted while members
     * still run in them, innermost last (see context.cpp). */
    Tcl_HashTable unreachable;      /* full name -> transient context */
    ObjectContext **orphans = nullptr;
    std::size_t orphanCount = 0;
    std::size_t orphanCapacity = 0;
    KnownCommand infoCoroutine;     /* ::tcl::info::coroutine */
    KnownCommand infoLevel;         /* ::tcl::info::level */
    KnownCommand apply;             /* ::apply, for destructors that cannot
                                     * run through their procedure */
    KnownCommand namespaceExists;   /* ::tcl::namespace::exists, which
                                     * tells a namespace being deleted */
    KnownCommand priorVwait, priorUpdate, priorTkwait;

    /* Whether the command that stood at ::throw before the load was kept
     * under a private name, to be called for Tcl's form of throw; and
     * that command, with Tcl's own throw procedure when it is Tcl's. */
    bool havePriorThrow = false;
    KnownCommand priorThrow;
    Tcl_ObjCmdProc *tclThrowProc = nullptr;

    /* Words that every object creation and destruction passes to the
     * interpreter, made once ("::proc" keeps its command lookup, the
     * formal list its parsed form); references held. */
    Tcl_Obj *procWord = nullptr, *formalsWord = nullptr;
    Tcl_Obj *plusWord = nullptr, *minusWord = nullptr;
    Tcl_Obj *procCommand = nullptr; /* a spare list for the proc command of
                                     * creation, empty; reference held */

    /* Word arrays of creation and destruction calls, which the
     * interpreter runs after the command has returned: a few arrays of
     * spareWordSlots words are kept for the next calls (objects.cpp). */
    static constexpr int spareWordSlots = 8;
    Tcl_Obj **spareWords[4] = {};
    int spareCount = 0;

    /* Client data of my/unmy/mine/ismine and our/unour/ours/isours. */
    VariableScope objectScope, classScope;

    /*
     * The last member call that dispatch resolved, kept by the identity
     * of the two words it came with (held, so that no other value takes
     * their addresses), while `epoch` is dispatchEpoch. The epoch moves
     * on whenever a mapping may change: a class's member table changes
     * or an object is destroyed.
     */
    struct LastCall {
        ObjRef objectName;
        ObjRef memberName;
        ObjectRecord *objPtr = nullptr;
        MemberRecord *memberPtr = nullptr;
        bool viaUnknown = false;
        unsigned long epoch = 0;
    } lastCall;
    unsigned long dispatchEpoch = 1;
};

/* Whether a command or namespace name holds a "::" separator (names
 * are short: a plain loop beats a call of strstr). */
inline bool
HasQualifier(const char *name)
{
    for (const char *p = name; *p != '\0'; p++) {
        if (p[0] == ':' && p[1] == ':') {
            return true;
        }
    }
    return false;
}

/* Whether a value's string is one nonempty word that a list reads as
 * itself: no white space, braces, quotes or backslashes. */
inline bool
ReadsAsOneWord(const char *text, Tcl_Size length)
{
    if (length == 0) {
        return false;
    }
    for (Tcl_Size i = 0; i < length; i++) {
        switch (text[i]) {
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
        case '{': case '}': case '"': case '\\':
            return false;
        default:
            break;
        }
    }
    return true;
}

inline bool
ReadsAsOneWord(Tcl_Obj *objPtr)
{
    Tcl_Size length = 0;
    const char *text = Tcl_GetStringFromObj(objPtr, &length);
    return ReadsAsOneWord(text, length);
}

/* Whether a command's client data is the package's own (a package
 * command or a wait wrapper of this interpreter). */
inline bool
IsPackageData(PackageState *statePtr, ClientData data)
{
    return data == statePtr || data == &statePtr->objectScope
        || data == &statePtr->classScope;
}

/* The private namespace of the commands that the package replaced. */
#define QUORVEL_PRIOR_NAMESPACE "::quorvel::core"
#define QUORVEL_PRIOR_THROW QUORVEL_PRIOR_NAMESPACE "::throw"

/*
 * ---------------------------------------------------------------------
 * The border with Tcl. No C++ exception may cross Tcl's C frames. The
 * package throws none of its own; what the standard library may throw
 * (std::bad_alloc from a string or a vector when memory runs out) is
 * caught where Tcl calls in, and ends the process through Tcl_Panic
 * with the name of the entry point, as Tcl ends it when its own
 * allocator fails. Every command procedure is defined with
 * QUORVEL_COMMAND (below), every callback of the trampoline is added
 * through BorderCallback, and the traces and delete callbacks that may
 * throw run their work through AtBorder; the others are noexcept.
 * ---------------------------------------------------------------------
 */

[[noreturn]] void PanicAtBorder(const char *where, const char *what);

/* Runs f; an exception that leaves it ends the process. */
template <typename F>
auto
AtBorder(const char *where, F &&f) noexcept -> decltype(f())
{
    try {
        return f();
    } catch (const std::exception &e) {
        PanicAtBorder(where, e.what());
    } catch (...) {
        PanicAtBorder(where, "an exception of unknown type");
    }
}

/* For a command procedure: the command's name says where. */
[[noreturn]] void CommandAtBorder(int objc, Tcl_Obj *const objv[], const char *what);

/* A callback that the trampoline runs after a non-recursive call. */
template <Tcl_NRPostProc *Proc>
int
BorderCallback(ClientData data[], Tcl_Interp *interp, int result) noexcept
{
    return AtBorder("a callback", [&] { return Proc(data, interp, result); });
}

/*
 * NonRecursive --
 *	The procedure Tcl calls for a non-recursive command when a caller
 *	that is not itself non-recursive invokes it: it runs the command's
 *	non-recursive form on a trampoline of its own.
 */
template <Tcl_ObjCmdProc *NRProc>
int
NonRecursive(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return Tcl_NRCallObjProc(interp, NRProc, clientData, objc, objv);
}

/*
 * QUORVEL_CMD declares a command procedure; QUORVEL_COMMAND defines one,
 * with the body following it: the procedure that Tcl calls runs the body
 * (inlined, being its only caller) and stops an exception at the border.
 */
#define QUORVEL_CMD(name) \
    int name(ClientData clientData, Tcl_Interp *interp, int objc, \
             Tcl_Obj *const objv[]) noexcept

#define QUORVEL_COMMAND(name) \
    static int name##Body(ClientData clientData, Tcl_Interp *interp, int objc, \
                          Tcl_Obj *const objv[]); \
    QUORVEL_CMD(name) \
    { \
        try { \
            return name##Body(clientData, interp, objc, objv); \
        } catch (const std::exception &e) { \
            CommandAtBorder(objc, objv, e.what()); \
        } catch (...) { \
            CommandAtBorder(objc, objv, "an exception of unknown type"); \
        } \
    } \
    static int name##Body([[maybe_unused]] ClientData clientData, \
                          [[maybe_unused]] Tcl_Interp *interp, \
                          [[maybe_unused]] int objc, \
                          [[maybe_unused]] Tcl_Obj *const objv[])

/*
 * ---------------------------------------------------------------------
 * Errors (package.cpp).
 * ---------------------------------------------------------------------
 */

/*
 * Errors that scripts can trap. Each helper leaves a message and an error
 * code in Tcl's manner ("QUORVEL LOOKUP OBJECT name", ...) and returns
 * TCL_ERROR; doc/quorvel.n lists the codes. Argument-count errors keep
 * Tcl's own (Tcl_WrongNumArgs: TCL WRONGARGS).
 */
int Fail(Tcl_Interp *interp, Tcl_Obj *message, const char *word1,
         const char *word2 = nullptr, Tcl_Obj *last = nullptr,
         Tcl_Obj *afterLast = nullptr);
int NoSuch(Tcl_Interp *interp, const char *kind, Tcl_Obj *name);
int NoSuch(Tcl_Interp *interp, const char *kind, const char *name);
int AlreadyExists(Tcl_Interp *interp, const char *kind, Tcl_Obj *name);
int NotInObject(Tcl_Interp *interp);
int FindValue(Tcl_Interp *interp, Tcl_HashTable *table, const char *key,
              void **valuePtr, const char *kind);
int FindEntry(Tcl_Interp *interp, Tcl_HashTable *table, const char *key,
              Tcl_HashEntry **entryPtr, const char *kind);

/* Typed convenience over FindValue. */
template <typename T>
inline int
FindRecord(Tcl_Interp *interp, Tcl_HashTable *table, const char *key,
           T **recordPtr, const char *kind)
{
    void *value = nullptr;
    int code = FindValue(interp, table, key, &value, kind);
    if (code == TCL_OK) {
        *recordPtr = static_cast<T *>(value);
    }
    return code;
}

/*
 * ---------------------------------------------------------------------
 * Names: class keys, qualified names, the commands a name finds.
 * ---------------------------------------------------------------------
 */

/*
 * ClassKey --
 *	The key under which a class name is kept: "class ::Foo" defines the
 *	class Foo (its commands are global), so a leading "::" is read the
 *	same way wherever a class name is looked up.
 */
inline const char *
ClassKey(Tcl_Obj *name)
{
    const char *text = Tcl_GetString(name);
    return (text[0] == ':' && text[1] == ':') ? text + 2 : text;
}

/*
 * SameString --
 *	Whether a value's string equals a text of the given length, byte for
 *	byte.
 */
inline bool
SameString(Tcl_Obj *objPtr, const char *text, Tcl_Size length)
{
    Tcl_Size objLength = 0;
    const char *objText = Tcl_GetStringFromObj(objPtr, &objLength);
    return objLength == length
        && std::memcmp(objText, text, static_cast<std::size_t>(length)) == 0;
}

/*
 * SplitName splits "a:b:c" into parts. The parts are elements of a fresh
 * list that `holder` keeps alive for as long as the caller holds it.
 * expectedCount is ignored when expectedFormat is nullptr.
 */
int SplitName(Tcl_Interp *interp, Tcl_Obj *name, ObjRef &holder,
              Tcl_Size *countPtr, Tcl_Obj ***partsPtr,
              Tcl_Size expectedCount, const char *expectedFormat);
int FindMemberClass(Tcl_Interp *interp, PackageState *statePtr,
                    Tcl_Obj *name, ObjRef &holder, ClassRecord **classPtrPtr,
                    Tcl_Obj **memberNamePtr);
/* The namespace in which a command NAME made from here lands (objects.cpp). */
Tcl_Namespace *NamespaceOfCommand(Tcl_Interp *interp, const char *name);
/* Whether a command NAME made here would replace one of the package's
 * (objects.cpp); whether a namespace finds another command than the
 * global one under a package command's name (package.cpp). */
bool TakenByPackage(Tcl_Interp *interp, PackageState *statePtr, Tcl_Obj *name,
                    std::string *whichPtr);
bool ShadowedPackageCommand(Tcl_Interp *interp, PackageState *statePtr,
                            Tcl_Namespace *nsPtr, const char **commandPtr,
                            std::string *whichPtr);
void UntraceToken(Tcl_Interp *interp, Tcl_Command token, int flags,
                  Tcl_CommandTraceProc *proc, ClientData clientData);

/*
 * ---------------------------------------------------------------------
 * Commands of Tcl's that the package calls directly (context.cpp).
 * ---------------------------------------------------------------------
 */

void FindKnown(Tcl_Interp *interp, const char *name, const char *word,
               KnownCommand *knownPtr);
void ForgetKnown(Tcl_Interp *interp, KnownCommand *knownPtr);
int CallKnown(Tcl_Interp *interp, const KnownCommand &known, int objc,
              Tcl_Obj *const objv[]);
ObjRef AskTcl(Tcl_Interp *interp, const KnownCommand &known,
              Tcl_Obj *argument = nullptr);
bool MakePriorNamespace(Tcl_Interp *interp);
bool MovePrior(Tcl_Interp *interp, const char *name, const std::string &privateName,
               KnownCommand *knownPtr);

/*
 * ---------------------------------------------------------------------
 * The current object (context.cpp; throw.cpp asks for the member frame).
 * ---------------------------------------------------------------------
 */

ObjectContext *RunningContext(PackageState *statePtr, bool create);
ObjectContext *EnterMember(PackageState *statePtr, ObjectRecord *objPtr);
void LeaveMember(ObjectContext *ctxPtr);
bool InMemberFrame(PackageState *statePtr, ObjectRecord *current);

/*
 * MembersMayRun, CurrentObject --
 *	Whether any context holds an entry, so that a member may be running
 *	somewhere; and the record of the object whose member body is running
 *	in the running context, or nullptr (it may be destroyed: see
 *	LiveCurrentObject). With no entry anywhere the answer comes at once.
 *	The interpreter result stays as it was.
 */
inline bool
MembersMayRun(PackageState *statePtr)
{
    return statePtr->mainContext.current != nullptr || statePtr->contexts.numEntries != 0
        || statePtr->orphanCount != 0 || statePtr->unreachable.numEntries != 0;
}

inline ObjectRecord *
CurrentObject(PackageState *statePtr)
{
    if (!MembersMayRun(statePtr)) {
        return nullptr;
    }
    ObjectContext *ctxPtr = RunningContext(statePtr, false);
    return ctxPtr != nullptr ? ctxPtr->current : nullptr;
}

/*
 * LiveCurrentObject --
 *	The current object for a command that acts on it: "Not in an object"
 *	outside members, "Object '<name>' does not exist" once the running
 *	member's object has been destroyed.
 */
ObjectRecord *LiveCurrentObject(Tcl_Interp *interp, PackageState *statePtr);

/*
 * ---------------------------------------------------------------------
 * Objects (objects.cpp), classes and members (classes.cpp), body copies
 * (bodycache.cpp): what dispatch and introspection need of them.
 * ---------------------------------------------------------------------
 */

bool ObjectLost(Tcl_Interp *interp, ObjectRecord *objPtr);
ObjectRecord *LiveObjectNamed(Tcl_Interp *interp, PackageState *statePtr, const char *name);
int CheckMovedObject(Tcl_Interp *interp, PackageState *statePtr, ObjectRecord *objPtr);
void Release(MemberRecord *memberPtr);
void RebuildMemberNames(ClassRecord *classPtr);
const char *const *MemberKeysInTableOrder(ClassRecord *classPtr);
Tcl_Obj *ChooseBody(PackageState *statePtr, MemberRecord *memberPtr,
                    ObjectRecord *objPtr);
void ForgetMemberCopies(PackageState *statePtr, MemberRecord *memberPtr);
void ForgetObjectCopies(PackageState *statePtr, ObjectRecord *objPtr);

/*
 * ---------------------------------------------------------------------
 * Object and class variables (variables.cpp, lists.cpp).
 * ---------------------------------------------------------------------
 */

/* Every read and store of these variables resolves from the global level. */
constexpr int VAR_FLAGS = TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG;

/*
 * ObjectVars --
 *	The array a command works on: the running object's own, or its
 *	class's, with a hold on the object's record. Read, write and unset
 *	traces run scripts that may destroy the object meanwhile; every
 *	access asks Alive first, so that no read reaches and no store
 *	creates an array of the name once the object is gone (a newer
 *	object of the same name may own it by then).
 */
class ObjectVars {
public:
    ObjectVars() = default;
    ObjectVars(const ObjectVars &) = delete;
    ObjectVars &operator=(const ObjectVars &) = delete;

    /* The current object's array; its class's with ofClass. */
    int Find(Tcl_Interp *interp, PackageState *statePtr, bool ofClass) {
        ObjectRecord *objPtr = LiveCurrentObject(interp, statePtr);
        if (objPtr == nullptr) {
            return TCL_ERROR;
        }
        object_.Take(objPtr);
        /* The name is held: the class may be removed meanwhile. */
        array_ = ObjRef(ofClass ? objPtr->classPtr->name : objPtr->name);
        return TCL_OK;
    }
    Tcl_Obj *get() const { return array_.get(); }

    /* TCL_OK while the object lives; else its error. */
    int Alive(Tcl_Interp *interp) const {
        if (ObjectAlive(object_.get())) {
            return TCL_OK;
        }
        Tcl_ResetResult(interp);
        return NoSuch(interp, "Object", object_.get()->name);
    }
private:
    Hold<ObjectRecord> object_;
    ObjRef array_;
};

int GetObjectVariable(Tcl_Interp *interp, const ObjectVars &vars, Tcl_Obj *varName,
                      Tcl_Obj **valuePtr, bool create);
Tcl_Obj *ValueToChange(Tcl_Obj *valueObj, ObjRef &holder);
int StoreBack(Tcl_Interp *interp, const ObjectVars &vars, Tcl_Obj *varName,
              Tcl_Obj *valueObj);
int StoreAndReturn(Tcl_Interp *interp, const ObjectVars &vars, Tcl_Obj *varName,
                   Tcl_Obj *valueObj);

/*
 * ---------------------------------------------------------------------
 * Setting up and releasing the per-interpreter state: each part in its
 * own file, called from package.cpp.
 * ---------------------------------------------------------------------
 */

void InitContexts(Tcl_Interp *interp, PackageState *statePtr);
void WrapWaits(Tcl_Interp *interp, PackageState *statePtr);
void InitThrow(Tcl_Interp *interp, PackageState *statePtr);
void ReleaseAllCopies(PackageState *statePtr);
void ReleaseClassRecords(PackageState *statePtr);
void ReleaseObjectRecords(PackageState *statePtr);
void ReleaseContexts(PackageState *statePtr);
void ReleaseThrow(PackageState *statePtr);
void DeletePackageState(ClientData clientData, Tcl_Interp *interp);

/*
 * ---------------------------------------------------------------------
 * Command procedures. The 28 package commands take the PackageState as
 * client data; the two per-class commands take their ClassRecord.
 * ---------------------------------------------------------------------
 */

QUORVEL_CMD(QuorvelExecNRCmd);
QUORVEL_CMD(ThisCmd);
QUORVEL_CMD(CinfoCmd);
QUORVEL_CMD(ThrowCmd);
QUORVEL_CMD(ClassCmd);
QUORVEL_CMD(DeleteClassCmd);
QUORVEL_CMD(MemberCmd);
QUORVEL_CMD(DeleteMemberCmd);
QUORVEL_CMD(VarCmd);          /* my, our */
QUORVEL_CMD(UnsetVarCmd);     /* unmy, unour */
QUORVEL_CMD(VarNamesCmd);     /* mine, ours */
QUORVEL_CMD(VarExistsCmd);    /* ismine, isours */
QUORVEL_CMD(MyIncrCmd);
QUORVEL_CMD(MyIndexCmd);
QUORVEL_CMD(MyLengthCmd);
QUORVEL_CMD(MySearchCmd);
QUORVEL_CMD(MyConcatCmd);
QUORVEL_CMD(MyAppendCmd);
QUORVEL_CMD(MyRangeCmd);
QUORVEL_CMD(MyDeleteCmd);
QUORVEL_CMD(MyInsertCmd);
QUORVEL_CMD(MyReplaceCmd);
QUORVEL_CMD(MyAssignCmd);
QUORVEL_CMD(MyListCmd);
QUORVEL_CMD(CreateObjectNRCmd);   /* ClassName objectName ?arg ...? */
QUORVEL_CMD(DestroyObjectNRCmd);  /* ~ClassName objectName */
QUORVEL_CMD(ClassGoneCmd);        /* either, once its class is being removed */

} // namespace quorvel

#endif /* QUORVEL_H */
