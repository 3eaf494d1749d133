/*
 * objects.cpp --
 *
 *	Objects: the per-class creation and destruction commands, the
 *	dispatch command quorvelExec that every object procedure calls,
 *	this and throw, and the cache of member body copies that keeps
 *	member bytecode compiled when many objects call the same member.
 *
 *	Every object is its own Tcl procedure, and a member body runs in the
 *	frame of that procedure. Tcl compiles a script evaluated in a
 *	procedure frame against that procedure's local variables and throws
 *	the bytecode away when the same script value is next evaluated from
 *	another procedure. So an object that keeps calling a member gets a
 *	private copy of the body (after its first two calls), whose bytecode
 *	then stays valid. Copies are bounded by a per-interpreter budget and
 *	the least recently used go first.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

/* Memory that body copies (with their bytecode) may hold per interpreter. */
constexpr std::size_t copyBudget = 32u * 1024u * 1024u;

/* Calls an object makes through the shared body before it gets a copy. */
constexpr unsigned callsBeforeCopy = 2;

/*
 * What a compiled copy is charged: Tcl's bytecode with its per-command
 * line data is about twelve times the body text; the entry itself and the
 * hash entry come on top.
 */
std::size_t
CopyCharge(Tcl_Obj *body)
{
    Tcl_Size length = 0;
    Tcl_GetStringFromObj(body, &length);
    return 16u * static_cast<std::size_t>(length) + 256u;
}

constexpr std::size_t entryCharge = sizeof(BodyCopy) + 96u;

/* The copies of one object, the value of its bodyCopies entry. */
struct ObjectCopies {
    BodyCopy *head = nullptr;
};

void
LruUnlink(PackageState *statePtr, BodyCopy *copyPtr)
{
    if (copyPtr->lruPrev != nullptr) {
        copyPtr->lruPrev->lruNext = copyPtr->lruNext;
    } else {
        statePtr->lruHead = copyPtr->lruNext;
    }
    if (copyPtr->lruNext != nullptr) {
        copyPtr->lruNext->lruPrev = copyPtr->lruPrev;
    } else {
        statePtr->lruTail = copyPtr->lruPrev;
    }
    copyPtr->lruNext = copyPtr->lruPrev = nullptr;
}

void
LruPushFront(PackageState *statePtr, BodyCopy *copyPtr)
{
    copyPtr->lruPrev = nullptr;
    copyPtr->lruNext = statePtr->lruHead;
    if (statePtr->lruHead != nullptr) {
        statePtr->lruHead->lruPrev = copyPtr;
    }
    statePtr->lruHead = copyPtr;
    if (statePtr->lruTail == nullptr) {
        statePtr->lruTail = copyPtr;
    }
}

/*
 * RemoveCopy --
 *	Unlinks a body-copy entry from its member, its object and the LRU
 *	list, and releases it. A copy that is running stays alive: the
 *	evaluation holds its own reference.
 */
void
RemoveCopy(PackageState *statePtr, BodyCopy *copyPtr)
{
    *copyPtr->memberPrevPtr = copyPtr->memberNext;
    if (copyPtr->memberNext != nullptr) {
        copyPtr->memberNext->memberPrevPtr = copyPtr->memberPrevPtr;
    }
    *copyPtr->objectPrevPtr = copyPtr->objectNext;
    if (copyPtr->objectNext != nullptr) {
        copyPtr->objectNext->objectPrevPtr = copyPtr->objectPrevPtr;
    }
    auto *objectCopies =
        static_cast<ObjectCopies *>(Tcl_GetHashValue(copyPtr->objectEntry));
    if (objectCopies->head == nullptr) {
        Tcl_DeleteHashEntry(copyPtr->objectEntry);
        FreeRecord(objectCopies);
    }
    LruUnlink(statePtr, copyPtr);
    statePtr->copyBytes -= copyPtr->bytes;
    Tcl_DecrRefCount(copyPtr->objectName);
    if (copyPtr->copy != nullptr) {
        Tcl_DecrRefCount(copyPtr->copy);
    }
    FreeRecord(copyPtr);
}

/*
 * TrimCopies --
 *	Drops least recently used entries until the budget holds, sparing
 *	the entry that is about to be used.
 */
void
TrimCopies(PackageState *statePtr, BodyCopy *keep)
{
    while (statePtr->copyBytes > copyBudget && statePtr->lruTail != nullptr
           && statePtr->lruTail != keep) {
        RemoveCopy(statePtr, statePtr->lruTail);
    }
}

/*
 * ChooseBody --
 *	Picks the body value to evaluate for this object: the member's own
 *	body for the object that last compiled it, otherwise the object's
 *	copy once it has called the member often enough.
 * Results:	A body value (borrowed).
 * Side effects: May create, copy or evict cache entries.
 */
Tcl_Obj *
ChooseBody(PackageState *statePtr, MemberRecord *memberPtr, Tcl_Obj *objectName)
{
    Tcl_Obj *user = memberPtr->sharedUser;
    if (user == nullptr) {
        memberPtr->sharedUser = objectName;
        Tcl_IncrRefCount(objectName);
        return memberPtr->body;
    }
    Tcl_Size nameLength = 0;
    const char *nameText = Tcl_GetStringFromObj(objectName, &nameLength);
    if (user == objectName || SameString(user, nameText, nameLength)) {
        return memberPtr->body;
    }

    int isNew = 0;
    Tcl_HashEntry *hPtr = Tcl_CreateHashEntry(&statePtr->bodyCopies, nameText, &isNew);
    ObjectCopies *objectCopies;
    if (isNew) {
        objectCopies = NewRecord<ObjectCopies>();
        Tcl_SetHashValue(hPtr, objectCopies);
    } else {
        objectCopies = static_cast<ObjectCopies *>(Tcl_GetHashValue(hPtr));
    }
    BodyCopy *copyPtr = objectCopies->head;
    while (copyPtr != nullptr && copyPtr->member != memberPtr) {
        copyPtr = copyPtr->objectNext;
    }
    if (copyPtr == nullptr) {
        copyPtr = NewRecord<BodyCopy>();
        copyPtr->member = memberPtr;
        copyPtr->objectName = objectName;
        Tcl_IncrRefCount(objectName);
        copyPtr->objectEntry = hPtr;
        copyPtr->memberNext = memberPtr->copies;
        copyPtr->memberPrevPtr = &memberPtr->copies;
        if (memberPtr->copies != nullptr) {
            memberPtr->copies->memberPrevPtr = &copyPtr->memberNext;
        }
        memberPtr->copies = copyPtr;
        copyPtr->objectNext = objectCopies->head;
        copyPtr->objectPrevPtr = &objectCopies->head;
        if (objectCopies->head != nullptr) {
            objectCopies->head->objectPrevPtr = &copyPtr->objectNext;
        }
        objectCopies->head = copyPtr;
        copyPtr->bytes = entryCharge;
        statePtr->copyBytes += entryCharge;
        LruPushFront(statePtr, copyPtr);
    } else if (statePtr->lruHead != copyPtr) {
        LruUnlink(statePtr, copyPtr);
        LruPushFront(statePtr, copyPtr);
    }

    Tcl_Obj *body = memberPtr->body;
    if (copyPtr->copy != nullptr) {
        body = copyPtr->copy;
    } else if (++copyPtr->calls > callsBeforeCopy) {
        /* A string-only duplicate: it compiles once for this object. */
        copyPtr->copy = Tcl_NewStringObj(Tcl_GetString(memberPtr->body), -1);
        Tcl_IncrRefCount(copyPtr->copy);
        std::size_t charge = CopyCharge(memberPtr->body);
        copyPtr->bytes += charge;
        statePtr->copyBytes += charge;
        body = copyPtr->copy;
    }
    TrimCopies(statePtr, copyPtr);
    return body;
}

/*
 * AppendMemberErrorInfo --
 *	Adds the line that names the failing member, its object and the
 *	line of the body to errorInfo, as Tcl does for procedures.
 */
void
AppendMemberErrorInfo(Tcl_Interp *interp, Tcl_Obj *memberName, Tcl_Obj *objectName)
{
    const int limit = 60;
    Tcl_Size mLen = 0, oLen = 0;
    const char *m = Tcl_GetStringFromObj(memberName, &mLen);
    const char *o = Tcl_GetStringFromObj(objectName, &oLen);
    Tcl_Obj *line = Tcl_ObjPrintf("\n    (member \"%.*s%s\" of object \"%.*s%s\" line %d)",
        (mLen > limit ? limit : static_cast<int>(mLen)), m, (mLen > limit ? "..." : ""),
        (oLen > limit ? limit : static_cast<int>(oLen)), o, (oLen > limit ? "..." : ""),
        Tcl_GetErrorLine(interp));
    Tcl_IncrRefCount(line);
    Tcl_AppendObjToErrorInfo(interp, line);
    Tcl_DecrRefCount(line);
}

/*
 * MemberDone --
 *	Runs when a member body has finished, on every exit path: puts the
 *	previous current object back and passes the body's code through.
 */
int
MemberDone(ClientData data[], Tcl_Interp *interp, int result)
{
    auto *statePtr = static_cast<PackageState *>(data[0]);
    auto *previous = static_cast<Tcl_Obj *>(data[1]);
    auto *objectName = static_cast<Tcl_Obj *>(data[2]);
    auto *memberName = static_cast<Tcl_Obj *>(data[3]);

    statePtr->currentObject = previous;
    if (result == TCL_ERROR) {
        AppendMemberErrorInfo(interp, memberName, objectName);
    }
    Tcl_DecrRefCount(objectName);
    Tcl_DecrRefCount(memberName);
    return result;
}

/* A hold on a member record for the duration of a scope. */
class MemberHold {
public:
    explicit MemberHold(MemberRecord *m) : m_(m) { m_->holds++; }
    ~MemberHold() { ReleaseMemberHold(m_); }
    MemberHold(const MemberHold &) = delete;
    MemberHold &operator=(const MemberHold &) = delete;
private:
    MemberRecord *m_;
};

/*
 * Actuals --
 *	The actual arguments of a call, copied out of the list with a
 *	reference each, so that a variable trace that runs while they are
 *	bound cannot pull them away.
 */
class Actuals {
public:
    Actuals(Tcl_Size n, Tcl_Obj *const *v) : n_(n) {
        data_ = n <= static_cast<Tcl_Size>(sizeof(small_) / sizeof(small_[0]))
            ? small_
            : static_cast<Tcl_Obj **>(AllocRecordMemory(sizeof(Tcl_Obj *) * static_cast<std::size_t>(n)));
        for (Tcl_Size i = 0; i < n; i++) {
            data_[i] = v[i];
            Tcl_IncrRefCount(v[i]);
        }
    }
    ~Actuals() {
        for (Tcl_Size i = 0; i < n_; i++) {
            Tcl_DecrRefCount(data_[i]);
        }
        if (data_ != small_) {
            FreeRecordMemory(data_);
        }
    }
    Actuals(const Actuals &) = delete;
    Actuals &operator=(const Actuals &) = delete;
    Tcl_Obj *operator[](Tcl_Size i) const { return data_[i]; }
    Tcl_Obj *const *data() const { return data_; }
private:
    Tcl_Obj *small_[8];
    Tcl_Obj **data_;
    Tcl_Size n_;
};

/*
 * BindArguments --
 *	Sets the member's formals as local variables of the current frame.
 * Results:	TCL_OK, or TCL_ERROR with a message. Variables set for
 *	earlier formals stay set on failure.
 * Side effects: Sets local variables; failures to set one are ignored.
 */
int
BindArguments(Tcl_Interp *interp, MemberRecord *memberPtr, Tcl_Obj *memberName,
              Tcl_Obj *objectName, Tcl_Obj *argList)
{
    Tcl_Size n = 0;
    Tcl_Obj **argv = nullptr;
    if (Tcl_ListObjGetElements(interp, argList, &n, &argv) != TCL_OK) {
        return TCL_ERROR;
    }
    Actuals actuals(n, argv);

    /* The parsed formals, or the slow path that re-reads the formal list
     * and reports a formal that is not a list. */
    Tcl_Size m = memberPtr->formalCount;
    ObjRef argsHold;
    Tcl_Obj **formalv = nullptr;
    if (memberPtr->formals == nullptr) {
        argsHold = ObjRef(memberPtr->args);
        if (Tcl_ListObjGetElements(interp, memberPtr->args, &m, &formalv) != TCL_OK) {
            return TCL_ERROR;
        }
    }
    if (n > m && !memberPtr->takesRest) {
        return ReportError(interp,
            "Called member %O of object %O with too many arguments",
            memberName, objectName);
    }
    Tcl_Size f = memberPtr->takesRest ? m - 1 : m;
    for (Tcl_Size i = 0; i < f; i++) {
        Tcl_Obj *name;
        Tcl_Obj *defaultValue;
        ObjRef formalHold;
        if (memberPtr->formals != nullptr) {
            name = memberPtr->formals[i].name;
            defaultValue = memberPtr->formals[i].defaultValue;
        } else {
            formalHold = ObjRef(formalv[i]);
            Tcl_Size parts = 0;
            Tcl_Obj **partv = nullptr;
            if (Tcl_ListObjGetElements(interp, formalv[i], &parts, &partv) != TCL_OK) {
                return TCL_ERROR;
            }
            if (parts == 0) {
                /* Refused at definition; kept safe all the same. */
                return ReportError(interp,
                    "Called member %O of object %O with a formal that names no variable",
                    memberName, objectName);
            }
            name = partv[0];
            defaultValue = parts == 2 ? partv[1] : nullptr;
        }
        ObjRef nameHold(name);
        if (i < n) {
            Tcl_ObjSetVar2(interp, name, nullptr, actuals[i], TCL_LEAVE_ERR_MSG);
        } else if (defaultValue != nullptr) {
            ObjRef defaultHold(defaultValue);
            Tcl_ObjSetVar2(interp, name, nullptr, defaultValue, TCL_LEAVE_ERR_MSG);
        } else {
            return ReportError(interp,
                "Called member %O of object %O with no value for parameter %O",
                memberName, objectName, name);
        }
    }
    if (memberPtr->takesRest) {
        Tcl_Obj *rest = Tcl_NewListObj(n > f ? n - f : 0, n > f ? actuals.data() + f : nullptr);
        Tcl_Obj *name = memberPtr->formals != nullptr
            ? memberPtr->formals[m - 1].name : formalv[m - 1];
        ObjRef nameHold(name);
        Tcl_ObjSetVar2(interp, name, nullptr, rest, TCL_LEAVE_ERR_MSG);
    }
    return TCL_OK;
}

/*
 * BindUnknown --
 *	Binding for the catch-all member: its first formal, taken whole,
 *	gets the member name as called, the second the argument list.
 */
void
BindUnknown(Tcl_Interp *interp, MemberRecord *memberPtr, Tcl_Obj *memberName,
            Tcl_Obj *argList)
{
    ObjRef argsHold(memberPtr->args);
    Tcl_Size m = 0;
    Tcl_Obj **formalv = nullptr;
    if (Tcl_ListObjGetElements(nullptr, memberPtr->args, &m, &formalv) != TCL_OK
        || m != 2) {
        return;
    }
    ObjRef first(formalv[0]), second(formalv[1]);
    Tcl_ObjSetVar2(interp, first.get(), nullptr, memberName, 0);
    Tcl_ObjSetVar2(interp, second.get(), nullptr, argList, 0);
}

/*
 * RemoveObject --
 *	Deletes an object's procedure, its entry and its body copies. The
 *	entry is looked up again here, never taken from before a constructor
 *	or destructor ran: that code may already have destroyed the object.
 */
void
RemoveObject(Tcl_Interp *interp, PackageState *statePtr, const char *name)
{
    Tcl_DeleteCommand(interp, name);
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&statePtr->objects, name);
    if (hPtr != nullptr) {
        Tcl_DeleteHashEntry(hPtr);
    }
    ForgetObjectCopies(statePtr, name);
}

} // namespace

/*
 * QuorvelExecCmd, QuorvelExecNRCmd --
 *	Implement "quorvelExec object member args": find the member (exact
 *	key, unique prefix, or the class's "unknown"), bind the arguments in
 *	the caller's frame and evaluate the body there with the object as
 *	the current object. The evaluation is non-recursive, so members can
 *	call themselves as deeply as the recursion limit allows.
 * Results:	The body's result and return code, passed through.
 * Side effects: Whatever the body does.
 */
int
QuorvelExecCmd(ClientData clientData, Tcl_Interp *interp, int objc,
               Tcl_Obj *const objv[])
{
    return Tcl_NRCallObjProc(interp, QuorvelExecNRCmd, clientData, objc, objv);
}

int
QuorvelExecNRCmd(ClientData clientData, Tcl_Interp *interp, int objc,
                 Tcl_Obj *const objv[])
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    if (objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "object member args");
        return TCL_ERROR;
    }
    Tcl_Obj *objectName = objv[1];
    Tcl_Obj *memberName = objv[2];
    ClassRecord *classPtr = nullptr;
    if (FindRecord(interp, &statePtr->objects, Tcl_GetString(objectName),
                   &classPtr, "Object") != TCL_OK) {
        return TCL_ERROR;
    }

    const char *name = Tcl_GetString(memberName);
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&classPtr->members, name);
    bool viaUnknown = false;
    if (hPtr == nullptr) {
        /*
         * Prefix match against the keys as they are now. A fresh value is
         * matched each time, so no match remembered inside a value can
         * outlive a rebuilt key array.
         */
        Tcl_ResetResult(interp);
        ObjRef fresh(Tcl_NewStringObj(name, -1));
        int index = -1;
        if (classPtr->memberNamesStale) {
            RebuildMemberNames(classPtr);
        }
        if (classPtr->memberNames != nullptr
            && Tcl_GetIndexFromObj(interp, fresh.get(), classPtr->memberNames,
                                   "member", 0, &index) == TCL_OK) {
            hPtr = Tcl_FindHashEntry(&classPtr->members, classPtr->memberNames[index]);
        }
        if (hPtr == nullptr) {
            hPtr = Tcl_FindHashEntry(&classPtr->members, "unknown");
            if (hPtr == nullptr) {
                return TCL_ERROR;       /* the bad/ambiguous member message */
            }
            viaUnknown = true;
        }
    }
    auto *memberPtr = static_cast<MemberRecord *>(Tcl_GetHashValue(hPtr));

    Tcl_Obj *body;
    {
        MemberHold hold(memberPtr);
        if (viaUnknown) {
            BindUnknown(interp, memberPtr, memberName, objv[3]);
        } else if (BindArguments(interp, memberPtr, memberName, objectName,
                                 objv[3]) != TCL_OK) {
            return TCL_ERROR;
        }
        if (memberPtr->dead) {
            /* A trace removed the member while its arguments were bound. */
            return ReportError(interp, "%s '%s' does not exist", "Member", name);
        }
        body = ChooseBody(statePtr, memberPtr, objectName);
    }

    Tcl_IncrRefCount(objectName);
    Tcl_IncrRefCount(memberName);
    Tcl_NRAddCallback(interp, MemberDone, statePtr, statePtr->currentObject,
                      objectName, memberName);
    statePtr->currentObject = objectName;
    return Tcl_NREvalObj(interp, body, 0);
}

/*
 * ThisCmd --
 *	Implements "this": the current object's name. Arguments are ignored.
 * Results:	A standard Tcl result.
 * Side effects: None.
 */
int
ThisCmd(ClientData clientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    Tcl_Obj *current = CurrentObject(statePtr);
    if (current == nullptr) {
        return ReportError(interp, "Not in an object");
    }
    Tcl_SetObjResult(interp, current);
    return TCL_OK;
}

/*
 * ThrowCmd --
 *	Implements "throw message ?errorInfo? ?errorCode?": raises an error
 *	labelled with the current object's class and name. Outside member
 *	bodies, the core form "throw type message" is handed to Tcl's own
 *	throw, which this command replaced, so Tcl's library keeps working.
 * Results:	Always TCL_ERROR.
 * Side effects: Sets errorInfo and errorCode when given.
 */
int
ThrowCmd(ClientData clientData, Tcl_Interp *interp, int objc,
         Tcl_Obj *const objv[])
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    if (objc < 2 || objc > 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "message ?errorInfo? ?errorCode?");
        return TCL_ERROR;
    }
    Tcl_Obj *current = CurrentObject(statePtr);
    if (objc == 3 && statePtr->haveCoreThrow && current != nullptr) {
        /*
         * Tcl's own library (clock, for one) raises its errors with the
         * core form "throw type message" from procedures in ::tcl and its
         * children; those calls stay the core's inside members too.
         */
        const char *ns = Tcl_GetCurrentNamespace(interp)->fullName;
        if (std::strcmp(ns, "::tcl") == 0 || std::strncmp(ns, "::tcl::", 7) == 0) {
            return statePtr->coreThrow.objProc(statePtr->coreThrow.objClientData,
                                               interp, objc, objv);
        }
    }
    if (current == nullptr) {
        if (objc == 3 && statePtr->haveCoreThrow) {
            return statePtr->coreThrow.objProc(statePtr->coreThrow.objClientData,
                                               interp, objc, objv);
        }
        return ReportError(interp, "Not in an object");
    }
    ClassRecord *classPtr = nullptr;
    if (FindRecord(interp, &statePtr->objects, Tcl_GetString(current),
                   &classPtr, "Object") != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj *message = Tcl_DuplicateObj(classPtr->name);
    Tcl_AppendToObj(message, " ", 1);
    Tcl_AppendObjToObj(message, current);
    Tcl_AppendToObj(message, ": ", 2);
    Tcl_AppendObjToObj(message, objv[1]);
    Tcl_SetObjResult(interp, message);
    if (objc >= 3) {
        Tcl_Size length = 0;
        const char *info = Tcl_GetStringFromObj(objv[2], &length);
        Tcl_AddObjErrorInfo(interp, info, static_cast<int>(length));
    }
    if (objc == 4) {
        Tcl_SetObjErrorCode(interp, objv[3]);
    }
    return TCL_ERROR;
}

/*
 * CreateObjectCmd --
 *	Implements "ClassName objectName ?arg ...?": enters the object,
 *	defines its procedure and runs the constructor.
 * Results:	The constructor's result, or its error.
 * Side effects: On failure the procedure and the entry are removed again.
 */
int
CreateObjectCmd(ClientData clientData, Tcl_Interp *interp, int objc,
                Tcl_Obj *const objv[])
{
    auto *classPtr = static_cast<ClassRecord *>(clientData);
    /* The class may be gone once the constructor has run. */
    PackageState *statePtr = classPtr->state;
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "objectName ?args ...?");
        return TCL_ERROR;
    }
    Tcl_Obj *objectName = objv[1];
    ObjRef nameHold(objectName);
    int isNew = 0;
    Tcl_HashEntry *hPtr =
        Tcl_CreateHashEntry(&statePtr->objects, Tcl_GetString(objectName), &isNew);
    if (!isNew) {
        return ReportError(interp, "Object '%O' already exists", objectName);
    }
    Tcl_SetHashValue(hPtr, classPtr);

    /* proc NAME {method args} {quorvelExec NAME $method $args}, each
     * part one word, whatever characters the name holds. */
    Tcl_Obj *words[2] = {Tcl_NewStringObj("quorvelExec", -1), objectName};
    Tcl_Obj *body = Tcl_NewListObj(2, words);
    Tcl_AppendToObj(body, " $method $args", -1);
    Tcl_Obj *procv[4] = {Tcl_NewStringObj("proc", -1), objectName,
                         Tcl_NewStringObj("method args", -1), body};
    for (Tcl_Obj *o : procv) {
        Tcl_IncrRefCount(o);
    }
    int code = Tcl_EvalObjv(interp, 4, procv, 0);
    for (Tcl_Obj *o : procv) {
        Tcl_DecrRefCount(o);
    }

    if (code == TCL_OK) {
        Tcl_Obj *small[16];
        Tcl_Obj **callv = objc + 1 <= 16 ? small
            : static_cast<Tcl_Obj **>(AllocRecordMemory(sizeof(Tcl_Obj *) * static_cast<std::size_t>(objc)));
        callv[0] = objectName;
        callv[1] = Tcl_NewStringObj("+", 1);
        Tcl_IncrRefCount(callv[1]);
        for (int i = 2; i < objc; i++) {
            callv[i] = objv[i];
        }
        code = Tcl_EvalObjv(interp, objc, callv, 0);
        Tcl_DecrRefCount(callv[1]);
        if (callv != small) {
            FreeRecordMemory(callv);
        }
    }
    if (code == TCL_OK) {
        return TCL_OK;
    }

    /* Clean up, keeping the error; the constructor may already have
     * destroyed the object, so look the entry up again. */
    InterpStateGuard keepError(interp, code);
    RemoveObject(interp, statePtr, Tcl_GetString(objectName));
    return TCL_ERROR;
}

/*
 * DestroyObjectCmd --
 *	Implements "~ClassName objectName": runs the destructor (whose
 *	failure does not stop destruction), then removes the procedure, the
 *	entry and the object's array.
 * Results:	TCL_OK; the result is what the destructor call left.
 * Side effects: The object is gone.
 */
int
DestroyObjectCmd(ClientData clientData, Tcl_Interp *interp, int objc,
                 Tcl_Obj *const objv[])
{
    auto *classPtr = static_cast<ClassRecord *>(clientData);
    PackageState *statePtr = classPtr->state;
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "objectName");
        return TCL_ERROR;
    }
    Tcl_Obj *objectName = objv[1];
    ObjRef nameHold(objectName);
    const char *name = Tcl_GetString(objectName);
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&statePtr->objects, name);
    if (hPtr == nullptr) {
        return ReportError(interp, "Object '%O' does not exist", objectName);
    }
    if (Tcl_GetHashValue(hPtr) != classPtr) {
        return ReportError(interp, "Object '%O' is not of class '%O'",
                           objectName, classPtr->name);
    }

    Tcl_Obj *callv[2] = {objectName, Tcl_NewStringObj("-", 1)};
    Tcl_IncrRefCount(callv[1]);
    Tcl_EvalObjv(interp, 2, callv, 0);  /* its code is deliberately ignored */
    Tcl_DecrRefCount(callv[1]);

    /* What the destructor left is the result, also when it failed. */
    ObjRef result(Tcl_GetObjResult(interp));
    name = Tcl_GetString(objectName);
    RemoveObject(interp, statePtr, name);
    Tcl_UnsetVar2(interp, name, nullptr, TCL_GLOBAL_ONLY);
    Tcl_SetObjResult(interp, result.get());
    return TCL_OK;
}

/*
 * ForgetMemberCopies, ForgetObjectCopies, ReleaseAllCopies --
 *	Drop the body copies of a member that is being released, of an
 *	object that is being destroyed, or of the whole interpreter.
 */
void
ForgetMemberCopies(PackageState *statePtr, MemberRecord *memberPtr)
{
    while (memberPtr->copies != nullptr) {
        RemoveCopy(statePtr, memberPtr->copies);
    }
}

void
ForgetObjectCopies(PackageState *statePtr, const char *objectName)
{
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&statePtr->bodyCopies, objectName);
    if (hPtr == nullptr) {
        return;
    }
    auto *objectCopies = static_cast<ObjectCopies *>(Tcl_GetHashValue(hPtr));
    /* Removing the last entry also deletes the hash entry and the list. */
    while (true) {
        BodyCopy *copyPtr = objectCopies->head;
        bool last = copyPtr->objectNext == nullptr;
        RemoveCopy(statePtr, copyPtr);
        if (last) {
            break;
        }
    }
}

void
ReleaseAllCopies(PackageState *statePtr)
{
    while (statePtr->lruHead != nullptr) {
        RemoveCopy(statePtr, statePtr->lruHead);
    }
}

/*
 * ---------------------------------------------------------------------
 * Coroutines.
 *
 * A member body may yield inside a coroutine. The current object then
 * belongs to the coroutine: while it is suspended, code outside must not
 * see the suspended member's object, and when it resumes, the member sees
 * its own object again. Tcl's public interface tells an extension nothing
 * about coroutine switches, so the package wraps the three commands that
 * cause them: "coroutine" (a new context begins; its command runs under a
 * small base command that knows when the context ends), and "yield" and
 * "yieldto" (control goes back to whoever resumed the coroutine, and
 * comes back into it when the coroutine is next resumed). Each context
 * keeps its own current-object slot, which is swapped in and out.
 * ---------------------------------------------------------------------
 */

namespace {

struct CoroutineContext {
    std::size_t resumer = 0;    /* the context that last resumed this one */
    Tcl_Obj *saved = nullptr;   /* its current object while switched out */
};

const char coreNamespace[] = "::quorvel::core";
const char coreCoroutine[] = "::quorvel::core::coroutine";
const char coreYield[] = "::quorvel::core::yield";
const char coreYieldto[] = "::quorvel::core::yieldto";
const char coroutineBase[] = "::quorvel::core::base";

/* A context id as a one-word hash key. */
const char *
ContextKey(std::size_t id)
{
    return reinterpret_cast<const char *>(static_cast<std::uintptr_t>(id));
}

CoroutineContext *
FindContext(PackageState *statePtr, std::size_t id)
{
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&statePtr->contexts, ContextKey(id));
    return hPtr ? static_cast<CoroutineContext *>(Tcl_GetHashValue(hPtr)) : nullptr;
}

/*
 * SwitchContext --
 *	Moves the current-object slot from the running context to another.
 */
void
SwitchContext(PackageState *statePtr, std::size_t to)
{
    if (to == statePtr->currentContext) {
        return;
    }
    if (statePtr->currentContext == 0) {
        statePtr->mainObject = statePtr->currentObject;
    } else if (CoroutineContext *ctxPtr = FindContext(statePtr, statePtr->currentContext)) {
        ctxPtr->saved = statePtr->currentObject;
    }
    if (to == 0) {
        statePtr->currentObject = statePtr->mainObject;
    } else {
        CoroutineContext *ctxPtr = FindContext(statePtr, to);
        statePtr->currentObject = ctxPtr ? ctxPtr->saved : nullptr;
    }
    statePtr->currentContext = to;
}

/* Evaluates a list of words built from a name and the rest of objv. */
int
ForwardTo(Tcl_Interp *interp, const char *name, int objc, Tcl_Obj *const objv[],
          int skip)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name, -1));
    for (int i = skip; i < objc; i++) {
        Tcl_ListObjAppendElement(nullptr, list, objv[i]);
    }
    return Tcl_NREvalObj(interp, list, 0);
}

int
CoroutineEnded(ClientData data[], Tcl_Interp *, int result)
{
    auto *statePtr = static_cast<PackageState *>(data[0]);
    auto id = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(data[1]));
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&statePtr->contexts, ContextKey(id));
    if (hPtr != nullptr) {
        auto *ctxPtr = static_cast<CoroutineContext *>(Tcl_GetHashValue(hPtr));
        SwitchContext(statePtr, ctxPtr->resumer);
        Tcl_DeleteHashEntry(hPtr);
        FreeRecord(ctxPtr);
    }
    return result;
}

int
CoroutineResumed(ClientData data[], Tcl_Interp *, int result)
{
    auto *statePtr = static_cast<PackageState *>(data[0]);
    auto id = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(data[1]));
    if (CoroutineContext *ctxPtr = FindContext(statePtr, id)) {
        ctxPtr->resumer = statePtr->currentContext;
        SwitchContext(statePtr, id);
    }
    return result;
}

/* coroutine name cmd ?arg ...? -> core coroutine name base cmd ?arg ...? */
int
CoroutineNRCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "name cmd ?arg ...?");
        return TCL_ERROR;
    }
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(coreCoroutine, -1));
    Tcl_ListObjAppendElement(nullptr, list, objv[1]);
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(coroutineBase, -1));
    for (int i = 2; i < objc; i++) {
        Tcl_ListObjAppendElement(nullptr, list, objv[i]);
    }
    return Tcl_NREvalObj(interp, list, 0);
}

/* The first command of every coroutine: opens its context. */
int
CoroutineBaseNRCmd(ClientData clientData, Tcl_Interp *interp, int objc,
                   Tcl_Obj *const objv[])
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "cmd ?arg ...?");
        return TCL_ERROR;
    }
    std::size_t id = statePtr->nextContext++;
    auto *ctxPtr = NewRecord<CoroutineContext>();
    ctxPtr->resumer = statePtr->currentContext;
    int isNew = 0;
    Tcl_HashEntry *hPtr = Tcl_CreateHashEntry(&statePtr->contexts, ContextKey(id),
                                              &isNew);
    Tcl_SetHashValue(hPtr, ctxPtr);
    SwitchContext(statePtr, id);
    Tcl_NRAddCallback(interp, CoroutineEnded, statePtr,
                      reinterpret_cast<ClientData>(static_cast<std::uintptr_t>(id)),
                      nullptr, nullptr);
    return Tcl_NREvalObj(interp, Tcl_NewListObj(objc - 1, objv + 1), 0);
}

int
YieldCommon(PackageState *statePtr, Tcl_Interp *interp, const char *core,
            int objc, Tcl_Obj *const objv[])
{
    std::size_t id = statePtr->currentContext;
    if (id != 0) {
        if (CoroutineContext *ctxPtr = FindContext(statePtr, id)) {
            SwitchContext(statePtr, ctxPtr->resumer);
            Tcl_NRAddCallback(interp, CoroutineResumed, statePtr,
                              reinterpret_cast<ClientData>(static_cast<std::uintptr_t>(id)),
                              nullptr, nullptr);
        }
    }
    return ForwardTo(interp, core, objc, objv, 1);
}

int
YieldNRCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc > 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?returnValue?");
        return TCL_ERROR;
    }
    return YieldCommon(static_cast<PackageState *>(clientData), interp, coreYield,
                       objc, objv);
}

int
YieldtoNRCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "command ?arg ...?");
        return TCL_ERROR;
    }
    return YieldCommon(static_cast<PackageState *>(clientData), interp, coreYieldto,
                       objc, objv);
}

/* Recursive entry points of the wrappers (for Tcl_Eval-style callers). */
int
CoroutineCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return Tcl_NRCallObjProc(interp, CoroutineNRCmd, cd, objc, objv);
}
int
CoroutineBaseCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return Tcl_NRCallObjProc(interp, CoroutineBaseNRCmd, cd, objc, objv);
}
int
YieldCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return Tcl_NRCallObjProc(interp, YieldNRCmd, cd, objc, objv);
}
int
YieldtoCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return Tcl_NRCallObjProc(interp, YieldtoNRCmd, cd, objc, objv);
}

} // namespace

/*
 * WrapCoroutineCommands --
 *	Moves Tcl's coroutine, yield and yieldto into a namespace of the
 *	package's own and puts the wrappers in their place. Where they are
 *	missing, or an earlier load of the package wrapped them already,
 *	nothing is done.
 */
void
WrapCoroutineCommands(Tcl_Interp *interp, PackageState *statePtr)
{
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(interp, coreYield, &info)
        || !Tcl_GetCommandInfo(interp, "::coroutine", &info)
        || !Tcl_GetCommandInfo(interp, "::yield", &info)
        || !Tcl_GetCommandInfo(interp, "::yieldto", &info)) {
        return;
    }
    InterpStateGuard keepResult(interp);
    if (Tcl_FindNamespace(interp, coreNamespace, nullptr, TCL_GLOBAL_ONLY) == nullptr
        && Tcl_CreateNamespace(interp, coreNamespace, nullptr, nullptr) == nullptr) {
        return;
    }
    struct Wrap {
        const char *name, *core;
        Tcl_ObjCmdProc *proc, *nreProc;
    } wraps[] = {
        {"::coroutine", coreCoroutine, CoroutineCmd, CoroutineNRCmd},
        {"::yield", coreYield, YieldCmd, YieldNRCmd},
        {"::yieldto", coreYieldto, YieldtoCmd, YieldtoNRCmd},
    };
    for (const Wrap &w : wraps) {
        Tcl_Obj *words[3] = {Tcl_NewStringObj("rename", -1),
                             Tcl_NewStringObj(w.name, -1),
                             Tcl_NewStringObj(w.core, -1)};
        for (Tcl_Obj *o : words) {
            Tcl_IncrRefCount(o);
        }
        int code = Tcl_EvalObjv(interp, 3, words, TCL_EVAL_GLOBAL);
        for (Tcl_Obj *o : words) {
            Tcl_DecrRefCount(o);
        }
        if (code != TCL_OK) {
            return;
        }
        Tcl_NRCreateCommand(interp, w.name, w.proc, w.nreProc, statePtr, nullptr);
    }
    Tcl_NRCreateCommand(interp, coroutineBase, CoroutineBaseCmd, CoroutineBaseNRCmd,
                        statePtr, nullptr);
}

/*
 * ReleaseContexts --
 *	Frees the records of coroutine contexts left at interpreter deletion.
 */
void
ReleaseContexts(PackageState *statePtr)
{
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->contexts, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        FreeRecord(static_cast<CoroutineContext *>(Tcl_GetHashValue(hPtr)));
    }
    Tcl_DeleteHashTable(&statePtr->contexts);
}
