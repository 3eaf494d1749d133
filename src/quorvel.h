/*
 * quorvel.h --
 *
 *	Shared declarations of the Quorvel package: the per-interpreter
 *	state, the class and member records, the small C++ helpers that keep
 *	reference counts and interpreter state honest, the compatibility shims for
 *	Tcl 8.6 and Tcl 9, and the functions that cross source-file borders.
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
#include <new>
#include <string>
#include <utility>

#include "tclcompat.h"

#define QUORVEL_PACKAGE_NAME "Quorvel"
#define QUORVEL_VERSION "1.0"

#ifndef DLLEXPORT
#   define DLLEXPORT __attribute__((visibility("default")))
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
    ClassRecord *owner = nullptr; /* the class that defined the member */

    /*
     * Formals parsed at definition; nullptr when some formal is not a
     * valid list (then binding re-reads the formal list and reports the
     * interpreter's list error at call time).
     */
    Formal *formals = nullptr;
    Tcl_Size formalCount = 0;

    /* Dispatch bookkeeping: which object the shared body was last run
     * for (its bytecode follows that object's procedure), and the body
     * copies made for other objects. */
    Tcl_Obj *sharedUser = nullptr; /* reference held */
    BodyCopy *copies = nullptr;    /* list through BodyCopy::memberNext */

    /*
     * Dispatch holds the record while it binds arguments (a variable
     * trace may remove the member meanwhile); FreeMember then only marks
     * it dead and the last holder releases it.
     */
    int holds = 0;
    bool dead = false;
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
};

/*
 * A body copy: a private duplicate of a member body kept for one object,
 * so that its bytecode stays compiled against that object's procedure.
 * Entries are bounded by a per-interpreter byte budget and dropped least
 * recently used first.
 */
struct BodyCopy {
    MemberRecord *member = nullptr;
    Tcl_Obj *objectName = nullptr;  /* reference held */
    Tcl_Obj *copy = nullptr;        /* reference held; nullptr until made */
    unsigned calls = 0;             /* calls counted before a copy exists */
    std::size_t bytes = 0;          /* what the entry charges the budget */
    BodyCopy *memberNext = nullptr; /* same member */
    BodyCopy **memberPrevPtr = nullptr;
    BodyCopy *objectNext = nullptr; /* same object */
    BodyCopy **objectPrevPtr = nullptr;
    BodyCopy *lruNext = nullptr;    /* most recent first */
    BodyCopy *lruPrev = nullptr;
    Tcl_HashEntry *objectEntry = nullptr; /* bodyCopies entry of the object */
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
    Tcl_Obj *current = nullptr;   /* the top entry's object, or nullptr;
                                   * borrowed: the activation holds it */
    Tcl_Obj **stack = nullptr;    /* the entries below the top, oldest first */
    std::size_t depth = 0;
    std::size_t capacity = 0;
    Tcl_Command coroutine = nullptr; /* nullptr for the main line */
    Tcl_Obj *name = nullptr;      /* coroutine's full name as last seen */
    int refs = 0;                 /* the context table and activations */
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
 * An object: the class that created it and its procedure, kept by
 * identity, so that destruction calls and deletes this command wherever
 * it lives now, never another command of the object's name. A trace
 * clears the token when the command goes.
 */
struct ObjectProc {
    ClassRecord *classPtr = nullptr;
    Tcl_Command token = nullptr;
    int holds = 1;                  /* the table's, and running calls' */
    bool destroying = false;        /* its destruction has begun */
};

struct PackageState {
    Tcl_Interp *interp = nullptr;
    Tcl_HashTable classes;          /* name -> ClassRecord * (owned) */
    Tcl_HashTable objects;          /* name -> ObjectProc * (owned) */

    /* Body copies: object name -> first BodyCopy of that object. */
    Tcl_HashTable bodyCopies;
    BodyCopy *lruHead = nullptr;
    BodyCopy *lruTail = nullptr;
    std::size_t copyBytes = 0;

    /* Current-object contexts (context.cpp). */
    ObjectContext mainContext;
    Tcl_HashTable contexts;         /* coroutine token -> ObjectContext * */
    ObjectContext *lastContext = nullptr; /* last coroutine context found */
    KnownCommand infoCoroutine;     /* ::tcl::info::coroutine */
    KnownCommand infoLevel;         /* ::tcl::info::level */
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
    Tcl_Obj *procWord = nullptr, *formalsWord = nullptr, *execWord = nullptr;
    Tcl_Obj *plusWord = nullptr, *minusWord = nullptr;
};

/* The private namespace of the commands that the package replaced. */
#define QUORVEL_PRIOR_NAMESPACE "::quorvel::core"
#define QUORVEL_PRIOR_THROW QUORVEL_PRIOR_NAMESPACE "::throw"

/* context.cpp */
ObjectContext *RunningContext(PackageState *statePtr, bool create);
ObjectContext *EnterMember(PackageState *statePtr, Tcl_Obj *objectName);
void LeaveMember(ObjectContext *ctxPtr);
bool InMemberFrame(PackageState *statePtr, Tcl_Obj *current);
void InitContexts(Tcl_Interp *interp, PackageState *statePtr);
void ReleaseContexts(PackageState *statePtr);

/*
 * CurrentObject --
 *	The name of the object whose member body is running in the running
 *	context, or nullptr. Every command that acts on "the current object"
 *	asks here. With no member running anywhere it answers at once.
 */
inline Tcl_Obj *
CurrentObject(PackageState *statePtr)
{
    if (statePtr->mainContext.current == nullptr && statePtr->contexts.numEntries == 0) {
        return nullptr;
    }
    ObjectContext *ctxPtr = RunningContext(statePtr, false);
    return ctxPtr != nullptr ? ctxPtr->current : nullptr;
}

/*
 * ---------------------------------------------------------------------
 * Helpers shared by every subsystem (package.cpp).
 * ---------------------------------------------------------------------
 */

int ReportError(Tcl_Interp *interp, const char *format, ...);
int FindValue(Tcl_Interp *interp, Tcl_HashTable *table, const char *key,
              void **valuePtr, const char *kind);
int FindEntry(Tcl_Interp *interp, Tcl_HashTable *table, const char *key,
              Tcl_HashEntry **entryPtr, const char *kind);

/* The class of an entry of the object table. */
inline ClassRecord *
ObjectClassOf(Tcl_HashEntry *hPtr)
{
    return static_cast<ObjectProc *>(Tcl_GetHashValue(hPtr))->classPtr;
}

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

/* The class of the object of that name, or "Object '%s' does not exist". */
inline int
FindObjectClass(Tcl_Interp *interp, PackageState *statePtr, const char *name,
                ClassRecord **classPtrPtr)
{
    ObjectProc *procPtr = nullptr;
    int code = FindRecord(interp, &statePtr->objects, name, &procPtr, "Object");
    if (code == TCL_OK) {
        *classPtrPtr = procPtr->classPtr;
    }
    return code;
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
int ParseIndex(Tcl_Interp *interp, Tcl_Obj *indexObj, Tcl_Size length,
               int *indexPtr);
int ParseListIndex(Tcl_Interp *interp, Tcl_Obj *indexObj, Tcl_Size length,
                   Tcl_Size *indexPtr);

void UntraceToken(Tcl_Interp *interp, Tcl_Command token, int flags,
                  Tcl_CommandTraceProc *proc, ClientData clientData);
void FreeMember(MemberRecord *memberPtr);
void ReleaseMemberHold(MemberRecord *memberPtr);
void FreeClass(ClassRecord *classPtr);
void DeletePackageState(ClientData clientData, Tcl_Interp *interp);

/* Class model (classes.cpp). */
int CheckClassUnused(Tcl_Interp *interp, ClassRecord *classPtr);
int DefineMember(Tcl_Interp *interp, ClassRecord *classPtr,
                 Tcl_Obj *memberName, Tcl_Obj *argList, Tcl_Obj *body);
void RebuildMemberNames(ClassRecord *classPtr);
const char *const *MemberKeysInTableOrder(ClassRecord *classPtr);
void InvalidateMemberNames(ClassRecord *classPtr);

/* Body copies (bodycache.cpp). */
Tcl_Obj *ChooseBody(PackageState *statePtr, MemberRecord *memberPtr,
                    Tcl_Obj *objectName);
void ForgetMemberCopies(PackageState *statePtr, MemberRecord *memberPtr);
void ForgetObjectCopies(PackageState *statePtr, const char *objectName);
void ReleaseAllCopies(PackageState *statePtr);

/* Variables (variables.cpp). */
int GetPrivateVariable(Tcl_Interp *interp, Tcl_Obj *objectName,
                       Tcl_Obj *varName, Tcl_Obj **valuePtr, bool create);
int CompareInts(const int *a, const int *b);

/*
 * ---------------------------------------------------------------------
 * Command procedures. The 28 package commands take the PackageState as
 * client data; the two per-class commands take their ClassRecord.
 * ---------------------------------------------------------------------
 */

#define QUORVEL_CMD(name) \
    int name(ClientData clientData, Tcl_Interp *interp, int objc, \
             Tcl_Obj *const objv[])

QUORVEL_CMD(QuorvelExecCmd);
QUORVEL_CMD(QuorvelExecNRCmd);
QUORVEL_CMD(ThisCmd);
QUORVEL_CMD(CinfoCmd);
QUORVEL_CMD(ThrowCmd);
QUORVEL_CMD(ClassCmd);
QUORVEL_CMD(DeleteClassCmd);
QUORVEL_CMD(MemberCmd);
QUORVEL_CMD(DeleteMemberCmd);
QUORVEL_CMD(MyCmd);
QUORVEL_CMD(UnmyCmd);
QUORVEL_CMD(MineCmd);
QUORVEL_CMD(IsmineCmd);
QUORVEL_CMD(OurCmd);
QUORVEL_CMD(UnourCmd);
QUORVEL_CMD(OursCmd);
QUORVEL_CMD(IsoursCmd);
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

/* Per-class commands and object records (objects.cpp). */
void ReleaseObjectProcs(PackageState *statePtr);
QUORVEL_CMD(CreateObjectCmd);
QUORVEL_CMD(DestroyObjectCmd);
void ClassCommandDeleted(ClientData clientData);

#endif /* QUORVEL_H */
