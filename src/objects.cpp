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

/*
 * PriorThrow --
 *	Hands "throw type message" to the command that stood at ::throw
 *	before the package was loaded (normally Tcl's own), calling it by its
 *	private name in the current frame. Its error is reported as this
 *	command's own, so errorInfo names the throw that was written.
 */
int
PriorThrow(Tcl_Interp *interp, Tcl_Obj *const objv[])
{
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
        && (current == nullptr || !InMemberFrame(statePtr))) {
        return PriorThrow(interp, objv);
    }
    if (current == nullptr) {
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

