/*
 * dispatch.cpp --
 *
 *	Member dispatch: quorvelExec, which every object procedure calls,
 *	finds the member, binds the call's arguments as local variables of
 *	the caller's frame and evaluates the body with the object current;
 *	and "this", which names the current object.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quorvel {

namespace {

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
    Tcl_AppendObjToErrorInfo(interp, line);
}

/*
 * MemberDone --
 *	Runs when a member body has finished, on every exit path: puts the
 *	previous current object back and passes the body's code through.
 */
int
MemberDone(ClientData data[], Tcl_Interp *interp, int result)
{
    auto *ctxPtr = static_cast<ObjectContext *>(data[0]);
    auto *objPtr = static_cast<ObjectRecord *>(data[2]);
    auto *memberName = static_cast<Tcl_Obj *>(data[3]);

    if (result == TCL_ERROR) {
        AppendMemberErrorInfo(interp, memberName, objPtr->name);
    }
    LeaveMember(ctxPtr);                /* may release the record */
    Tcl_DecrRefCount(memberName);
    return result;
}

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
 *	A store that Tcl refuses (a write trace that raises an error, say)
 *	fails the binding with Tcl's message, so the body does not run.
 * Results:	TCL_OK, or TCL_ERROR with a message. Variables set for
 *	earlier formals stay set on failure.
 * Side effects: Sets local variables; traces run.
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

    /* The formals were parsed and checked when the member was defined. */
    Tcl_Size m = memberPtr->formalCount;
    const Formal *formals = memberPtr->formals;
    if (n > m && !memberPtr->takesRest) {
        return Fail(interp, Tcl_ObjPrintf(
            "Called member %s of object %s with too many arguments",
            Tcl_GetString(memberName), Tcl_GetString(objectName)),
            "ARGUMENT", "TOOMANY", memberName);
    }
    Tcl_Size f = memberPtr->takesRest ? m - 1 : m;
    /* The member is held: its formals stay, whatever a trace redefines. */
    for (Tcl_Size i = 0; i < f; i++) {
        Tcl_Obj *value = (i < n) ? actuals[i] : formals[i].defaultValue;
        if (value != nullptr) {
            if (Tcl_ObjSetVar2(interp, formals[i].name, nullptr, value,
                               TCL_LEAVE_ERR_MSG) == nullptr) {
                return TCL_ERROR;
            }
        } else {
            return Fail(interp, Tcl_ObjPrintf(
                "Called member %s of object %s with no value for parameter %s",
                Tcl_GetString(memberName), Tcl_GetString(objectName),
                Tcl_GetString(formals[i].name)),
                "ARGUMENT", "MISSING", memberName, formals[i].name);
        }
    }
    if (memberPtr->takesRest) {
        Tcl_Obj *rest = Tcl_NewListObj(n > f ? n - f : 0, n > f ? actuals.data() + f : nullptr);
        if (Tcl_ObjSetVar2(interp, formals[m - 1].name, nullptr, rest,
                           TCL_LEAVE_ERR_MSG) == nullptr) {
            return TCL_ERROR;
        }
    }
    return TCL_OK;
}

/*
 * BindUnknown --
 *	Binding for the catch-all member: its first formal, taken whole,
 *	gets the member name as called, the second the argument list. As in
 *	BindArguments, a refused store fails the call with Tcl's message.
 * Results:	TCL_OK, or TCL_ERROR with a message.
 * Side effects: Sets local variables; traces run.
 */
int
BindUnknown(Tcl_Interp *interp, MemberRecord *memberPtr, Tcl_Obj *memberName,
            Tcl_Obj *argList)
{
    ObjRef argsHold(memberPtr->args);
    Tcl_Size m = 0;
    Tcl_Obj **formalv = nullptr;
    if (Tcl_ListObjGetElements(nullptr, memberPtr->args, &m, &formalv) != TCL_OK
        || m != 2) {
        return TCL_OK;
    }
    ObjRef first(formalv[0]), second(formalv[1]);
    if (Tcl_ObjSetVar2(interp, first.get(), nullptr, memberName,
                       TCL_LEAVE_ERR_MSG) == nullptr
        || Tcl_ObjSetVar2(interp, second.get(), nullptr, argList,
                          TCL_LEAVE_ERR_MSG) == nullptr) {
        return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 * UniquePrefixKey --
 *	The member key that a name not found exactly abbreviates uniquely,
 *	matching the keys as they are now. The keys that begin with the name
 *	stand next to each other in the sorted member-name array, so two
 *	comparisons after a binary search decide; nothing is remembered
 *	between calls. An empty name abbreviates nothing.
 * Results:	The key, or nullptr when no key or several keys begin with the
 *	name.
 * Side effects: None.
 */
const char *
UniquePrefixKey(ClassRecord *classPtr, const char *name)
{
    std::size_t length = std::strlen(name);
    const char **first = classPtr->memberNames;
    if (length == 0 || first == nullptr) {
        return nullptr;
    }
    /* The array holds every key of the table while it is not stale. */
    const char **last = first + classPtr->members.numEntries;
    const char **at = std::lower_bound(first, last, name,
        [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
    if (at == last || std::strncmp(*at, name, length) != 0) {
        return nullptr;
    }
    if (at + 1 != last && std::strncmp(at[1], name, length) == 0) {
        return nullptr;                 /* ambiguous */
    }
    return *at;
}

/*
 * ReportNoMember --
 *	Fails a call whose member name matches no key and whose class has no
 *	"unknown": the interpreter's own message for a bad or ambiguous
 *	member, listing the keys in table order, with its error code. Only
 *	this path pays for listing the keys. The name is matched as a fresh
 *	value, which is released at once, so no match is remembered anywhere.
 * Results:	TCL_ERROR.
 * Side effects: Sets the interpreter result and error code.
 */
int
ReportNoMember(Tcl_Interp *interp, ClassRecord *classPtr, const char *name)
{
    ObjRef fresh(Tcl_NewStringObj(name, -1));
    int index = -1;
    if (Tcl_GetIndexFromObj(interp, fresh.get(), MemberKeysInTableOrder(classPtr),
                            "member", 0, &index) == TCL_OK) {
        /* Not reached: no key begins with the name, or several do. */
        return NoSuch(interp, "Member", name);
    }
    return TCL_ERROR;
}

/*
 * Bodies being evaluated directly on this thread's C stack, and how many
 * may nest: direct evaluation is not the interpreter's non-recursive
 * kind, so each level takes C stack. 64 levels are more than constructors
 * nest in practice and keep that stack small whatever the thread's stack
 * size; deeper chains fall back to the compiled kind.
 */
thread_local int directDepth = 0;
constexpr int directDepthLimit = 64;

/*
 * FindMemberOf --
 *	Finds the object and the member a call names: the member by exact
 *	key, by unique prefix, or the class's "unknown". The answer is kept
 *	as the state's last call.
 * Results:	A standard Tcl result.
 */
int
FindMemberOf(Tcl_Interp *interp, PackageState *statePtr, Tcl_Obj *objectName,
             Tcl_Obj *memberName, ObjectRecord **objPtrPtr,
             MemberRecord **memberPtrPtr, bool *viaUnknownPtr)
{
    ObjectRecord *objPtr = nullptr;
    if (FindRecord(interp, &statePtr->objects, Tcl_GetString(objectName),
                   &objPtr, "Object") != TCL_OK) {
        return TCL_ERROR;
    }
    /* Such a call is never kept as the last call: each one checks. */
    if (objPtr->moved && CheckMovedObject(interp, statePtr, objPtr) != TCL_OK) {
        return TCL_ERROR;
    }
    ClassRecord *classPtr = objPtr->classPtr;
    const char *name = Tcl_GetString(memberName);
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&classPtr->members, name);
    bool viaUnknown = false;
    if (hPtr == nullptr) {
        Tcl_ResetResult(interp);
        if (classPtr->memberNamesStale) {
            RebuildMemberNames(classPtr);
        }
        const char *key = UniquePrefixKey(classPtr, name);
        if (key != nullptr) {
            hPtr = Tcl_FindHashEntry(&classPtr->members, key);
        }
        if (hPtr == nullptr) {
            hPtr = Tcl_FindHashEntry(&classPtr->members, "unknown");
            if (hPtr == nullptr) {
                return ReportNoMember(interp, classPtr, name);
            }
            viaUnknown = true;
        }
    }
    *objPtrPtr = objPtr;
    *memberPtrPtr = static_cast<MemberRecord *>(Tcl_GetHashValue(hPtr));
    *viaUnknownPtr = viaUnknown;

    PackageState::LastCall &last = statePtr->lastCall;
    last.objectName = ObjRef(objectName);
    last.memberName = ObjRef(memberName);
    last.objPtr = objPtr;
    last.memberPtr = *memberPtrPtr;
    last.viaUnknown = viaUnknown;
    last.epoch = statePtr->dispatchEpoch;
    return TCL_OK;
}

} // namespace

/*
 * QuorvelExecNRCmd --
 *	Implement "quorvelExec object member args": find the member (exact
 *	key, unique prefix, or the class's "unknown"), bind the arguments in
 *	the caller's frame and evaluate the body there with the object as
 *	the current object. The evaluation is non-recursive, so members can
 *	call themselves as deeply as the recursion limit allows.
 * Results:	The body's result and return code, passed through.
 * Side effects: Whatever the body does.
 */
QUORVEL_COMMAND(QuorvelExecNRCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    if (objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "object member args");
        return TCL_ERROR;
    }
    Tcl_Obj *objectName = objv[1];
    Tcl_Obj *memberName = objv[2];
    ObjectRecord *objPtr = nullptr;
    MemberRecord *memberPtr = nullptr;
    bool viaUnknown = false;
    PackageState::LastCall &last = statePtr->lastCall;
    if (last.epoch == statePtr->dispatchEpoch && last.objectName.get() == objectName
        && last.memberName.get() == memberName) {
        objPtr = last.objPtr;
        memberPtr = last.memberPtr;
        viaUnknown = last.viaUnknown;
    } else if (FindMemberOf(interp, statePtr, objectName, memberName, &objPtr,
                            &memberPtr, &viaUnknown) != TCL_OK) {
        return TCL_ERROR;
    }

    Tcl_Obj *body;
    bool direct = false;
    {
        /* Variable traces run while the arguments are bound: they may
         * remove the member or destroy the object. */
        Hold<MemberRecord> hold(memberPtr);
        Hold<ObjectRecord> objectHold(objPtr);
        if ((viaUnknown ? BindUnknown(interp, memberPtr, memberName, objv[3])
                        : BindArguments(interp, memberPtr, memberName, objectName,
                                        objv[3])) != TCL_OK) {
            return TCL_ERROR;
        }
        if (memberPtr->owner == nullptr) {
            /* A trace removed the member while its arguments were bound. */
            return NoSuch(interp, "Member", memberName);
        }
        if (!ObjectAlive(objPtr)) {
            return NoSuch(interp, "Object", objectName);
        }
        /* Constructors and destructors keep no body copy. */
        direct = memberPtr->runsDirectly;
        body = direct ? memberPtr->body : ChooseBody(statePtr, memberPtr, objPtr);
    }

    Tcl_IncrRefCount(memberName);
    ObjectContext *ctxPtr = EnterMember(statePtr, objPtr);
    Tcl_NRAddCallback(interp, BorderCallback<MemberDone>, ctxPtr, nullptr, objPtr, memberName);

    /*
     * Direct evaluation nests on the C stack, as the creation and
     * destruction commands that call constructors and destructors do
     * already. A body that may yield, in a coroutine, is run the
     * non-recursive way, and so is one nested too deeply.
     */
    if (direct && ctxPtr == &statePtr->mainContext && directDepth < directDepthLimit) {
        directDepth++;
        int code = Tcl_NREvalObj(interp, body, TCL_EVAL_DIRECT);
        directDepth--;
        return code;
    }
    return Tcl_NREvalObj(interp, body, 0);
}

/*
 * ThisCmd --
 *	Implements "this": the current object's name. Arguments are ignored.
 * Results:	A standard Tcl result.
 * Side effects: None.
 */
QUORVEL_COMMAND(ThisCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectRecord *objPtr = LiveCurrentObject(interp, statePtr);
    if (objPtr == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, objPtr->name);
    return TCL_OK;
}

} // namespace quorvel
