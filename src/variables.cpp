/*
 * variables.cpp --
 *
 *	Object variables and class variables, kept in global arrays named
 *	after the running object and after its class. Each of the four
 *	commands here serves a pair, one name for each array: my and our,
 *	unmy and unour, mine and ours, ismine and isours; the client data
 *	says which array (a VariableScope). Also the reading and storing that
 *	the list commands (lists.cpp) share.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <cstring>

namespace quorvel {

namespace {

/*
 * ReadFailed --
 *	Called after a read of an element failed: tells a missing element
 *	from one that exists but could not be read (a read trace raised an
 *	error). Existence is asked with "array names -exact", which runs no
 *	read trace; the words go to the interpreter as a vector, so nothing
 *	in the names is parsed as script. Only the failing path pays for it.
 * Results:	true when the element exists. Then the interpreter holds the
 *	failed read's message again, with its errorInfo and errorCode; else
 *	the interpreter's state is what the read left.
 * Side effects: Array traces run.
 */
bool
ReadFailed(Tcl_Interp *interp, Tcl_Obj *arrayName, Tcl_Obj *varName)
{
    InterpStateGuard readState(interp, TCL_ERROR);
    ObjRef arrayWord(Tcl_NewStringObj("::array", -1));
    ObjRef namesWord(Tcl_NewStringObj("names", -1));
    ObjRef exactWord(Tcl_NewStringObj("-exact", -1));
    Tcl_Obj *words[5] = {arrayWord.get(), namesWord.get(), arrayName,
                         exactWord.get(), varName};
    Tcl_Size found = 0;
    return Tcl_EvalObjv(interp, 5, words, TCL_EVAL_GLOBAL) == TCL_OK
        && Tcl_ListObjLength(nullptr, Tcl_GetObjResult(interp), &found) == TCL_OK
        && found > 0;
}

/*
 * GetOrSet --
 *	The work of "my" and "our": read an element of the array, or set it.
 * Results:	A standard Tcl result; the element's value on success.
 * Side effects: May set the element; traces run.
 */
int
GetOrSet(Tcl_Interp *interp, const ObjectVars &vars, int objc,
         Tcl_Obj *const objv[], const char *kind)
{
    if (objc == 3) {
        return StoreAndReturn(interp, vars, objv[1], objv[2]);
    }
    Tcl_Obj *valueObj = Tcl_ObjGetVar2(interp, vars.get(), objv[1], VAR_FLAGS);
    if (valueObj == nullptr) {
        /* Our message replaces the read's, error code included. */
        Tcl_ResetResult(interp);
        return Fail(interp, Tcl_ObjPrintf("No such %s variable '%s'", kind,
                                          Tcl_GetString(objv[1])),
                    "LOOKUP", "VARIABLE", objv[1]);
    }
    Tcl_SetObjResult(interp, valueObj);
    return TCL_OK;
}

/*
 * UnsetElements --
 *	The work of "unmy" and "unour". Elements that are not set, or an
 *	array that does not exist, are passed over: removing what is not
 *	there is no error.
 * Results:	TCL_OK with an empty result.
 * Side effects: Unsets elements; unset traces run.
 */
int
UnsetElements(Tcl_Interp *interp, const ObjectVars &vars, int objc,
              Tcl_Obj *const objv[])
{
    const char *array = Tcl_GetString(vars.get());
    for (int i = 1; i < objc; i++) {
        if (vars.Alive(interp) != TCL_OK) {
            return TCL_ERROR;           /* an unset trace destroyed it */
        }
        (void) Tcl_UnsetVar2(interp, array, Tcl_GetString(objv[i]),
                             TCL_GLOBAL_ONLY);
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

/*
 * ListNames --
 *	The work of "mine" and "ours": runs "array names" at global level.
 *	The words go to the interpreter as a vector, so nothing in the array
 *	name or the pattern is ever parsed as script. An empty pattern counts
 *	as no pattern.
 * Results:	The code and result of "array names".
 * Side effects: None beyond the evaluation.
 */
int
ListNames(Tcl_Interp *interp, Tcl_Obj *arrayName, Tcl_Obj *patternObj)
{
    ObjRef arrayWord(Tcl_NewStringObj("::array", -1));
    ObjRef namesWord(Tcl_NewStringObj("names", -1));
    Tcl_Obj *words[4] = {arrayWord.get(), namesWord.get(), arrayName,
                         nullptr};
    Tcl_Size count = 3;
    if (patternObj != nullptr) {
        Tcl_Size length = 0;
        (void) Tcl_GetStringFromObj(patternObj, &length);
        if (length > 0) {
            words[count++] = patternObj;
        }
    }
    return Tcl_EvalObjv(interp, count, words, TCL_EVAL_GLOBAL);
}

/*
 * IsReadable --
 *	The work of "ismine" and "isours".
 * Results:	TCL_OK with 1 when the element can be read, 0 otherwise.
 * Side effects: Read traces run.
 */
int
IsReadable(Tcl_Interp *interp, Tcl_Obj *arrayName, Tcl_Obj *varName)
{
    bool readable =
        Tcl_ObjGetVar2(interp, arrayName, varName, VAR_FLAGS) != nullptr;
    Tcl_ResetResult(interp);            /* drop a failed read's message */
    Tcl_SetObjResult(interp, Tcl_NewIntObj(readable ? 1 : 0));
    return TCL_OK;
}

} // namespace

/*
 * ValueToChange --
 *	Copy on write: the variable's own value when nothing else holds it,
 *	so that it is changed in place, otherwise a private duplicate that
 *	`holder` keeps alive. The caller must not take a reference to the
 *	value before asking, or every change would copy the whole value.
 * Results:	The value to change.
 * Side effects: May duplicate the value.
 */
Tcl_Obj *
ValueToChange(Tcl_Obj *valueObj, ObjRef &holder)
{
    if (!Tcl_IsShared(valueObj)) {
        return valueObj;
    }
    holder = ObjRef(Tcl_DuplicateObj(valueObj));
    return holder.get();
}

/*
 * StoreBack --
 *	Stores a changed value into the object variable, also when it was
 *	changed in place, so that write traces run. A refused store (a
 *	failing write trace, or a global scalar of the object's name) is an
 *	error with the interpreter's message; the variable keeps what the
 *	interpreter left in it.
 * Results:	A standard Tcl result.
 * Side effects: Sets the variable; write traces run.
 */
int
StoreBack(Tcl_Interp *interp, const ObjectVars &vars, Tcl_Obj *varName,
          Tcl_Obj *valueObj)
{
    if (vars.Alive(interp) != TCL_OK) {
        return TCL_ERROR;
    }
    if (Tcl_ObjSetVar2(interp, vars.get(), varName, valueObj, VAR_FLAGS)
            == nullptr) {
        return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 * StoreAndReturn --
 *	Stores a changed value back and makes the variable's new value the
 *	command's result: what the store gives back, which is what a write
 *	trace left in the variable, as for lappend. The reference taken here
 *	keeps a duplicate alive through a store that fails (the interpreter
 *	would release a value nothing else holds).
 * Results:	A standard Tcl result.
 * Side effects: As StoreBack; sets the interpreter result.
 */
int
StoreAndReturn(Tcl_Interp *interp, const ObjectVars &vars, Tcl_Obj *varName,
               Tcl_Obj *valueObj)
{
    ObjRef keep(valueObj);
    if (vars.Alive(interp) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj *storedObj = Tcl_ObjSetVar2(interp, vars.get(), varName, valueObj,
                                        VAR_FLAGS);
    if (storedObj == nullptr) {
        return TCL_ERROR;               /* the interpreter said why */
    }
    Tcl_SetObjResult(interp, storedObj);
    return TCL_OK;
}

/*
 * GetObjectVariable --
 *	Reads the object variable varName of the array `vars` finds. With
 *	`create` set, a missing variable is created holding the empty
 *	string; one that exists but cannot be read is never replaced.
 * Results:	A standard Tcl result. On success *valuePtr is the variable's
 *	value, borrowed from the variable: no reference is taken, so a caller
 *	that finds it unshared may change it in place. Without `create` a
 *	missing or unreadable variable gives "No such private variable
 *	'<name>'"; with it, a refused store gives the interpreter's message,
 *	as does a refused read of a variable that exists.
 * Side effects: May create the variable; traces run.
 */
int
GetObjectVariable(Tcl_Interp *interp, const ObjectVars &vars, Tcl_Obj *varName,
                   Tcl_Obj **valuePtr, bool create)
{
    if (vars.Alive(interp) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj *objectName = vars.get();
    Tcl_Obj *valueObj = Tcl_ObjGetVar2(interp, objectName, varName, VAR_FLAGS);
    if (valueObj != nullptr) {
        *valuePtr = valueObj;
        return TCL_OK;
    }
    if (!create) {
        /* Missing or unreadable alike; our message replaces the read's. */
        Tcl_ResetResult(interp);
        return Fail(interp, Tcl_ObjPrintf("No such private variable '%s'",
                                          Tcl_GetString(varName)),
                    "LOOKUP", "VARIABLE", varName);
    }
    if (ReadFailed(interp, objectName, varName)) {
        /*
         * The variable is there but a read trace refused it: that is an
         * error with the interpreter's message, and the value must not be
         * replaced by an empty one.
         */
        return TCL_ERROR;
    }

    /* Whatever happens next, the failed read's message must not stay. */
    Tcl_ResetResult(interp);
    if (vars.Alive(interp) != TCL_OK) {
        return TCL_ERROR;               /* a read trace destroyed it */
    }

    /*
     * Hold the new value through the store: when the store is refused
     * the interpreter releases a value that nothing else holds, and the
     * pointer comparison below must not meet a recycled address.
     */
    ObjRef emptyObj(Tcl_NewStringObj("", 0));
    Tcl_Obj *storedObj = Tcl_ObjSetVar2(interp, objectName, varName,
                                        emptyObj.get(), VAR_FLAGS);
    if (storedObj == nullptr) {
        return TCL_ERROR;               /* the interpreter said why */
    }
    if (vars.Alive(interp) != TCL_OK) {
        return TCL_ERROR;               /* a write trace destroyed it */
    }
    if (storedObj != emptyObj.get()) {
        /*
         * A write trace replaced the value, or removed the variable, in
         * which case the store hands back a value the interpreter keeps
         * for itself; it must never be changed in place. Ask the variable.
         */
        storedObj = Tcl_ObjGetVar2(interp, objectName, varName, VAR_FLAGS);
        if (storedObj == nullptr) {
            return TCL_ERROR;
        }
    }
    Tcl_ResetResult(interp);
    *valuePtr = storedObj;
    return TCL_OK;
}

/*
 * VarCmd --
 *	Implements "my varName ?newValue?" and "our varName ?newValue?":
 *	reads or sets a variable of the running object or of its class.
 * Results:	A standard Tcl result; the variable's value.
 * Side effects: May set the variable.
 */
QUORVEL_COMMAND(VarCmd)
{
    auto *scopePtr = static_cast<VariableScope *>(clientData);
    if (objc < 2 || objc > 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName ?newValue?");
        return TCL_ERROR;
    }
    ObjectVars vars;
    if (vars.Find(interp, scopePtr->state, scopePtr->ofClass) != TCL_OK) {
        return TCL_ERROR;
    }
    return GetOrSet(interp, vars, objc, objv, scopePtr->kind);
}

/*
 * UnsetVarCmd --
 *	Implements "unmy ?varName ...?" and "unour ?varName ...?" (at least
 *	one name): unsets variables of the object or of its class. unmy
 *	checks the number of names first, as every other command does;
 *	unour first finds the object and its class, and counts the names
 *	only then, so that outside a member it says "Not in an object"
 *	even when called without names.
 * Results:	TCL_OK with an empty result, or an error.
 * Side effects: Unsets variables.
 */
QUORVEL_COMMAND(UnsetVarCmd)
{
    auto *scopePtr = static_cast<VariableScope *>(clientData);
    ObjectVars vars;
    /* unour asks for the current object first, unmy counts first. */
    if ((scopePtr->ofClass || objc >= 2)
        && vars.Find(interp, scopePtr->state, scopePtr->ofClass) != TCL_OK) {
        return TCL_ERROR;
    }
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?varName ...?");
        return TCL_ERROR;
    }
    return UnsetElements(interp, vars, objc, objv);
}

/*
 * VarNamesCmd --
 *	Implements "mine ?pattern?" and "ours ?pattern?": the names of the
 *	object's or the class's variables.
 * Results:	The result of "array names" on the array.
 * Side effects: None.
 */
QUORVEL_COMMAND(VarNamesCmd)
{
    auto *scopePtr = static_cast<VariableScope *>(clientData);
    if (objc > 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?pattern?");
        return TCL_ERROR;
    }
    ObjectVars vars;
    if (vars.Find(interp, scopePtr->state, scopePtr->ofClass) != TCL_OK) {
        return TCL_ERROR;
    }
    return ListNames(interp, vars.get(), (objc == 2) ? objv[1] : nullptr);
}

/*
 * VarExistsCmd --
 *	Implements "ismine varName" and "isours varName".
 * Results:	TCL_OK with 1 when the variable can be read, else 0.
 * Side effects: Read traces run.
 */
QUORVEL_COMMAND(VarExistsCmd)
{
    auto *scopePtr = static_cast<VariableScope *>(clientData);
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName");
        return TCL_ERROR;
    }
    ObjectVars vars;
    if (vars.Find(interp, scopePtr->state, scopePtr->ofClass) != TCL_OK) {
        return TCL_ERROR;
    }
    return IsReadable(interp, vars.get(), objv[1]);
}

} // namespace quorvel
