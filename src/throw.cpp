/*
 * throw.cpp --
 *
 *	The command throw. Its own form, "throw message ?errorInfo?
 *	?errorCode?", raises an error labelled with the current object; Tcl's
 *	form "throw type message" stays Tcl's wherever it is not written in a
 *	member body itself. Here are the command, the keeping of the command
 *	that stood at ::throw before the load (Tcl's own, normally), and the
 *	test for "in the member body's own frame".
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <cstring>

namespace quorvel {

namespace {

/*
 * Tcl's own throw procedure, found once per process: a fresh
 * interpreter's ::throw. Every interpreter of the process shares Tcl's
 * library, so the answer holds for all of them.
 */
TCL_DECLARE_MUTEX(tclThrowMutex)
bool tclThrowKnown = false;
Tcl_ObjCmdProc *tclThrow = nullptr;

Tcl_ObjCmdProc *
TclThrowProc()
{
    Tcl_MutexLock(&tclThrowMutex);
    if (!tclThrowKnown) {
        Tcl_Interp *fresh = Tcl_CreateInterp();
        Tcl_CmdInfo info;
        if (Tcl_GetCommandInfo(fresh, "::throw", &info) && info.objClientData == nullptr) {
            tclThrow = info.objProc;
        }
        Tcl_DeleteInterp(fresh);
        tclThrowKnown = true;
    }
    Tcl_ObjCmdProc *proc = tclThrow;
    Tcl_MutexUnlock(&tclThrowMutex);
    return proc;
}

/*
 * TclsOwnThrow --
 *	Tcl's own throw procedure when the command at ::throw here is that
 *	very command (the same procedure and no client data); otherwise
 *	nullptr.
 */
Tcl_ObjCmdProc *
TclsOwnThrow(Tcl_Interp *interp)
{
    Tcl_CmdInfo here;
    if (!Tcl_GetCommandInfo(interp, "::throw", &here) || here.objProc == nullptr
        || here.objClientData != nullptr) {
        return nullptr;
    }
    return here.objProc == TclThrowProc() ? here.objProc : nullptr;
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

/*
 * CalledAsDeadProcedure --
 *	Whether the frame's call names the procedure of a destroyed object:
 *	the procedure is gone, so its names are compared as text (the name
 *	the object was made under, and the full name the procedure had when
 *	it was deleted).
 */
bool
CalledAsDeadProcedure(ObjectRecord *objPtr, Tcl_Obj *first)
{
    /* Names compared as class keys are: without a leading "::". */
    const char *called = ClassKey(first);
    return std::strcmp(called, ClassKey(objPtr->name)) == 0
        || (objPtr->procName != nullptr
            && std::strcmp(called, ClassKey(objPtr->procName)) == 0);
}

} // namespace

/*
 * InMemberFrame --
 *	Whether the running frame is the frame of the member body of the
 *	current object (as CurrentObject gave it) itself, not a procedure,
 *	lambda or method that it called: the frame of a call of the object's
 *	own procedure, also once the object is destroyed. Asked only when
 *	"throw" has Tcl's two words, so it may take its time.
 */
bool
InMemberFrame(PackageState *statePtr, ObjectRecord *current)
{
    if (current == nullptr) {
        return false;
    }
    Tcl_Command own = current->token;
    Tcl_Interp *interp = statePtr->interp;
    ObjRef zero(Tcl_NewIntObj(0));
    ObjRef words = AskTcl(interp, statePtr->infoLevel, zero.get());
    if (!words) {
        return false;
    }
    Tcl_Obj *first = nullptr;
    if (Tcl_ListObjIndex(nullptr, words.get(), 0, &first) != TCL_OK || first == nullptr) {
        return false;
    }
    if (!ObjectAlive(current) || own == nullptr) {
        return CalledAsDeadProcedure(current, first);
    }
    InterpStateGuard keep(interp);
    return Tcl_GetCommandFromObj(interp, first) == own;
}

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
QUORVEL_COMMAND(ThrowCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    if (objc < 2 || objc > 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "message ?errorInfo? ?errorCode?");
        return TCL_ERROR;
    }
    if (objc == 3 && statePtr->havePriorThrow
        && !InMemberFrame(statePtr, CurrentObject(statePtr))) {
        return PriorThrow(statePtr, interp, objv);
    }
    ObjectRecord *objPtr = LiveCurrentObject(interp, statePtr);
    if (objPtr == nullptr) {
        return TCL_ERROR;
    }
    Tcl_Obj *message = Tcl_DuplicateObj(objPtr->classPtr->name);
    Tcl_AppendToObj(message, " ", 1);
    Tcl_AppendObjToObj(message, objPtr->name);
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
 * InitThrow --
 *	Keeps whatever stands at ::throw under a private name, remembering
 *	whether it is Tcl's own, before the package's throw takes its place.
 *	Also finds "info level", which tells the frame's call.
 */
void
InitThrow(Tcl_Interp *interp, PackageState *statePtr)
{
    FindKnown(interp, "::tcl::info::level", "level", &statePtr->infoLevel);
    if (!MakePriorNamespace(interp)) {
        return;
    }
    statePtr->tclThrowProc = TclsOwnThrow(interp);
    statePtr->havePriorThrow = MovePrior(interp, "::throw", QUORVEL_PRIOR_THROW,
                                         &statePtr->priorThrow);
}

/*
 * ReleaseThrow --
 *	At interpreter deletion: forgets the commands kept for throw.
 */
void
ReleaseThrow(PackageState *statePtr)
{
    ForgetKnown(statePtr->interp, &statePtr->infoLevel);
    ForgetKnown(statePtr->interp, &statePtr->priorThrow);
}

} // namespace quorvel
