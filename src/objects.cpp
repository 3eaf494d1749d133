/*
 * objects.cpp --
 *
 *	Objects: the per-class creation and destruction commands, the life of
 *	an object's record, and throw, which raises an error labelled with
 *	the current object.
 *
 *	An object lives as long as its procedure: destroying it deletes the
 *	procedure, and deleting the procedure (rename, proc over it, the
 *	deletion of its namespace) destroys the object, destructor included.
 *	Creation and destruction are non-recursive, like member calls, so
 *	constructors and destructors nest as deeply as the recursion limit
 *	allows and may yield in coroutines.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <cstring>
#include <string>

namespace quorvel {

namespace {

void ObjectProcTraced(ClientData clientData, Tcl_Interp *interp,
                      const char *oldName, const char *newName, int flags);

/*
 * UnsetObjectArray --
 *	Removes the object's variables: the global array of its name. A
 *	scalar of that name is someone else's and stays.
 */
void
UnsetObjectArray(Tcl_Interp *interp, Tcl_Obj *name)
{
    /* An array (or nothing) reads as nullptr; without TCL_LEAVE_ERR_MSG
     * no message is made for it. */
    if (Tcl_ObjGetVar2(interp, name, nullptr, TCL_GLOBAL_ONLY) == nullptr) {
        Tcl_UnsetVar2(interp, Tcl_GetString(name), nullptr, TCL_GLOBAL_ONLY);
    }
}

/*
 * TakeOutOfTable --
 *	Ends the object's life as an object: its body copies, its entry and
 *	its place in its class's count go, and with them the table's hold.
 *	No script runs here. The caller holds the record.
 */
void
TakeOutOfTable(PackageState *statePtr, ObjectRecord *objPtr)
{
    ForgetObjectCopies(statePtr, objPtr);
    statePtr->dispatchEpoch++;
    Tcl_DeleteHashEntry(objPtr->entry);
    objPtr->entry = nullptr;
    objPtr->classPtr->objectCount--;
    objPtr->classPtr = nullptr;         /* the class may go from now on */
    Release(objPtr);
}

/*
 * FinishDestruction --
 *	What follows the destructor: the entry goes, then the array, then
 *	the procedure (unless it is being deleted already). The array goes
 *	before the procedure, so that a delete trace on the procedure that
 *	makes a new object of the same name keeps the newcomer's variables.
 *	Unset and delete traces run scripts; the caller holds the record.
 */
void
FinishDestruction(Tcl_Interp *interp, PackageState *statePtr,
                  ObjectRecord *objPtr, bool deleteProcedure)
{
    if (!ObjectAlive(objPtr)) {
        return;
    }
    TakeOutOfTable(statePtr, objPtr);
    UnsetObjectArray(interp, objPtr->name);
    if (deleteProcedure && objPtr->token != nullptr) {
        Tcl_DeleteCommandFromToken(interp, objPtr->token);
    }
}

/*
 * CallWord --
 *	A word that calls the object's procedure from here: its name when
 *	that reaches it, otherwise its full name.
 * Results:	A new reference, or nullptr when no name reaches it (its
 *	namespace was deleted while one of its frames is suspended, or it is
 *	being deleted); then it is called through its token.
 */
Tcl_Obj *
CallWord(Tcl_Interp *interp, ObjectRecord *objPtr)
{
    if (Tcl_GetCommandFromObj(interp, objPtr->name) == objPtr->token) {
        Tcl_IncrRefCount(objPtr->name);
        return objPtr->name;
    }
    Tcl_Obj *full = Tcl_NewObj();
    Tcl_IncrRefCount(full);
    Tcl_GetCommandFullName(interp, objPtr->token, full);
    if (Tcl_GetCommandFromObj(interp, full) == objPtr->token) {
        return full;
    }
    Tcl_DecrRefCount(full);
    return nullptr;
}

/*
 * ProcedureCanRun --
 *	Whether the procedure can still take a frame. A procedure whose
 *	deletion was entered again while its delete traces ran (a trace that
 *	deletes the procedure's namespace, whose teardown deletes it once
 *	more) has lost its name in its namespace, and that namespace may be
 *	gone entirely: Tcl cannot run a procedure there. Its full name then
 *	ends in the namespace separator (Tcl 8.6) or is empty (Tcl 9, which
 *	also forgets the namespace).
 */
bool
ProcedureCanRun(Tcl_Interp *interp, Tcl_Command token)
{
    ObjRef full(Tcl_NewObj());
    Tcl_GetCommandFullName(interp, token, full.get());
    Tcl_Size length = 0;
    const char *text = Tcl_GetStringFromObj(full.get(), &length);
    if (length == 0) {
        return false;                   /* Tcl 9: no namespace left at all */
    }
    return length < 2 || text[length - 1] != ':' || text[length - 2] != ':';
}

/*
 * CallDestructorNow --
 *	Runs the destructor on the C stack, for the cases that cannot wait
 *	for the interpreter's trampoline (a delete trace). Calling the
 *	procedure through dispatch makes it a member call like any other.
 * Results:	The call's code.
 */
int
CallDestructorNow(Tcl_Interp *interp, PackageState *statePtr, ObjectRecord *objPtr)
{
    if (!ProcedureCanRun(interp, objPtr->token)) {
        return TCL_OK;
    }
    Tcl_Obj *word = CallWord(interp, objPtr);
    Tcl_Obj *callv[2] = {word != nullptr ? word : objPtr->name, statePtr->minusWord};
    int code = word != nullptr ? Tcl_EvalObjv(interp, 2, callv, 0)
                               : CallToken(interp, objPtr->token, 2, callv);
    if (word != nullptr) {
        Tcl_DecrRefCount(word);
    }
    return code == -1 ? TCL_OK : code;
}

/*
 * ObjectProcTraced --
 *	Delete trace of an object's procedure. When the procedure goes while
 *	the object lives (and the interpreter is not being deleted), the
 *	object is destroyed: its destructor runs while the procedure can
 *	still be called, then its entry and array go. An error of the
 *	destructor is reported as a background error, since the command
 *	that deleted the procedure has its own outcome. The trace's hold on
 *	the record ends here, after every use of it.
 */
void
ObjectProcTraced(ClientData clientData, Tcl_Interp *interp, const char *oldName,
                 const char *, int flags)
{
    auto *objPtr = static_cast<ObjectRecord *>(clientData);
    if (!(flags & TCL_TRACE_DELETE)) {
        return;
    }
    if (oldName != nullptr && objPtr->lastName == nullptr) {
        objPtr->lastName = Tcl_NewStringObj(oldName, -1);
        Tcl_IncrRefCount(objPtr->lastName);
    }
    if (ObjectAlive(objPtr) && !objPtr->destroying && objPtr->token != nullptr
        && !Tcl_InterpDeleted(interp)) {
        PackageState *statePtr = objPtr->classPtr->state;
        objPtr->destroying = true;
        InterpStateGuard keep(interp);
        int code = CallDestructorNow(interp, statePtr, objPtr);
        if (code == TCL_ERROR) {
            Tcl_BackgroundException(interp, code);
        }
        FinishDestruction(interp, statePtr, objPtr, false);
    }
    objPtr->token = nullptr;
    Release(objPtr);
}


/*
 * CheckObjectName --
 *	The checks of a new object's name that need no script: free in the
 *	table, no package command replaced, no other object's procedure
 *	replaced under another spelling of its name, a name that can hold
 *	variables, and a namespace whose commands do not hide the package's
 *	from member bodies.
 * Results:	TCL_OK, or TCL_ERROR with a message.
 */
int
CheckObjectName(Tcl_Interp *interp, PackageState *statePtr, Tcl_Obj *objectName)
{
    Tcl_Size length = 0;
    const char *name = Tcl_GetStringFromObj(objectName, &length);
    if (Tcl_FindHashEntry(&statePtr->objects, name) != nullptr) {
        return AlreadyExists(interp, "Object", objectName);
    }
    /*
     * The command that "proc" would replace. A new name at global level
     * (the usual case) finds none, and then no name lookup of any other
     * kind can find one either.
     */
    Tcl_Command existing = Tcl_FindCommand(interp, name, nullptr, TCL_NAMESPACE_ONLY);
    bool atGlobal = Tcl_GetCurrentNamespace(interp) == Tcl_GetGlobalNamespace(interp);
    std::string taken;
    if ((existing != nullptr || !atGlobal)
        && TakenByPackage(interp, statePtr, objectName, &taken)) {
        return Fail(interp, Tcl_ObjPrintf("Object '%s' would replace the command '%s'",
                                          name, taken.c_str()),
                    "NAME", "RESERVED", Tcl_NewStringObj(taken.c_str(), -1));
    }

    /* Another spelling of an object's name reaches that object's
     * procedure. */
    if (existing != nullptr) {
        ObjRef full(Tcl_NewObj());
        Tcl_GetCommandFullName(interp, existing, full.get());
        auto *otherPtr = static_cast<ObjectRecord *>(Tcl_CommandTraceInfo(
            interp, Tcl_GetString(full.get()), 0, ObjectProcTraced, nullptr));
        if (otherPtr != nullptr && ObjectAlive(otherPtr)) {
            return AlreadyExists(interp, "Object", objectName);
        }
    }

    /* "p(1)" names an array element: no array of that name can exist. */
    if (length > 0 && name[length - 1] == ')' && std::strchr(name, '(') != nullptr) {
        return Fail(interp, Tcl_ObjPrintf(
            "Object '%s' cannot hold variables: its name is an array element's", name),
            "NAME", "ELEMENT", objectName);
    }

    Tcl_Namespace *nsPtr = NamespaceOfCommand(interp, name);
    const char *command = nullptr;
    if (nsPtr != nullptr && nsPtr != Tcl_GetGlobalNamespace(interp)
        && ShadowedPackageCommand(interp, statePtr, nsPtr, &command, &taken)) {
        return Fail(interp, Tcl_ObjPrintf(
            "Object '%s' would run its members in namespace '%s', where '%s' is '%s', not the package's",
            name, nsPtr->fullName, command, taken.c_str()),
            "NAME", "SHADOWED", Tcl_NewStringObj(taken.c_str(), -1));
    }
    return TCL_OK;
}

/*
 * ProcedureBody --
 *	The text "quorvelExec NAME $method $args", the name quoted as a
 *	list quotes its second element, so that it is one word whatever
 *	characters it holds; the text is the one a list of the first two
 *	words would give.
 */
Tcl_Obj *
ProcedureBody(Tcl_Obj *objectName)
{
    static const char head[] = "quorvelExec ";
    static const char tail[] = " $method $args";
    Tcl_Size nameLength = 0;
    const char *name = Tcl_GetStringFromObj(objectName, &nameLength);
    if (nameLength > 0 && name[0] == '#') {
        /* Tcl_ScanElement quotes a leading # as a list's first element
         * needs; as the second, a list leaves it bare. */
        Tcl_Obj *words[2] = {Tcl_NewStringObj(head, sizeof(head) - 2), objectName};
        Tcl_Obj *body = Tcl_NewListObj(2, words);
        Tcl_AppendToObj(body, tail, -1);
        return body;
    }
    int flags = 0;
    Tcl_Size quoted = Tcl_ScanCountedElement(name, nameLength, &flags);
    Tcl_Size room = static_cast<Tcl_Size>(sizeof(head) - 1) + quoted
        + static_cast<Tcl_Size>(sizeof(tail) - 1);
    Tcl_Obj *body = Tcl_NewObj();
    Tcl_SetObjLength(body, room);
    char *text = Tcl_GetString(body);
    std::memcpy(text, head, sizeof(head) - 1);
    Tcl_Size length = static_cast<Tcl_Size>(sizeof(head) - 1);
    length += Tcl_ConvertCountedElement(name, nameLength, text + length, flags);
    std::memcpy(text + length, tail, sizeof(tail) - 1);
    length += static_cast<Tcl_Size>(sizeof(tail) - 1);
    Tcl_SetObjLength(body, length);
    return body;
}

/*
 * DefineProcedure --
 *	proc NAME {method args} {quorvelExec NAME $method $args}, each part
 *	one word whatever characters the name holds, at the current level;
 *	then the procedure is known by its token, with a delete trace.
 *	The proc command is evaluated as a list without a string form: Tcl
 *	runs its words as they are and looks for no source position of the
 *	body, which from inside a compiled procedure would cost a walk of
 *	that procedure's whole command map.
 * Results:	A standard Tcl result.
 */
int
DefineProcedure(Tcl_Interp *interp, PackageState *statePtr, ObjectRecord *objPtr)
{
    Tcl_Obj *objectName = objPtr->name;
    Tcl_Obj *procv[4] = {statePtr->procWord, objectName, statePtr->formalsWord,
                         ProcedureBody(objectName)};
    ObjRef command(Tcl_NewListObj(4, procv));
    int code = Tcl_EvalObjEx(interp, command.get(), 0);
    if (code == TCL_OK && !ObjectAlive(objPtr)) {
        /* A replaced proc ran a script that destroyed the object. */
        return NoSuch(interp, "Object", objectName);
    }
    if (code != TCL_OK) {
        return code;
    }
    objPtr->token = Tcl_GetCommandFromObj(interp, objectName);
    if (objPtr->token != nullptr) {
        /* The name finds that procedure from here, as it just did. */
        objPtr->refs++;                 /* the trace's hold */
        Tcl_TraceCommand(interp, Tcl_GetString(objectName), TCL_TRACE_DELETE,
                         ObjectProcTraced, objPtr);
    }
    return TCL_OK;
}

/*
 * AbandonObject --
 *	After a failed creation: the entry and the procedure go (the
 *	destructor does not run); variables the constructor set stay. The
 *	constructor may have destroyed the object already.
 */
void
AbandonObject(Tcl_Interp *interp, PackageState *statePtr, ObjectRecord *objPtr)
{
    if (!ObjectAlive(objPtr)) {
        return;
    }
    objPtr->destroying = true;
    TakeOutOfTable(statePtr, objPtr);
    if (objPtr->token != nullptr) {
        Tcl_DeleteCommandFromToken(interp, objPtr->token);
    }
}

/* The words of a call that the interpreter runs after the command has
 * returned to the trampoline, freed by the call's callback. */
Tcl_Obj **
NewWords(int count)
{
    return static_cast<Tcl_Obj **>(
        AllocRecordMemory(sizeof(Tcl_Obj *) * static_cast<std::size_t>(count)));
}

/*
 * CreateDone --
 *	Runs when the constructor call has ended: a constructor that
 *	destroyed its own object makes the creation fail, and a failed
 *	creation takes the object away again, keeping the error.
 */
int
CreateDone(ClientData data[], Tcl_Interp *interp, int result)
{
    auto *objPtr = static_cast<ObjectRecord *>(data[0]);
    auto *callv = static_cast<Tcl_Obj **>(data[1]);
    auto *statePtr = static_cast<PackageState *>(data[2]);
    if (callv != nullptr) {
        FreeRecordMemory(callv);
    }
    if (result == TCL_OK && !ObjectAlive(objPtr)) {
        result = Fail(interp, Tcl_ObjPrintf("Object '%s' was destroyed by its constructor",
                                            Tcl_GetString(objPtr->name)),
                      "DESTROYED", nullptr, objPtr->name);
    }
    if (result != TCL_OK) {
        InterpStateGuard keepError(interp, result);
        AbandonObject(interp, statePtr, objPtr);
        result = TCL_ERROR;
    }
    Release(objPtr);              /* the creation's hold */
    return result;
}

/*
 * DestroyDone --
 *	Runs when the destructor call has ended, or at once when there was
 *	nothing to call: what the destructor left is the outcome, also when
 *	it failed, and the object goes whatever happened.
 */
int
DestroyDone(ClientData data[], Tcl_Interp *interp, int result)
{
    auto *objPtr = static_cast<ObjectRecord *>(data[0]);
    auto *statePtr = static_cast<PackageState *>(data[1]);
    auto *callv = static_cast<Tcl_Obj **>(data[2]);
    if (callv != nullptr) {
        Tcl_DecrRefCount(callv[0]);
        FreeRecordMemory(callv);
    }
    if (result == TCL_OK) {
        /* Traces that run meanwhile leave the result alone or set their
         * own; only the result value needs keeping. */
        ObjRef kept(Tcl_GetObjResult(interp));
        FinishDestruction(interp, statePtr, objPtr, true);
        Tcl_SetObjResult(interp, kept.get());
    } else {
        InterpStateGuard keep(interp, result);
        FinishDestruction(interp, statePtr, objPtr, true);
    }
    Release(objPtr);              /* the destruction's hold */
    return result == TCL_ERROR ? TCL_ERROR : TCL_OK;
}

} // namespace

/*
 * Release --
 *	Drops one hold on an object record; the last frees it.
 */
void
Release(ObjectRecord *objPtr)
{
    if (--objPtr->refs == 0) {
        Tcl_DecrRefCount(objPtr->name);
        if (objPtr->lastName != nullptr) {
            Tcl_DecrRefCount(objPtr->lastName);
        }
        FreeRecord(objPtr);
    }
}

/*
 * TakenByPackage --
 *	Whether a command of this name, made here, would replace one of the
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
    if (IsPackageData(statePtr, info.objClientData)) {
        return true;
    }
    static const char prefix[] = QUORVEL_PRIOR_NAMESPACE "::";
    return whichPtr->compare(0, sizeof(prefix) - 1, prefix) == 0;
}

/*
 * NamespaceOfCommand --
 *	The namespace in which a command NAME made from here (by proc,
 *	rename, ...) lands; for an object, the namespace in which its member
 *	bodies run.
 * Results:	The namespace, or nullptr when its qualifier names none
 *	(then proc fails by itself).
 */
Tcl_Namespace *
NamespaceOfCommand(Tcl_Interp *interp, const char *name)
{
    std::string text = name;
    std::size_t last = text.rfind("::");
    if (last == std::string::npos) {
        return Tcl_GetCurrentNamespace(interp);
    }
    std::size_t end = last;
    while (end > 0 && text[end - 1] == ':') {
        end--;
    }
    if (end == 0) {
        return text[0] == ':' ? Tcl_GetGlobalNamespace(interp)
                              : Tcl_GetCurrentNamespace(interp);
    }
    return Tcl_FindNamespace(interp, text.substr(0, end).c_str(), nullptr, 0);
}

/*
 * LiveCurrentObject --
 *	The current object for a command that acts on it, or nullptr with
 *	"Not in an object" outside members and "Object '<name>' does not
 *	exist" once the running member's object is destroyed: a member that
 *	goes on after its object is gone acts on nothing, least of all on a
 *	newer object of the same name.
 */
ObjectRecord *
LiveCurrentObject(Tcl_Interp *interp, PackageState *statePtr)
{
    ObjectRecord *objPtr = CurrentObject(statePtr);
    if (objPtr == nullptr) {
        NotInObject(interp);
        return nullptr;
    }
    if (!ObjectAlive(objPtr)) {
        NoSuch(interp, "Object", objPtr->name);
        return nullptr;
    }
    return objPtr;
}

/*
 * CreateObjectNRCmd --
 *	Implement "ClassName objectName ?arg ...?": enter the object, define
 *	its procedure and run the constructor (non-recursively).
 * Results:	The constructor's result, or its error.
 * Side effects: On failure the procedure and the entry are removed again.
 */
int
CreateObjectNRCmd(ClientData clientData, Tcl_Interp *interp, int objc,
                  Tcl_Obj *const objv[])
{
    auto *classPtr = static_cast<ClassRecord *>(clientData);
    if (classPtr == nullptr) {
        return ClassGoneCmd(clientData, interp, objc, objv);
    }
    /* The class may be gone once the constructor has run. */
    PackageState *statePtr = classPtr->state;
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "objectName ?args ...?");
        return TCL_ERROR;
    }
    Tcl_Obj *objectName = objv[1];
    if (CheckObjectName(interp, statePtr, objectName) != TCL_OK) {
        return TCL_ERROR;
    }

    auto *objPtr = NewRecord<ObjectRecord>();
    objPtr->name = objectName;
    Tcl_IncrRefCount(objectName);
    objPtr->classPtr = classPtr;
    int isNew = 0;
    objPtr->entry = Tcl_CreateHashEntry(&statePtr->objects,
                                        Tcl_GetString(objectName), &isNew);
    Tcl_SetHashValue(objPtr->entry, objPtr);
    classPtr->objectCount++;
    objPtr->refs = 2;                   /* the table's and the creation's */

    if (DefineProcedure(interp, statePtr, objPtr) != TCL_OK) {
        ClientData data[3] = {objPtr, nullptr, statePtr};
        return CreateDone(data, interp, TCL_ERROR);
    }

    /* NAME + ?arg ...?, run by the trampoline after this returns. */
    Tcl_Obj **callv = NewWords(objc);
    callv[0] = objectName;
    callv[1] = statePtr->plusWord;
    for (int i = 2; i < objc; i++) {
        callv[i] = objv[i];
    }
    Tcl_NRAddCallback(interp, CreateDone, objPtr, callv, statePtr, nullptr);
    return Tcl_NREvalObjv(interp, objc, callv, 0);
}

/*
 * DestroyObjectNRCmd --
 *	Implement "~ClassName objectName": run the destructor, then remove
 *	the entry, the object's array and the procedure. A failing destructor
 *	does not stop the removal; its error is returned once the object is
 *	gone. Destroying an object whose destruction is under way (from its
 *	own destructor, say) does nothing.
 * Results:	The destructor's result, or its error.
 * Side effects: The object is gone.
 */
int
DestroyObjectNRCmd(ClientData clientData, Tcl_Interp *interp, int objc,
                   Tcl_Obj *const objv[])
{
    auto *classPtr = static_cast<ClassRecord *>(clientData);
    if (classPtr == nullptr) {
        return ClassGoneCmd(clientData, interp, objc, objv);
    }
    PackageState *statePtr = classPtr->state;
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "objectName");
        return TCL_ERROR;
    }
    Tcl_Obj *objectName = objv[1];
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&statePtr->objects,
                                            Tcl_GetString(objectName));
    if (hPtr == nullptr) {
        return NoSuch(interp, "Object", objectName);
    }
    auto *objPtr = static_cast<ObjectRecord *>(Tcl_GetHashValue(hPtr));
    if (objPtr->classPtr != classPtr) {
        return Fail(interp, Tcl_ObjPrintf("Object '%s' is not of class '%s'",
                                          Tcl_GetString(objectName),
                                          Tcl_GetString(classPtr->name)),
                    "CLASS", "MISMATCH", objectName, classPtr->name);
    }
    Tcl_ResetResult(interp);
    if (objPtr->destroying) {
        return TCL_OK;
    }
    objPtr->destroying = true;
    objPtr->refs++;                     /* the destruction's hold */

    Tcl_Obj *word = objPtr->token != nullptr ? CallWord(interp, objPtr) : nullptr;
    if (word == nullptr) {
        int code = objPtr->token != nullptr ? CallDestructorNow(interp, statePtr, objPtr)
                                            : TCL_OK;
        ClientData data[3] = {objPtr, statePtr, nullptr};
        return DestroyDone(data, interp, code);
    }
    Tcl_Obj **callv = NewWords(2);
    callv[0] = word;                    /* a reference of its own */
    callv[1] = statePtr->minusWord;
    Tcl_NRAddCallback(interp, DestroyDone, objPtr, statePtr, callv, nullptr);
    return Tcl_NREvalObjv(interp, 2, callv, 0);
}

/*
 * ReleaseObjectRecords --
 *	At interpreter deletion: drops the table's holds and the traces of
 *	procedures that are still there. No destructor runs.
 */
void
ReleaseObjectRecords(PackageState *statePtr)
{
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->objects, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        auto *objPtr = static_cast<ObjectRecord *>(Tcl_GetHashValue(hPtr));
        objPtr->entry = nullptr;
        objPtr->classPtr = nullptr;
        if (objPtr->token != nullptr) {
            UntraceToken(statePtr->interp, objPtr->token, TCL_TRACE_DELETE,
                         ObjectProcTraced, objPtr);
            objPtr->token = nullptr;
            Release(objPtr);      /* the trace's */
        }
        Release(objPtr);          /* the table's */
    }
    Tcl_DeleteHashTable(&statePtr->objects);
}

} // namespace quorvel
