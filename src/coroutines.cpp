/*
 * coroutines.cpp --
 *
 *	Coroutine wrapping: keeps the current object with the coroutine
 *	whose member set it.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <cstdint>
#include <cstring>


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

