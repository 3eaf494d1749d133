/*
 * variables.cpp --
 *
 *	Object variables and class variables, kept in global arrays named
 *	after the running object and after its class (my, unmy, mine,
 *	ismine, our, unour, ours, isours), and the integer and list commands
 *	on object variables (myincr, myindex, mylength, mysearch, myrange,
 *	myassign, mylist, myconcat, myappend, mydelete, myinsert, myreplace).
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

/* Every read and store of these variables resolves from the global level. */
const int VAR_FLAGS = TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG;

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
    ~ObjectVars() { if (objPtr_ != nullptr) Release(objPtr_); }

    /* The current object's array; its class's with ofClass. */
    int Find(Tcl_Interp *interp, PackageState *statePtr, bool ofClass) {
        ObjectRecord *objPtr = LiveCurrentObject(interp, statePtr);
        if (objPtr == nullptr) {
            return TCL_ERROR;
        }
        objPtr_ = objPtr;
        objPtr_->refs++;
        /* The name is held: the class may be removed meanwhile. */
        array_ = ObjRef(ofClass ? objPtr->classPtr->name : objPtr->name);
        return TCL_OK;
    }
    Tcl_Obj *get() const { return array_.get(); }

    /* TCL_OK while the object lives; else its error. */
    int Alive(Tcl_Interp *interp) const {
        if (ObjectAlive(objPtr_)) {
            return TCL_OK;
        }
        Tcl_ResetResult(interp);
        return ReportError(interp, "Object '%O' does not exist", objPtr_->name);
    }
private:
    ObjectRecord *objPtr_ = nullptr;
    ObjRef array_;
};

/*
 * FindObjectArray, FindClassArray --
 *	The array of the running object, or of the class that created it.
 * Results:	A standard Tcl result; "Not in an object" outside members,
 *	"Object '<name>' does not exist" once it is destroyed.
 * Side effects: None.
 */
int
FindObjectArray(Tcl_Interp *interp, PackageState *statePtr, ObjectVars &vars)
{
    return vars.Find(interp, statePtr, false);
}

int
FindClassArray(Tcl_Interp *interp, PackageState *statePtr, ObjectVars &vars)
{
    return vars.Find(interp, statePtr, true);
}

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
    Tcl_InterpState readState = Tcl_SaveInterpState(interp, TCL_ERROR);
    ObjRef arrayWord(Tcl_NewStringObj("::array", -1));
    ObjRef namesWord(Tcl_NewStringObj("names", -1));
    ObjRef exactWord(Tcl_NewStringObj("-exact", -1));
    Tcl_Obj *words[5] = {arrayWord.get(), namesWord.get(), arrayName,
                         exactWord.get(), varName};
    Tcl_Size found = 0;
    bool exists = Tcl_EvalObjv(interp, 5, words, TCL_EVAL_GLOBAL) == TCL_OK
        && Tcl_ListObjLength(nullptr, Tcl_GetObjResult(interp), &found) == TCL_OK
        && found > 0;
    (void) Tcl_RestoreInterpState(interp, readState);
    return exists;
}

/*
 * GetOrSet --
 *	The work of "my" and "our": read an element of the array, or set it.
 * Results:	A standard Tcl result; the element's value on success.
 * Side effects: May set the element; traces run.
 */
int
GetOrSet(Tcl_Interp *interp, const ObjectVars &vars, int objc,
         Tcl_Obj *const objv[], const char *missingFormat)
{
    Tcl_Obj *arrayName = vars.get();
    Tcl_Obj *valueObj;
    if (objc == 2) {
        valueObj = Tcl_ObjGetVar2(interp, arrayName, objv[1], VAR_FLAGS);
        if (valueObj == nullptr) {
            /* Our message replaces the read's, error code included. */
            Tcl_ResetResult(interp);
            return ReportError(interp, missingFormat, objv[1]);
        }
    } else {
        valueObj = Tcl_ObjSetVar2(interp, arrayName, objv[1], objv[2],
                                  VAR_FLAGS);
        if (valueObj == nullptr) {
            return TCL_ERROR;           /* the interpreter said why */
        }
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
    ObjRef arrayWord(Tcl_NewStringObj("array", -1));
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
 * WrapAdd --
 *	Adds two 32-bit signed integers with two's-complement wrap-around,
 *	computed in unsigned arithmetic so that overflow is defined.
 */
int
WrapAdd(int a, int b)
{
    std::uint32_t sum = static_cast<std::uint32_t>(a)
                        + static_cast<std::uint32_t>(b);
    if (sum <= static_cast<std::uint32_t>(INT_MAX)) {
        return static_cast<int>(sum);
    }
    /* sum - 2^32, without converting an out-of-range unsigned to int. */
    return -static_cast<int>(~sum) - 1;
}

/*
 * GetPrivateVariable --
 *	Reads the object variable varName of the object objectName. With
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
GetPrivateVariable(Tcl_Interp *interp, const ObjectVars &vars, Tcl_Obj *varName,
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
        return ReportError(interp, "No such private variable '%O'", varName);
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

} // namespace

/*
 * CompareInts --
 *	Signed three-way comparison of two integer slots.
 * Results:	-1, 0 or 1 as *a is smaller than, equal to or larger than *b.
 * Side effects: None.
 */
int
CompareInts(const int *a, const int *b)
{
    if (*a < *b) {
        return -1;
    }
    return (*a > *b) ? 1 : 0;
}

/*
 * MyCmd --
 *	Implements "my varName ?newValue?": reads or sets an object variable.
 * Results:	A standard Tcl result; the variable's value.
 * Side effects: May set the variable.
 */
QUORVEL_CMD(MyCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;

    if (objc < 2 || objc > 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName ?newValue?");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK) {
        return TCL_ERROR;
    }
    return GetOrSet(interp, arrayName, objc, objv,
                    "No such object variable '%O'");
}

/*
 * UnmyCmd --
 *	Implements "unmy ?varName ...?" (at least one name): unsets object
 *	variables.
 * Results:	TCL_OK with an empty result, or an error.
 * Side effects: Unsets variables.
 */
QUORVEL_CMD(UnmyCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;

    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?varName ...?");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK) {
        return TCL_ERROR;
    }
    return UnsetElements(interp, arrayName, objc, objv);
}

/*
 * MineCmd --
 *	Implements "mine ?pattern?": the names of the object's variables.
 * Results:	The result of "array names" on the object array.
 * Side effects: None.
 */
QUORVEL_CMD(MineCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;

    if (objc > 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?pattern?");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK) {
        return TCL_ERROR;
    }
    return ListNames(interp, arrayName.get(), (objc == 2) ? objv[1] : nullptr);
}

/*
 * IsmineCmd --
 *	Implements "ismine varName".
 * Results:	TCL_OK with 1 when the object variable can be read, else 0.
 * Side effects: Read traces run.
 */
QUORVEL_CMD(IsmineCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;

    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK) {
        return TCL_ERROR;
    }
    return IsReadable(interp, arrayName.get(), objv[1]);
}

/*
 * OurCmd --
 *	Implements "our varName ?newValue?": reads or sets a class variable
 *	of the running object's class.
 * Results:	A standard Tcl result; the variable's value.
 * Side effects: May set the variable.
 */
QUORVEL_CMD(OurCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;

    if (objc < 2 || objc > 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName ?newValue?");
        return TCL_ERROR;
    }
    if (FindClassArray(interp, statePtr, arrayName) != TCL_OK) {
        return TCL_ERROR;
    }
    return GetOrSet(interp, arrayName, objc, objv,
                    "No such class variable '%O'");
}

/*
 * UnourCmd --
 *	Implements "unour ?varName ...?" (at least one name). Unlike unmy it
 *	finds the class before it counts its arguments.
 * Results:	TCL_OK with an empty result, or an error.
 * Side effects: Unsets class variables.
 */
QUORVEL_CMD(UnourCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;

    if (FindClassArray(interp, statePtr, arrayName) != TCL_OK) {
        return TCL_ERROR;
    }
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?varName ...?");
        return TCL_ERROR;
    }
    return UnsetElements(interp, arrayName, objc, objv);
}

/*
 * OursCmd --
 *	Implements "ours ?pattern?": the names of the class's variables.
 * Results:	The result of "array names" on the class array.
 * Side effects: None.
 */
QUORVEL_CMD(OursCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;

    if (objc > 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?pattern?");
        return TCL_ERROR;
    }
    if (FindClassArray(interp, statePtr, arrayName) != TCL_OK) {
        return TCL_ERROR;
    }
    return ListNames(interp, arrayName.get(), (objc == 2) ? objv[1] : nullptr);
}

/*
 * IsoursCmd --
 *	Implements "isours varName".
 * Results:	TCL_OK with 1 when the class variable can be read, else 0.
 * Side effects: Read traces run.
 */
QUORVEL_CMD(IsoursCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;

    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName");
        return TCL_ERROR;
    }
    if (FindClassArray(interp, statePtr, arrayName) != TCL_OK) {
        return TCL_ERROR;
    }
    return IsReadable(interp, arrayName.get(), objv[1]);
}

/*
 * MyIncrCmd --
 *	Implements "myincr varName ?value?": adds value (default 1) to an
 *	integer object variable, wrapping around in 32 bits.
 * Results:	A standard Tcl result; the variable's new value.
 * Side effects: Sets the variable.
 */
QUORVEL_CMD(MyIncrCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;
    int increment = 1;
    int current = 0;
    Tcl_Obj *valueObj = nullptr;

    if (objc < 2 || objc > 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName ?value?");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK) {
        return TCL_ERROR;
    }
    /* The increment is read before the variable is looked at. */
    if (objc == 3 && Tcl_GetIntFromObj(interp, objv[2], &increment) != TCL_OK) {
        return TCL_ERROR;
    }
    if (GetPrivateVariable(interp, arrayName, objv[1], &valueObj, false)
            != TCL_OK) {
        return TCL_ERROR;
    }
    if (Tcl_GetIntFromObj(interp, valueObj, &current) != TCL_OK) {
        return TCL_ERROR;
    }

    ObjRef duplicate;
    valueObj = ValueToChange(valueObj, duplicate);
    Tcl_SetIntObj(valueObj, WrapAdd(current, increment));
    if (arrayName.Alive(interp) != TCL_OK) {
        return TCL_ERROR;               /* a read trace destroyed it */
    }

    Tcl_Obj *storedObj = Tcl_ObjSetVar2(interp, arrayName.get(), objv[1],
                                        valueObj, VAR_FLAGS);
    if (storedObj == nullptr) {
        return ReportError(interp, "Could not set private variable '%O'",
                           objv[1]);
    }
    Tcl_SetObjResult(interp, storedObj);
    return TCL_OK;
}

/*
 * MyIndexCmd --
 *	Implements "myindex varName index": one element of a list-valued
 *	object variable, or empty when the index is out of range.
 * Results:	A standard Tcl result.
 * Side effects: None.
 */
QUORVEL_CMD(MyIndexCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;
    Tcl_Obj *valueObj = nullptr;
    Tcl_Size length = 0;
    Tcl_Size index = 0;

    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName index");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK
            || GetPrivateVariable(interp, arrayName, objv[1], &valueObj,
                                  false) != TCL_OK) {
        return TCL_ERROR;
    }
    ObjRef hold(valueObj);
    if (Tcl_ListObjLength(interp, valueObj, &length) != TCL_OK) {
        return TCL_ERROR;
    }
    if (length == 0) {
        Tcl_ResetResult(interp);        /* the index is not examined */
        return TCL_OK;
    }
    /*
     * The index may be the variable's own value: reading it as an integer
     * then replaces the list form, so the element is fetched only now.
     */
    if (ParseListIndex(interp, objv[2], length, &index) != TCL_OK) {
        return TCL_ERROR;
    }
    if (index >= 0 && index < length) {
        Tcl_Obj *elementObj = nullptr;
        if (Tcl_ListObjIndex(interp, valueObj, index, &elementObj) != TCL_OK) {
            return TCL_ERROR;
        }
        Tcl_SetObjResult(interp, elementObj);
    }
    return TCL_OK;
}

/*
 * MyLengthCmd --
 *	Implements "mylength varName": the number of elements of a
 *	list-valued object variable.
 * Results:	A standard Tcl result.
 * Side effects: None.
 */
QUORVEL_CMD(MyLengthCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;
    Tcl_Obj *valueObj = nullptr;
    Tcl_Size length = 0;

    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK
            || GetPrivateVariable(interp, arrayName, objv[1], &valueObj,
                                  false) != TCL_OK
            || Tcl_ListObjLength(interp, valueObj, &length) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(length)));
    return TCL_OK;
}

/*
 * MySearchCmd --
 *	Implements "mysearch ?mode? varName pattern": the position of the
 *	first element that matches, or -1. A missing variable is created
 *	empty.
 * Results:	A standard Tcl result.
 * Side effects: May create the variable.
 */
QUORVEL_CMD(MySearchCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    static const char *const modes[] = {"-exact", "-glob", "-regexp", nullptr};
    enum Mode { MODE_EXACT, MODE_GLOB, MODE_REGEXP };
    int mode = MODE_GLOB;
    ObjectVars arrayName;
    Tcl_Obj *valueObj = nullptr;
    Tcl_Size count = 0;
    Tcl_Obj **elements = nullptr;

    if (objc < 3 || objc > 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "?mode? varName pattern");
        return TCL_ERROR;
    }
    if (objc == 4 && Tcl_GetIndexFromObj(interp, objv[1], modes, "mode", 0,
                                         &mode) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj *varName = objv[objc - 2];
    Tcl_Obj *patternObj = objv[objc - 1];
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK
            || GetPrivateVariable(interp, arrayName, varName, &valueObj,
                                  true) != TCL_OK) {
        return TCL_ERROR;
    }
    ObjRef hold(valueObj);
    if (Tcl_ListObjGetElements(interp, valueObj, &count, &elements) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Size patternLength = 0;
    const char *pattern = Tcl_GetStringFromObj(patternObj, &patternLength);

    /*
     * A regular expression is compiled once per search, and only when
     * there is an element to match. It is compiled from a value of its
     * own: compiling replaces a value's internal form, and the pattern
     * may be the variable's own value or one of its elements, so neither
     * the element array nor the compiled expression may live in it.
     */
    ObjRef expression;
    Tcl_RegExp regexp = nullptr;
    if (mode == MODE_REGEXP && count > 0) {
        expression = ObjRef(Tcl_NewStringObj(pattern, patternLength));
        regexp = Tcl_GetRegExpFromObj(interp, expression.get(), TCL_REG_ADVANCED);
        if (regexp == nullptr) {
            return TCL_ERROR;           /* bad expression; message set */
        }
    }

    Tcl_WideInt found = -1;
    for (Tcl_Size i = 0; i < count && found < 0; i++) {
        bool match = false;
        switch (static_cast<Mode>(mode)) {
        case MODE_EXACT:
            match = SameString(elements[i], pattern, patternLength);
            break;
        case MODE_GLOB:
            match = Tcl_StringMatch(Tcl_GetString(elements[i]), pattern) != 0;
            break;
        case MODE_REGEXP: {
            int code = Tcl_RegExpExecObj(interp, regexp, elements[i], 0, 0, 0);
            if (code < 0) {
                return TCL_ERROR;       /* matching failed; message set */
            }
            match = (code > 0);
            break;
        }
        }
        if (match) {
            found = static_cast<Tcl_WideInt>(i);
        }
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(found));
    return TCL_OK;
}

/*
 * MyRangeCmd --
 *	Implements "myrange varName first last": the elements from first to
 *	last, clamped to the list.
 * Results:	A standard Tcl result.
 * Side effects: None.
 */
QUORVEL_CMD(MyRangeCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;
    Tcl_Obj *valueObj = nullptr;
    Tcl_Size length = 0;
    Tcl_Size first = 0;
    Tcl_Size last = 0;

    if (objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName first last");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK
            || GetPrivateVariable(interp, arrayName, objv[1], &valueObj,
                                  false) != TCL_OK) {
        return TCL_ERROR;
    }
    /*
     * Count now, fetch after parsing: either index may be the variable's
     * own value, and reading it as an integer replaces its list form.
     */
    ObjRef hold(valueObj);
    if (Tcl_ListObjLength(interp, valueObj, &length) != TCL_OK
            || ParseListIndex(interp, objv[2], length, &first) != TCL_OK
            || ParseListIndex(interp, objv[3], length, &last) != TCL_OK) {
        return TCL_ERROR;
    }
    if ((first < 0 && last < 0) || (first >= length && last >= length)
            || first > last) {
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    Tcl_Size from = std::max<Tcl_Size>(first, 0);
    Tcl_Size to = (last >= length) ? length - 1 : last;

    Tcl_Size count = 0;
    Tcl_Obj **elements = nullptr;
    if (Tcl_ListObjGetElements(interp, valueObj, &count, &elements) != TCL_OK) {
        return TCL_ERROR;
    }
    if (to >= count) {                  /* cannot happen: same string */
        to = count - 1;
    }
    Tcl_Size taken = (to >= from) ? to - from + 1 : 0;
    Tcl_SetObjResult(interp, Tcl_NewListObj(taken, elements + from));
    return TCL_OK;
}

/*
 * MyAssignCmd --
 *	Implements "myassign list ?varName ...?": stores the list's elements
 *	into object variables, pairwise, as far as both reach. Every store
 *	is attempted, left to right; a refused store does not stop the ones
 *	after it, and the first refusal is then reported.
 * Results:	A standard Tcl result; empty on success.
 * Side effects: Sets variables.
 */
QUORVEL_CMD(MyAssignCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;
    Tcl_Size count = 0;
    Tcl_Obj **elements = nullptr;

    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "list ?varName ...?");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK
            || Tcl_ListObjGetElements(interp, objv[1], &count, &elements)
                   != TCL_OK) {
        return TCL_ERROR;
    }

    /*
     * Write traces run scripts that may change the list argument's type,
     * which frees the element array; keep the elements themselves.
     */
    Tcl_Size names = static_cast<Tcl_Size>(objc - 2);
    std::vector<ObjRef> values(elements,
                               elements + std::min(count, names));

    Tcl_InterpState firstFailure = nullptr;
    for (std::size_t i = 0; i < values.size(); i++) {
        if (arrayName.Alive(interp) != TCL_OK) {
            /* A write trace destroyed it: nothing more is stored. */
            if (firstFailure == nullptr) {
                firstFailure = Tcl_SaveInterpState(interp, TCL_ERROR);
            }
            break;
        }
        if (Tcl_ObjSetVar2(interp, arrayName.get(), objv[i + 2],
                           values[i].get(), VAR_FLAGS) == nullptr
                && firstFailure == nullptr) {
            firstFailure = Tcl_SaveInterpState(interp, TCL_ERROR);
        }
    }
    if (firstFailure != nullptr) {
        return Tcl_RestoreInterpState(interp, firstFailure);
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

/*
 * MyListCmd --
 *	Implements "mylist ?varName ...?" (at least one name): the values of
 *	object variables as a list.
 * Results:	A standard Tcl result.
 * Side effects: Read traces run.
 */
QUORVEL_CMD(MyListCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;

    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?varName ...?");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK) {
        return TCL_ERROR;
    }
    /* Gathered aside, so that an error leaves no half-built result. */
    ObjRef listObj(Tcl_NewListObj(0, nullptr));
    for (int i = 1; i < objc; i++) {
        Tcl_Obj *valueObj = nullptr;
        if (GetPrivateVariable(interp, arrayName, objv[i], &valueObj,
                               false) != TCL_OK) {
            return TCL_ERROR;
        }
        Tcl_ListObjAppendElement(nullptr, listObj.get(), valueObj);
    }
    Tcl_SetObjResult(interp, listObj.get());
    return TCL_OK;
}

/*
 * MyConcatCmd --
 *	Implements "myconcat varName ?value ...?": appends the elements of
 *	the concatenated values to a list-valued object variable.
 * Results:	A standard Tcl result; the variable's new value.
 * Side effects: Creates or changes the variable.
 */
QUORVEL_CMD(MyConcatCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;
    Tcl_Obj *valueObj = nullptr;

    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName ?value ...?");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK
            || GetPrivateVariable(interp, arrayName, objv[1], &valueObj,
                                  true) != TCL_OK) {
        return TCL_ERROR;
    }
    ObjRef duplicate;
    valueObj = ValueToChange(valueObj, duplicate);
    ObjRef tail(Tcl_ConcatObj(objc - 2, objv + 2));
    if (Tcl_ListObjAppendList(interp, valueObj, tail.get()) != TCL_OK) {
        return TCL_ERROR;
    }
    return StoreAndReturn(interp, arrayName, objv[1], valueObj);
}

/*
 * MyAppendCmd --
 *	Implements "myappend varName ?value ...?": appends each value as one
 *	element to a list-valued object variable.
 * Results:	A standard Tcl result; the variable's new value.
 * Side effects: Creates or changes the variable.
 */
QUORVEL_CMD(MyAppendCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;
    Tcl_Obj *valueObj = nullptr;

    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName ?value ...?");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK
            || GetPrivateVariable(interp, arrayName, objv[1], &valueObj,
                                  true) != TCL_OK) {
        return TCL_ERROR;
    }
    ObjRef duplicate;
    valueObj = ValueToChange(valueObj, duplicate);
    for (int i = 2; i < objc; i++) {
        /* Only the first append can fail: afterwards it is a list. */
        if (Tcl_ListObjAppendElement(interp, valueObj, objv[i]) != TCL_OK) {
            return TCL_ERROR;
        }
    }
    return StoreAndReturn(interp, arrayName, objv[1], valueObj);
}

/*
 * MyDeleteCmd --
 *	Implements "mydelete varName ?index ...?": deletes the elements at
 *	the given positions of the list as it was when the command started.
 *	Out-of-range indexes are ignored, repeated ones count once.
 * Results:	A standard Tcl result; empty on success.
 * Side effects: Creates or changes the variable.
 */
QUORVEL_CMD(MyDeleteCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;
    Tcl_Obj *valueObj = nullptr;
    Tcl_Size length = 0;

    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName ?index ...?");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK
            || GetPrivateVariable(interp, arrayName, objv[1], &valueObj,
                                  true) != TCL_OK
            || Tcl_ListObjLength(interp, valueObj, &length) != TCL_OK) {
        return TCL_ERROR;
    }
    ObjRef duplicate;
    valueObj = ValueToChange(valueObj, duplicate);

    std::vector<int> indexes(static_cast<std::size_t>(objc - 2));
    for (int i = 2; i < objc; i++) {
        if (ParseIndex(interp, objv[i], length,
                       &indexes[static_cast<std::size_t>(i - 2)]) != TCL_OK) {
            return TCL_ERROR;           /* nothing deleted yet */
        }
    }
    std::sort(indexes.begin(), indexes.end(),
              [](int a, int b) { return CompareInts(&a, &b) < 0; });
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(),
                                 [length](int index) {
                                     return index < 0 || index >= length;
                                 }),
                  indexes.end());

    if (indexes.size() > 1) {
        /*
         * Several positions: one pass over the list instead of one shift
         * of its tail per position. The kept elements are held by a list
         * of their own while the value's list is replaced in place.
         */
        Tcl_Size count = 0;
        Tcl_Obj **elements = nullptr;
        if (Tcl_ListObjGetElements(interp, valueObj, &count, &elements) != TCL_OK) {
            return TCL_ERROR;
        }
        std::vector<Tcl_Obj *> kept;
        kept.reserve(static_cast<std::size_t>(count) - indexes.size());
        std::size_t next = 0;
        for (Tcl_Size i = 0; i < count; i++) {
            if (next < indexes.size() && indexes[next] == i) {
                next++;
                continue;
            }
            kept.push_back(elements[i]);
        }
        ObjRef keep(Tcl_NewListObj(static_cast<Tcl_Size>(kept.size()), kept.data()));
        Tcl_ListObjGetElements(nullptr, keep.get(), &count, &elements);
        Tcl_SetListObj(valueObj, count, elements);
        indexes.clear();
    }

    /* Highest first, so no deletion moves a position still to delete. */
    for (std::size_t i = indexes.size(); i-- > 0;) {
        int index = indexes[i];
        if (i > 0 && indexes[i - 1] == index) {
            continue;
        }
        if (index < 0 || index >= length) {
            continue;
        }
        if (Tcl_ListObjReplace(interp, valueObj, index, 1, 0, nullptr)
                != TCL_OK) {
            return TCL_ERROR;
        }
    }
    if (StoreBack(interp, arrayName, objv[1], valueObj) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

/*
 * MyInsertCmd --
 *	Implements "myinsert varName index ?element ...?": inserts elements
 *	before the position; "end" appends, other indexes are clamped to the
 *	list.
 * Results:	A standard Tcl result; empty on success.
 * Side effects: Creates or changes the variable.
 */
QUORVEL_CMD(MyInsertCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;
    Tcl_Obj *valueObj = nullptr;
    Tcl_Size length = 0;
    Tcl_Size position = 0;

    if (objc < 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName index ?element ...?");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK
            || GetPrivateVariable(interp, arrayName, objv[1], &valueObj,
                                  true) != TCL_OK
            || Tcl_ListObjLength(interp, valueObj, &length) != TCL_OK) {
        return TCL_ERROR;
    }
    if (std::strcmp(Tcl_GetString(objv[2]), "end") == 0) {
        position = length;
    } else if (ParseListIndex(interp, objv[2], length, &position) != TCL_OK) {
        return TCL_ERROR;
    }
    ObjRef duplicate;
    valueObj = ValueToChange(valueObj, duplicate);

    /* The list call counts a negative position as 0 and one past the
     * end as the end; the clamping here only keeps that explicit. */
    Tcl_Size at = (position < 0) ? 0 : std::min<Tcl_Size>(position, length);
    if (Tcl_ListObjReplace(interp, valueObj, at, 0, objc - 3, objv + 3)
            != TCL_OK) {
        return TCL_ERROR;
    }
    if (StoreBack(interp, arrayName, objv[1], valueObj) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

/*
 * MyReplaceCmd --
 *	Implements "myreplace varName first last ?element ...?": replaces
 *	the elements from first to last by the given ones. A range beyond
 *	the end appends; an empty range only inserts.
 * Results:	A standard Tcl result; empty on success.
 * Side effects: Creates or changes the variable.
 */
QUORVEL_CMD(MyReplaceCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;
    Tcl_Obj *valueObj = nullptr;
    Tcl_Size length = 0;
    Tcl_Size first = 0;
    Tcl_Size last = 0;

    if (objc < 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "varName first last ?element ...?");
        return TCL_ERROR;
    }
    if (FindObjectArray(interp, statePtr, arrayName) != TCL_OK
            || GetPrivateVariable(interp, arrayName, objv[1], &valueObj,
                                  true) != TCL_OK
            || Tcl_ListObjLength(interp, valueObj, &length) != TCL_OK
            || ParseListIndex(interp, objv[2], length, &first) != TCL_OK
            || ParseListIndex(interp, objv[3], length, &last) != TCL_OK) {
        return TCL_ERROR;
    }
    if (first < 0) {
        first = 0;
    }
    /*
     * In 64 bits, so that no pair of indexes overflows; a range that is
     * empty or lies beyond the end deletes nothing.
     */
    long long count = static_cast<long long>(last) - first + 1;
    long long room = static_cast<long long>(length) - first;
    count = std::max(0LL, std::min(count, room));
    Tcl_Size at = std::min<Tcl_Size>(first, length);

    ObjRef duplicate;
    valueObj = ValueToChange(valueObj, duplicate);
    if (Tcl_ListObjReplace(interp, valueObj, at, static_cast<Tcl_Size>(count),
                           objc - 4, objv + 4) != TCL_OK) {
        return TCL_ERROR;
    }
    if (StoreBack(interp, arrayName, objv[1], valueObj) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}
