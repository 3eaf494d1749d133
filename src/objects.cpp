/*
 * objects.cpp --
 *
 *	Objects: the per-class creation and destruction commands, and throw,
 *	which raises an error labelled with the current object.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <cstring>
#include <string>

namespace {


void
ObjectProcDeleted(ClientData clientData, Tcl_Interp *, const char *, const char *, int)
{
    static_cast<ObjectProc *>(clientData)->token = nullptr;
}

/* Drops one hold on an object record; the last frees it. */
void
ReleaseObjectProc(ObjectProc *procPtr)
{
    if (--procPtr->holds == 0) {
        FreeRecord(procPtr);
    }
}

/* A hold on an object record for the duration of a scope. */
class ProcHold {
public:
    explicit ProcHold(ObjectProc *p) : p_(p) { p_->holds++; }
    ~ProcHold() { ReleaseObjectProc(p_); }
    ProcHold(const ProcHold &) = delete;
    ProcHold &operator=(const ProcHold &) = delete;
private:
    ObjectProc *p_;
};

/*
 * OwnRecord --
 *	The object table's entry under the name, if it still belongs to the
 *	given record (the object may have been destroyed meanwhile, and
 *	another of the same name made).
 */
Tcl_HashEntry *
OwnRecord(PackageState *statePtr, const char *name, ObjectProc *procPtr)
{
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&statePtr->objects, name);
    if (hPtr == nullptr || Tcl_GetHashValue(hPtr) != procPtr) {
        return nullptr;
    }
    return hPtr;
}

/*
 * RemoveObject --
 *	Deletes an object's procedure (by identity, wherever it lives now),
 *	its entries and its body copies, unless the object of this record
 *	is gone already: a constructor or destructor may have destroyed it.
 * Results:	Whether the record was still the object's.
 */
bool
RemoveObject(PackageState *statePtr, const char *name, ObjectProc *procPtr)
{
    Tcl_HashEntry *hPtr = OwnRecord(statePtr, name, procPtr);
    if (hPtr == nullptr) {
        return false;
    }
    Tcl_DeleteHashEntry(hPtr);
    if (procPtr->token != nullptr) {
        Tcl_DeleteCommandFromToken(statePtr->interp, procPtr->token);
    }
    ForgetObjectCopies(statePtr, name);
    ReleaseObjectProc(procPtr);       /* the table's hold */
    return true;
}

/*
 * CallObjectProc --
 *	Calls the object's procedure (known by its token) with one argument.
 *	It is called by a word that finds it: the object's name when that
 *	does from here, otherwise its full name. A procedure that no name
 *	reaches any more (its namespace was deleted while one of its frames
 *	is suspended in a coroutine) is called through its token.
 * Results:	The call's code.
 */
int
CallObjectProc(Tcl_Interp *interp, Tcl_Obj *objectName, Tcl_Command token,
               Tcl_Obj *argument)
{
    Tcl_Obj *callv[2] = {objectName, argument};
    if (Tcl_GetCommandFromObj(interp, objectName) == token) {
        return Tcl_EvalObjv(interp, 2, callv, 0);
    }
    ObjRef full(Tcl_NewObj());
    Tcl_GetCommandFullName(interp, token, full.get());
    if (Tcl_GetCommandFromObj(interp, full.get()) == token) {
        callv[0] = full.get();
        return Tcl_EvalObjv(interp, 2, callv, 0);
    }
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfoFromToken(token, &info) || info.objProc == nullptr) {
        return TCL_OK;
    }
    return info.objProc(info.objClientData, interp, 2, callv);
}

/*
 * TakenByPackage --
 *	Whether a procedure of this name, made here, would replace one of the
 *	package's own commands or a command that the package keeps under a
 *	private name. (Class commands may be replaced, as any command.)
 */
bool
TakenByPackage(Tcl_Interp *interp, PackageState *statePtr, Tcl_Obj *name,
               std::string *whichPtr)
{
    Tcl_Command token = Tcl_GetCommandFromObj(interp, name);
    if (token == nullptr) {
        return false;
    }
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfoFromToken(token, &info)) {
        return false;
    }
    ObjRef full(Tcl_NewObj());
    Tcl_GetCommandFullName(interp, token, full.get());
    *whichPtr = Tcl_GetString(full.get());
    if (info.objClientData == statePtr) {
        return true;
    }
    static const char prefix[] = QUORVEL_PRIOR_NAMESPACE "::";
    return whichPtr->compare(0, sizeof(prefix) - 1, prefix) == 0;
}

/*
 * PriorThrow --
 *	Hands "throw type message" to the command that stood at ::throw
 *	before the package was loaded (normally Tcl's own), calling it by its
 *	private name in the current frame. Its error is reported as this
 *	command's own, so errorInfo names the throw that was written.
 */
int
PriorThrow(PackageState *statePtr, Tcl_Interp *interp, Tcl_Obj *const objv[])
{
    if (statePtr->tclThrowProc != nullptr
        && statePtr->priorThrow.proc == statePtr->tclThrowProc) {
        /*
         * It is still Tcl's own throw: raise the error as it does, without
         * a second command call (Tcl compiles its throw inline, so this
         * path is what keeps library code's throw near Tcl's speed).
         */
        Tcl_Size length = 0;
        if (Tcl_ListObjLength(interp, objv[1], &length) != TCL_OK) {
            return TCL_ERROR;
        }
        if (length < 1) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj("type must be non-empty list", -1));
            Tcl_SetErrorCode(interp, "TCL", "OPERATION", "THROW", "BADEXCEPTION",
                             static_cast<char *>(nullptr));
            return TCL_ERROR;
        }
        Tcl_SetObjResult(interp, objv[2]);
        Tcl_SetObjErrorCode(interp, objv[1]);
        return TCL_ERROR;
    }
    Tcl_Obj *words[3] = {Tcl_NewStringObj(QUORVEL_PRIOR_THROW, -1), objv[1], objv[2]};
    Tcl_IncrRefCount(words[0]);
    int code = Tcl_EvalObjv(interp, 3, words, TCL_EVAL_NOERR);
    Tcl_DecrRefCount(words[0]);
    return code;
}

} // namespace

/*
 * ThrowCmd --
 *	Implements "throw message ?errorInfo? ?errorCode?": raises an error
 *	labelled with the current object's class and name. Tcl's own form
 *	"throw type message" stays Tcl's wherever it is not written in a
 *	member body itself: outside members, and in the procedures, lambdas
 *	and methods that a member calls (library code raises its errors that
 *	way). In the body's own frame every form is the package's.
 * Results:	Always TCL_ERROR, unless the prior throw was replaced by a
 *	command that returns normally.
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
    if (objc == 3 && statePtr->havePriorThrow
        && !InMemberFrame(statePtr, current)) {
        return PriorThrow(statePtr, interp, objv);
    }
    if (current == nullptr) {
        return ReportError(interp, "Not in an object");
    }
    ClassRecord *classPtr = nullptr;
    if (FindObjectClass(interp, statePtr, Tcl_GetString(current),
                        &classPtr) != TCL_OK) {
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
        Tcl_AddObjErrorInfo(interp, info, length);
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
    const char *name = Tcl_GetString(objectName);
    if (Tcl_FindHashEntry(&statePtr->objects, name) != nullptr) {
        return ReportError(interp, "Object '%O' already exists", objectName);
    }
    std::string taken;
    if (TakenByPackage(interp, statePtr, objectName, &taken)) {
        return ReportError(interp, "Object '%O' would replace the command '%s'",
                           objectName, taken.c_str());
    }
    int isNew = 0;
    Tcl_HashEntry *hPtr = Tcl_CreateHashEntry(&statePtr->objects, name, &isNew);
    auto *procPtr = NewRecord<ObjectProc>();
    procPtr->classPtr = classPtr;
    Tcl_SetHashValue(hPtr, procPtr);
    ProcHold hold(procPtr);

    /* proc NAME {method args} {quorvelExec NAME $method $args}, each
     * part one word, whatever characters the name holds. */
    Tcl_Obj *words[2] = {statePtr->execWord, objectName};
    Tcl_Obj *body = Tcl_NewListObj(2, words);
    Tcl_AppendToObj(body, " $method $args", -1);
    Tcl_Obj *procv[4] = {statePtr->procWord, objectName, statePtr->formalsWord, body};
    for (Tcl_Obj *o : procv) {
        Tcl_IncrRefCount(o);
    }
    int code = Tcl_EvalObjv(interp, 4, procv, 0);
    for (Tcl_Obj *o : procv) {
        Tcl_DecrRefCount(o);
    }

    if (code == TCL_OK && OwnRecord(statePtr, name, procPtr) == nullptr) {
        /* A replaced proc ran a script that destroyed the object. */
        code = ReportError(interp, "Object '%O' does not exist", objectName);
    }
    if (code == TCL_OK) {
        /* The procedure just made, known from now on by its token. */
        procPtr->token = Tcl_GetCommandFromObj(interp, objectName);
        if (procPtr->token != nullptr) {
            /* The name finds that procedure from here, as it just did. */
            Tcl_TraceCommand(interp, name, TCL_TRACE_DELETE, ObjectProcDeleted,
                             procPtr);
        }

        Tcl_Obj *small[16];
        Tcl_Obj **callv = objc + 1 <= 16 ? small
            : static_cast<Tcl_Obj **>(AllocRecordMemory(sizeof(Tcl_Obj *) * static_cast<std::size_t>(objc)));
        callv[0] = objectName;
        callv[1] = statePtr->plusWord;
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
     * destroyed the object. */
    InterpStateGuard keepError(interp, code);
    RemoveObject(statePtr, Tcl_GetString(objectName), procPtr);
    return TCL_ERROR;
}

/*
 * DestroyObjectCmd --
 *	Implements "~ClassName objectName": runs the destructor, then removes
 *	the procedure, the entry and the object's array. A failing destructor
 *	does not stop the removal; its error is returned once the object is
 *	gone. Destroying an object whose destruction is under way (from its
 *	own destructor, say) does nothing.
 * Results:	The destructor's result, or its error.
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
    auto *procPtr = static_cast<ObjectProc *>(Tcl_GetHashValue(hPtr));
    if (procPtr->classPtr != classPtr) {
        return ReportError(interp, "Object '%O' is not of class '%O'",
                           objectName, classPtr->name);
    }
    if (procPtr->destroying) {
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    procPtr->destroying = true;
    ProcHold hold(procPtr);

    int code = TCL_OK;
    Tcl_ResetResult(interp);
    if (procPtr->token != nullptr) {
        code = CallObjectProc(interp, objectName, procPtr->token, statePtr->minusWord);
    }

    /* What the destructor left is the outcome, also when it failed. */
    {
        InterpStateGuard keep(interp, code);
        name = Tcl_GetString(objectName);
        if (RemoveObject(statePtr, name, procPtr)) {
            /* The object's variables are the global array of its name; a
             * scalar of that name is someone else's. */
            if (Tcl_GetVar2Ex(interp, name, nullptr, TCL_GLOBAL_ONLY) == nullptr) {
                Tcl_UnsetVar2(interp, name, nullptr, TCL_GLOBAL_ONLY);
            }
        }
    }
    return code == TCL_ERROR ? TCL_ERROR : TCL_OK;
}

/*
 * ReleaseObjectProcs --
 *	At interpreter deletion: drops the object records and the traces of
 *	procedures that are still there.
 */
void
ReleaseObjectProcs(PackageState *statePtr)
{
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->objects, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        auto *procPtr = static_cast<ObjectProc *>(Tcl_GetHashValue(hPtr));
        if (procPtr->token != nullptr) {
            UntraceToken(statePtr->interp, procPtr->token, TCL_TRACE_DELETE,
                         ObjectProcDeleted, procPtr);
        }
        FreeRecord(procPtr);
    }
    Tcl_DeleteHashTable(&statePtr->objects);
}
