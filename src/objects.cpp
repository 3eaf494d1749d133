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

#include <cstdint>
#include <cstring>
#include <string>

namespace quorvel {

namespace {

void ObjectProcTraced(ClientData clientData, Tcl_Interp *interp,
                      const char *oldName, const char *newName, int flags);

/* The operations of an object's procedure that its trace hears of. */
constexpr int procedureTraceFlags = TCL_TRACE_DELETE | TCL_TRACE_RENAME;

/*
 * ShadowedFailure --
 *	The error of an object whose members would run in a namespace where
 *	the package command `command` is the command `taken`.
 */
int
ShadowedFailure(Tcl_Interp *interp, const char *name, Tcl_Namespace *nsPtr,
                const char *command, const std::string &taken)
{
    return Fail(interp, Tcl_ObjPrintf(
        "Object '%s' would run its members in namespace '%s', where '%s' is '%s', not the package's",
        name, nsPtr->fullName, command, taken.c_str()),
        "NAME", "SHADOWED", Tcl_NewStringObj(taken.c_str(), -1));
}

/*
 * NoteRename --
 *	After a rename of the object's procedure: whether its new namespace
 *	reaches another command under one of the package's names, as
 *	creation refuses. If so the object records where its procedure went
 *	and its member calls fail until it leaves (CheckMovedObject); the
 *	last call is forgotten, so that the next one asks.
 */
void
NoteRename(Tcl_Interp *interp, ObjectRecord *objPtr, const char *newName)
{
    objPtr->moved = false;
    if (!ObjectAlive(objPtr) || newName == nullptr || Tcl_InterpDeleted(interp)) {
        return;
    }
    PackageState *statePtr = objPtr->classPtr->state;
    Tcl_Namespace *nsPtr = NamespaceOfCommand(interp, newName);
    const char *command = nullptr;
    std::string taken;
    if (nsPtr != nullptr && nsPtr != Tcl_GetGlobalNamespace(interp)
        && ShadowedPackageCommand(interp, statePtr, nsPtr, &command, &taken)) {
        objPtr->moved = true;
        statePtr->dispatchEpoch++;
    }
}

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

/* Whether a list writes a name as it is, without quoting: letters,
 * digits and the punctuation of everyday names. */
bool
ListLeavesBare(const char *text, Tcl_Size length)
{
    for (Tcl_Size i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '.' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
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
    constexpr Tcl_Size headLength = sizeof(head) - 1;
    constexpr Tcl_Size tailLength = sizeof(tail) - 1;
    Tcl_Size nameLength = 0;
    const char *name = Tcl_GetStringFromObj(objectName, &nameLength);
    char buffer[200];
    if (nameLength > 0
        && nameLength <= static_cast<Tcl_Size>(sizeof(buffer)) - headLength - tailLength
        && ListLeavesBare(name, nameLength)) {
        /* The usual name: put together on the stack, one allocation. */
        std::memcpy(buffer, head, headLength);
        std::memcpy(buffer + headLength, name, static_cast<std::size_t>(nameLength));
        std::memcpy(buffer + headLength + nameLength, tail, tailLength);
        return Tcl_NewStringObj(buffer, headLength + nameLength + tailLength);
    }
    if (nameLength > 0 && name[0] == '#') {
        /* Tcl_ScanElement quotes a leading # as a list's first element
         * needs; as the second, a list leaves it bare. */
        Tcl_Obj *words[2] = {Tcl_NewStringObj(head, headLength - 1), objectName};
        Tcl_Obj *body = Tcl_NewListObj(2, words);
        Tcl_AppendToObj(body, tail, -1);
        return body;
    }
    int flags = 0;
    Tcl_Size quoted = Tcl_ScanCountedElement(name, nameLength, &flags);
    Tcl_Size room = headLength + quoted + tailLength;
    Tcl_Obj *body = Tcl_NewObj();
    Tcl_SetObjLength(body, room);
    char *text = Tcl_GetString(body);
    std::memcpy(text, head, headLength);
    Tcl_Size length = headLength;
    length += Tcl_ConvertCountedElement(name, nameLength, text + length, flags);
    std::memcpy(text + length, tail, tailLength);
    length += tailLength;
    Tcl_SetObjLength(body, length);
    return body;
}

/*
 * NamespaceOfToken --
 *	The namespace of a command that is known to live.
 */
Tcl_Namespace *
NamespaceOfToken(Tcl_Command token)
{
    Tcl_CmdInfo info;
    return Tcl_GetCommandInfoFromToken(token, &info) ? info.namespacePtr : nullptr;
}

/*
 * TracedRecord --
 *	The record of the first object trace that a command carries, or
 *	nullptr: whether the command is (or was) an object's procedure.
 */
ObjectRecord *
TracedRecord(Tcl_Interp *interp, Tcl_Command token)
{
    ObjRef full(Tcl_NewObj());
    Tcl_GetCommandFullName(interp, token, full.get());
    return static_cast<ObjectRecord *>(Tcl_CommandTraceInfo(
        interp, Tcl_GetString(full.get()), 0, ObjectProcTraced, nullptr));
}

/*
 * OwnTraceAt --
 *	Whether the command at a full name carries this record's trace: then
 *	it is the record's procedure, alive. (A command that Tcl freed
 *	without its callbacks is found by no name, and no other command
 *	carries the record's trace.)
 */
bool
OwnTraceAt(Tcl_Interp *interp, const char *fullName, ObjectRecord *objPtr)
{
    /* Looked up first without a message: the trace query leaves one
     * for a name that finds nothing. */
    if (Tcl_FindCommand(interp, fullName, nullptr, TCL_GLOBAL_ONLY) == nullptr) {
        return false;
    }
    ClientData data = nullptr;
    while ((data = Tcl_CommandTraceInfo(interp, fullName, 0, ObjectProcTraced,
                                        data)) != nullptr) {
        if (data == objPtr) {
            return true;
        }
    }
    return false;
}

/*
 * QualifierEnd --
 *	Where the namespace qualifier of a command name ends: before its
 *	last "::" and the colons that run into it ("a::b" of "a::b:::c").
 *	npos for a name without one.
 */
std::size_t
QualifierEnd(const std::string &text)
{
    std::size_t end = text.rfind("::");
    if (end == std::string::npos) {
        return end;
    }
    while (end > 0 && text[end - 1] == ':') {
        end--;
    }
    return end;
}

/*
 * CallingWord --
 *	The word that calls the object's procedure from here: the object's
 *	name when that finds the procedure, else its full name `full`.
 */
Tcl_Obj *
CallingWord(Tcl_Interp *interp, ObjectRecord *objPtr, Tcl_Obj *full)
{
    return Tcl_GetCommandFromObj(interp, objPtr->name) == objPtr->token ? objPtr->name : full;
}

/*
 * NamespacePart --
 *	The namespace of a command's full name: "::a::b" of "::a::b::c",
 *	"::" of "::c"; a procedure whose entry is gone reads "::a::b::" or
 *	"::". Empty when the name is empty (Tcl 9 forgets the namespace of a
 *	procedure whose namespace went during its deletion).
 */
std::string
NamespacePart(const char *fullName)
{
    std::string text = fullName;
    if (text.empty()) {
        return text;
    }
    std::size_t end = QualifierEnd(text);
    return end == std::string::npos || end == 0 ? std::string("::") : text.substr(0, end);
}

/*
 * NamespaceGoing --
 *	Whether the namespace of that full name is being deleted or gone.
 *	While its teardown deletes its commands Tcl still finds it by name
 *	from C, but "namespace exists" says no, and no lookup from outside
 *	reaches the namespace of a parent being torn down. A namespace
 *	deleted while one of its frames runs loses its name, which a new
 *	namespace may take: with `expected`, the namespace that the name
 *	finds must be that one.
 */
bool
NamespaceGoing(Tcl_Interp *interp, PackageState *statePtr, const std::string &nsName,
               Tcl_Namespace *expected = nullptr)
{
    if (expected != nullptr
        && Tcl_FindNamespace(interp, nsName.c_str(), nullptr, TCL_GLOBAL_ONLY) != expected) {
        return true;
    }
    if (nsName == "::") {
        return false;
    }
    ObjRef name(Tcl_NewStringObj(nsName.c_str(), static_cast<Tcl_Size>(nsName.size())));
    ObjRef answer = AskTcl(interp, statePtr->namespaceExists, name.get());
    if (!answer) {
        return Tcl_FindNamespace(interp, nsName.c_str(), nullptr, TCL_GLOBAL_ONLY) == nullptr;
    }
    int exists = 0;
    if (Tcl_GetBooleanFromObj(nullptr, answer.get(), &exists) != TCL_OK) {
        exists = 0;
    }
    return !exists;
}

/* How the package can reach an object's procedure now. */
enum class Reach {
    Named,      /* a name reaches it: call it, delete it */
    Nameless,   /* alive, but its namespace is being deleted: no name
                 * reaches it, and it is neither called nor deleted */
    Gone        /* no procedure, or Tcl freed it behind the package */
};

/*
 * ProcedureReach --
 *	Vouches for the token before anything follows it: the command at
 *	the procedure's full name (kept by its rename trace) must carry the
 *	record's trace. A delete trace that makes a command under the name
 *	of the command being replaced (proc, interp alias or coroutine over
 *	a name) loses it: Tcl frees it without any callback.
 * Results:	The reach; for Named, *wordPtr is a new reference to the word
 *	that calls the procedure from here (its name when that reaches it,
 *	else its full name).
 */
Reach
ProcedureReach(Tcl_Interp *interp, PackageState *statePtr, ObjectRecord *objPtr,
               Tcl_Obj **wordPtr = nullptr)
{
    if (objPtr->token == nullptr || objPtr->procName == nullptr) {
        return Reach::Gone;
    }
    const char *full = Tcl_GetString(objPtr->procName);
    if (OwnTraceAt(interp, full, objPtr)) {
        if (wordPtr != nullptr) {
            *wordPtr = CallingWord(interp, objPtr, objPtr->procName);
            Tcl_IncrRefCount(*wordPtr);
        }
        return Reach::Named;
    }
    /*
     * Not found there: either Tcl freed the procedure, or no name reaches
     * its namespace any more (it is being deleted, or it was deleted while
     * one of its frames runs, and a namespace of the same name may have
     * been made since). Only where the name still leads to the
     * procedure's own namespace, alive, is the procedure known to be gone.
     */
    std::string ns = NamespacePart(full);
    Tcl_Namespace *found = ns.empty() ? nullptr
        : Tcl_FindNamespace(interp, ns.c_str(), nullptr, TCL_GLOBAL_ONLY);
    if (found == nullptr || found != objPtr->procNs
        || NamespaceGoing(interp, statePtr, ns, found)) {
        return Reach::Nameless;
    }
    return Reach::Gone;
}

/*
 * ForgetObject --
 *	Ends the life of an object whose procedure no name finds any more,
 *	its namespace alive: no destructor (nothing runs it), the entry and
 *	the array go. The trace keeps its hold. Tcl may still run it: a
 *	command made under the name while the procedure's delete traces run
 *	takes the name from the dying procedure, whose trace of the package's
 *	comes after. Where Tcl freed the procedure behind the package (and
 *	its traces with it) the record stays with Tcl's leak.
 */
void
ForgetObject(Tcl_Interp *interp, PackageState *statePtr, ObjectRecord *objPtr)
{
    Hold<ObjectRecord> hold(objPtr);
    objPtr->destroying = true;
    TakeOutOfTable(statePtr, objPtr);
    UnsetObjectArray(interp, objPtr->name);
}

/*
 * FinishDestruction --
 *	What follows the destructor: the entry goes, then the array, then
 *	the procedure (unless it is being deleted already, or no name
 *	reaches it). The array goes before the procedure, so that a delete
 *	trace on the procedure that makes a new object of the same name
 *	keeps the newcomer's variables. Unset and delete traces run scripts;
 *	the caller holds the record.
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
    if (deleteProcedure) {
        Reach reach = ProcedureReach(interp, statePtr, objPtr);
        if (reach == Reach::Named) {
            Tcl_DeleteCommandFromToken(interp, objPtr->token);
        }
    }
}

/*
 * RunDestructorInFrame --
 *	Runs the destructor where no name reaches the procedure, or where
 *	calling it would put a frame on a namespace being torn down (Tcl
 *	cannot run a command it is deleting that way, and every frame popped
 *	there walks the namespace's whole command table again). Tcl's apply
 *	(kept by its token, whatever a script did to the name) runs a lambda
 *	with the procedure's own formals and body in the namespace given, so
 *	the destructor has a frame like the procedure's; the call's first
 *	word is the procedure's full name, so that "info level 0" names the
 *	procedure, not apply (a destructor that renames [lindex [info level
 *	0] 0] away must not take Tcl's apply with it).
 * Results:	The call's code.
 */
int
RunDestructorInFrame(Tcl_Interp *interp, PackageState *statePtr, ObjectRecord *objPtr,
                     const char *ns)
{
    Tcl_Obj *lambdaWords[3] = {statePtr->formalsWord, ProcedureBody(objPtr->name),
                               Tcl_NewStringObj(ns, -1)};
    ObjRef lambda(Tcl_NewListObj(3, lambdaWords));
    Tcl_Obj *callv[3] = {objPtr->procName != nullptr ? objPtr->procName : objPtr->name,
                         lambda.get(), statePtr->minusWord};
    return CallKnown(interp, statePtr->apply, 3, callv);
}

/*
 * DestructorFromTrace --
 *	Runs the destructor from the procedure's delete trace, where the
 *	token is the command being deleted. Through the procedure, as a
 *	member call, when a name reaches it and its namespace stays;
 *	otherwise in a frame of its own, in the procedure's namespace when
 *	that lives (its entry may be gone: a delete trace deleted it again),
 *	else in the global namespace.
 * Results:	The call's code.
 */
int
DestructorFromTrace(Tcl_Interp *interp, PackageState *statePtr, ObjectRecord *objPtr)
{
    ObjRef full(Tcl_NewObj());
    Tcl_GetCommandFullName(interp, objPtr->token, full.get());
    const char *text = Tcl_GetString(full.get());
    std::string ns = NamespacePart(text);
    std::string where = "::";
    if (!ns.empty() && !NamespaceGoing(interp, statePtr, ns, NamespaceOfToken(objPtr->token))) {
        if (Tcl_FindCommand(interp, text, nullptr, TCL_GLOBAL_ONLY) == objPtr->token) {
            Tcl_Obj *callv[2] = {CallingWord(interp, objPtr, full.get()),
                                 statePtr->minusWord};
            return Tcl_EvalObjv(interp, 2, callv, 0);
        }
        where = ns;
    }
    return RunDestructorInFrame(interp, statePtr, objPtr, where.c_str());
}

/*
 * ObjectProcTraced --
 *	Rename and delete trace of an object's procedure. A rename keeps the
 *	full name current. When the procedure is deleted while the object
 *	lives (and the interpreter is not being deleted), the object is
 *	destroyed: its destructor runs, then its entry and array go. An
 *	error of the destructor is reported as a background error, since the
 *	command that deleted the procedure has its own outcome. Tcl may enter
 *	the delete trace again from the destructor (a command it is deleting
 *	can be reached from its own traces); the inner entry does nothing,
 *	and the trace's hold on the record ends with the outer one.
 */
void
ProcedureTraced(ClientData clientData, Tcl_Interp *interp, int flags)
{
    auto *objPtr = static_cast<ObjectRecord *>(clientData);
    if (!(flags & TCL_TRACE_DELETE)) {
        if ((flags & TCL_TRACE_RENAME) && objPtr->token != nullptr) {
            /* Read from the command, which may have moved again: Tcl runs
             * no rename trace for a rename made by a rename trace. */
            Tcl_Obj *name = Tcl_NewObj();
            Tcl_IncrRefCount(name);
            Tcl_GetCommandFullName(interp, objPtr->token, name);
            Tcl_DecrRefCount(objPtr->procName);
            objPtr->procName = name;
            objPtr->procNs = NamespaceOfToken(objPtr->token);
            NoteRename(interp, objPtr, Tcl_GetString(name));
        }
        return;
    }
    if (objPtr->inDeleteTrace || objPtr->token == nullptr) {
        return;
    }
    objPtr->inDeleteTrace = true;
    if (ObjectAlive(objPtr) && !objPtr->destroying && !Tcl_InterpDeleted(interp)) {
        PackageState *statePtr = objPtr->classPtr->state;
        objPtr->destroying = true;
        InterpStateGuard keep(interp);
        int code = DestructorFromTrace(interp, statePtr, objPtr);
        if (code == TCL_ERROR) {
            Tcl_BackgroundException(interp, code);
        }
        FinishDestruction(interp, statePtr, objPtr, false);
    }
    objPtr->inDeleteTrace = false;
    objPtr->token = nullptr;
    Release(objPtr);
}

void
ObjectProcTraced(ClientData clientData, Tcl_Interp *interp, const char *, const char *,
                 int flags)
{
    AtBorder("the trace of an object's procedure",
             [&] { ProcedureTraced(clientData, interp, flags); });
}

/*
 * CheckObjectName --
 *	The checks of a new object's name: free in the table (an object of
 *	the name whose procedure Tcl freed is forgotten first, and the unset
 *	traces of its array may run scripts), no package command replaced,
 *	no other object's procedure replaced under another spelling of its
 *	name, a name that can hold variables, and a namespace whose commands
 *	do not hide the package's from member bodies.
 * Results:	TCL_OK, or TCL_ERROR with a message; *existingPtr is the
 *	command of that name in the current namespace, or nullptr.
 */
int
CheckObjectName(Tcl_Interp *interp, PackageState *statePtr, Tcl_Obj *objectName,
                Tcl_Command *existingPtr)
{
    Tcl_Size length = 0;
    const char *name = Tcl_GetStringFromObj(objectName, &length);
    if (LiveObjectNamed(interp, statePtr, name) != nullptr) {
        return AlreadyExists(interp, "Object", objectName);
    }
    /*
     * The command that "proc" would replace. A new name at global level
     * (the usual case) finds none, and then no name lookup of any other
     * kind can find one either.
     */
    Tcl_Command existing = Tcl_FindCommand(interp, name, nullptr, TCL_NAMESPACE_ONLY);
    *existingPtr = existing;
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
        ObjectRecord *otherPtr = TracedRecord(interp, existing);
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
        && NamespaceGoing(interp, statePtr, nsPtr->fullName, nsPtr)) {
        /* Tcl cannot take a new command into a namespace it is tearing
         * down (a destructor run by the teardown, say). */
        return Fail(interp, Tcl_ObjPrintf(
            "Object '%s' would live in namespace '%s', which is being deleted",
            name, nsPtr->fullName),
            "NAME", "DYING", Tcl_NewStringObj(nsPtr->fullName, -1));
    }
    if (nsPtr != nullptr && nsPtr != Tcl_GetGlobalNamespace(interp)
        && ShadowedPackageCommand(interp, statePtr, nsPtr, &command, &taken)) {
        return ShadowedFailure(interp, name, nsPtr, command, taken);
    }
    return TCL_OK;
}

/*
 * CommandProcWouldReplace --
 *	The command that "proc NAME" run from here replaces: NAME's tail in
 *	the namespace where proc puts it, or nullptr.
 */
Tcl_Command
CommandProcWouldReplace(Tcl_Interp *interp, const char *name)
{
    if (!HasQualifier(name)) {
        return Tcl_FindCommand(interp, name, nullptr, TCL_NAMESPACE_ONLY);
    }
    Tcl_Namespace *nsPtr = NamespaceOfCommand(interp, name);
    if (nsPtr == nullptr) {
        return nullptr;
    }
    const char *tail = name;
    for (const char *p = name; (p = std::strstr(p, "::")) != nullptr; p++) {
        tail = p + 2;
    }
    return Tcl_FindCommand(interp, tail, nsPtr, TCL_NAMESPACE_ONLY);
}

/*
 * RemoveFailedProcedure --
 *	After a proc that failed: it may have made the procedure all the
 *	same and failed afterwards (a command or time limit that struck as
 *	it returned, a leave trace on proc that failed), and then that
 *	procedure goes again. Only a command that was not there before proc
 *	ran goes, and never another object's procedure. No script is
 *	evaluated here, so that this works while a limit is still exceeded
 *	(the procedure has no delete trace of the package's yet).
 */
void
RemoveFailedProcedure(Tcl_Interp *interp, const char *name, Tcl_Command before)
{
    Tcl_Command now = CommandProcWouldReplace(interp, name);
    if (now == nullptr || now == before) {
        return;
    }
    if (TracedRecord(interp, now) == nullptr) {
        Tcl_DeleteCommandFromToken(interp, now);
    }
}

/*
 * FullNameOf --
 *	The full name of the procedure that a name without a namespace
 *	qualifier found in the current namespace, its own, put together from
 *	the two (Tcl_GetCommandFullName grows its value piece by piece); for
 *	any other name or place (a proc of a script's own may have put the
 *	procedure elsewhere), what Tcl says.
 * Results:	A new value with no reference.
 */
Tcl_Obj *
FullNameOf(Tcl_Interp *interp, Tcl_Obj *name, Tcl_Command token, Tcl_Namespace *nsPtr)
{
    Tcl_Size length = 0;
    const char *text = Tcl_GetStringFromObj(name, &length);
    if (HasQualifier(text) || length == 0
        || nsPtr != Tcl_GetCurrentNamespace(interp)) {
        Tcl_Obj *full = Tcl_NewObj();
        Tcl_GetCommandFullName(interp, token, full);
        return full;
    }
    const char *ns = nsPtr->fullName;
    Tcl_Size nsLength = static_cast<Tcl_Size>(std::strlen(ns));
    Tcl_Size sep = (nsLength == 2) ? 0 : 2;     /* "::" is the global one */
    Tcl_Size total = nsLength + sep + length;
    char buffer[200];
    Tcl_Obj *full = nullptr;
    char *out = buffer;
    if (total > static_cast<Tcl_Size>(sizeof(buffer))) {
        full = Tcl_NewObj();
        Tcl_SetObjLength(full, total);
        out = Tcl_GetString(full);
    }
    std::memcpy(out, ns, static_cast<std::size_t>(nsLength));
    std::memcpy(out + nsLength, "::", static_cast<std::size_t>(sep));
    std::memcpy(out + nsLength + sep, text, static_cast<std::size_t>(length));
    return full != nullptr ? full : Tcl_NewStringObj(buffer, total);
}

/*
 * DefineProcedure --
 *	proc NAME {method args} {quorvelExec NAME $method $args}, each part
 *	one word whatever characters the name holds, at the current level;
 *	then the procedure is known by its token, with a delete trace.
 *	`existing` is the command of the name in the current namespace.
 *	The proc command is evaluated as a list without a string form: Tcl
 *	runs its words as they are and looks for no source position of the
 *	body, which from inside a compiled procedure would cost a walk of
 *	that procedure's whole command map.
 * Results:	A standard Tcl result.
 */
int
DefineProcedure(Tcl_Interp *interp, PackageState *statePtr, ObjectRecord *objPtr,
                Tcl_Command existing)
{
    Tcl_Obj *objectName = objPtr->name;
    /*
     * The command that stands where proc puts the procedure, held by a
     * value that caches it: Tcl keeps the command's memory while that
     * value refers to it, so a procedure made in its place cannot take
     * its address, and comparing the two tells them apart.
     */
    const char *name = Tcl_GetString(objectName);
    Tcl_Command before = !HasQualifier(name)
        ? existing : CommandProcWouldReplace(interp, name);
    ObjRef beforeHold;
    if (before != nullptr) {
        beforeHold = ObjRef(Tcl_NewObj());
        Tcl_GetCommandFullName(interp, before, beforeHold.get());
        (void) Tcl_GetCommandFromObj(interp, beforeHold.get());
    }
    Tcl_Obj *procv[4] = {statePtr->procWord, objectName, statePtr->formalsWord,
                         ProcedureBody(objectName)};
    /* The state's spare list, unless a creation that a replaced proc
     * runs meanwhile has it; given back empty when nothing else kept it. */
    Tcl_Obj *command = statePtr->procCommand;
    statePtr->procCommand = nullptr;
    if (command != nullptr) {
        Tcl_SetListObj(command, 4, procv);  /* only the state held it */
    } else {
        command = Tcl_NewListObj(4, procv);
        Tcl_IncrRefCount(command);
    }
    int code = Tcl_EvalObjEx(interp, command, 0);
    if (statePtr->procCommand == nullptr && !Tcl_IsShared(command)) {
        Tcl_SetListObj(command, 0, nullptr);
        statePtr->procCommand = command;
    } else {
        Tcl_DecrRefCount(command);
    }
    if (code == TCL_OK && !ObjectAlive(objPtr)) {
        /* A replaced proc ran a script that destroyed the object; the
         * procedure it may have made then goes too. */
        RemoveFailedProcedure(interp, name, before);
        return NoSuch(interp, "Object", objectName);
    }
    if (code != TCL_OK) {
        InterpStateGuard keepError(interp, code);
        RemoveFailedProcedure(interp, name, before);
        return code;
    }
    objPtr->token = Tcl_GetCommandFromObj(interp, objectName);
    if (objPtr->token != nullptr) {
        /* The name finds that procedure from here, as it just did. */
        objPtr->procNs = NamespaceOfToken(objPtr->token);
        objPtr->procName = FullNameOf(interp, objectName, objPtr->token, objPtr->procNs);
        Tcl_IncrRefCount(objPtr->procName);
        objPtr->refs++;                 /* the trace's hold */
        Tcl_TraceCommand(interp, Tcl_GetString(objPtr->procName), procedureTraceFlags,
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
    Reach reach = ProcedureReach(interp, statePtr, objPtr);
    TakeOutOfTable(statePtr, objPtr);
    if (reach == Reach::Named) {
        Tcl_DeleteCommandFromToken(interp, objPtr->token);
    }
}

/*
 * NewWords, FreeWords --
 *	The words of a call that the interpreter runs after the command has
 *	returned to the trampoline, freed by the call's callback. Arrays of
 *	up to spareWordSlots words are kept for reuse, since nearly every
 *	creation and destruction needs one; a build that hands memory to the
 *	system allocator keeps none, so that its checkers see each array.
 */
Tcl_Obj **
NewWords(PackageState *statePtr, int count)
{
    constexpr int slots = PackageState::spareWordSlots;
#ifndef QUORVEL_SYSTEM_MALLOC
    if (count <= slots && statePtr->spareCount > 0) {
        return statePtr->spareWords[--statePtr->spareCount];
    }
#else
    (void) statePtr;
#endif
    std::size_t words = static_cast<std::size_t>(count <= slots ? slots : count);
    return static_cast<Tcl_Obj **>(AllocRecordMemory(sizeof(Tcl_Obj *) * words));
}

void
FreeWords(PackageState *statePtr, Tcl_Obj **callv, int count)
{
#ifndef QUORVEL_SYSTEM_MALLOC
    constexpr int spares = static_cast<int>(sizeof(statePtr->spareWords) / sizeof(Tcl_Obj **));
    if (count <= PackageState::spareWordSlots && statePtr->spareCount < spares) {
        statePtr->spareWords[statePtr->spareCount++] = callv;
        return;
    }
#else
    (void) statePtr;
    (void) count;
#endif
    FreeRecordMemory(callv);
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
        FreeWords(statePtr, callv, static_cast<int>(reinterpret_cast<std::intptr_t>(data[3])));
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
        FreeWords(statePtr, callv, 2);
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
        if (objPtr->procName != nullptr) {
            Tcl_DecrRefCount(objPtr->procName);
        }
        FreeRecord(objPtr);
    }
}

/*
 * ObjectLost --
 *	For a command that finds an object by its name: whether Tcl freed
 *	the object's procedure behind the package, in which case the object
 *	is gone now (no destructor: nothing can run it).
 */
bool
ObjectLost(Tcl_Interp *interp, ObjectRecord *objPtr)
{
    if (!ObjectAlive(objPtr) || objPtr->token == nullptr || objPtr->destroying
        || objPtr->inDeleteTrace) {
        return false;
    }
    PackageState *statePtr = objPtr->classPtr->state;
    if (ProcedureReach(interp, statePtr, objPtr) != Reach::Gone) {
        return false;
    }
    ForgetObject(interp, statePtr, objPtr);
    return true;
}

/*
 * LiveObjectNamed --
 *	The object of that name, or nullptr; an object whose procedure Tcl
 *	freed is forgotten on the way (ObjectLost) and not found.
 */
ObjectRecord *
LiveObjectNamed(Tcl_Interp *interp, PackageState *statePtr, const char *name)
{
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&statePtr->objects, name);
    if (hPtr == nullptr) {
        return nullptr;
    }
    auto *objPtr = static_cast<ObjectRecord *>(Tcl_GetHashValue(hPtr));
    return ObjectLost(interp, objPtr) ? nullptr : objPtr;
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
    if (!HasQualifier(name)) {
        return Tcl_GetCurrentNamespace(interp);   /* the usual name */
    }
    std::string text = name;
    std::size_t end = QualifierEnd(text);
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
QUORVEL_COMMAND(CreateObjectNRCmd)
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
    Tcl_Command existing = nullptr;
    if (CheckObjectName(interp, statePtr, objectName, &existing) != TCL_OK) {
        return TCL_ERROR;
    }
    /* The checks may have run scripts (the unset traces of a lost
     * object's array, a namespace command of the user's), and one may
     * have made an object of this name: its entry stays its own. */
    int isNew = 0;
    Tcl_HashEntry *entry = Tcl_CreateHashEntry(&statePtr->objects,
                                               Tcl_GetString(objectName), &isNew);
    if (!isNew) {
        return AlreadyExists(interp, "Object", objectName);
    }

    auto *objPtr = NewRecord<ObjectRecord>();
    objPtr->name = objectName;
    Tcl_IncrRefCount(objectName);
    objPtr->classPtr = classPtr;
    objPtr->entry = entry;
    Tcl_SetHashValue(objPtr->entry, objPtr);
    classPtr->objectCount++;
    objPtr->refs = 2;                   /* the table's and the creation's */

    if (DefineProcedure(interp, statePtr, objPtr, existing) != TCL_OK) {
        ClientData data[4] = {objPtr, nullptr, statePtr, nullptr};
        return CreateDone(data, interp, TCL_ERROR);
    }

    /* NAME + ?arg ...?, run by the trampoline after this returns. */
    Tcl_Obj **callv = NewWords(statePtr, objc);
    callv[0] = objectName;
    callv[1] = statePtr->plusWord;
    for (int i = 2; i < objc; i++) {
        callv[i] = objv[i];
    }
    Tcl_NRAddCallback(interp, BorderCallback<CreateDone>, objPtr, callv, statePtr,
                      reinterpret_cast<ClientData>(static_cast<std::intptr_t>(objc)));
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
QUORVEL_COMMAND(DestroyObjectNRCmd)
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
    Tcl_Obj *word = nullptr;
    Reach reach = ProcedureReach(interp, statePtr, objPtr, &word);
    if (reach == Reach::Gone && objPtr->token != nullptr) {
        /* Tcl freed the procedure behind the package: the object went
         * with it, without its destructor. */
        ForgetObject(interp, statePtr, objPtr);
        return NoSuch(interp, "Object", objectName);
    }
    objPtr->destroying = true;
    objPtr->refs++;                     /* the destruction's hold */
    if (reach != Reach::Named) {
        int code = reach == Reach::Nameless
            ? RunDestructorInFrame(interp, statePtr, objPtr, "::")
            : TCL_OK;
        ClientData data[3] = {objPtr, statePtr, nullptr};
        return DestroyDone(data, interp, code);
    }
    Tcl_Obj **callv = NewWords(statePtr, 2);
    callv[0] = word;                    /* a reference of its own */
    callv[1] = statePtr->minusWord;
    Tcl_NRAddCallback(interp, BorderCallback<DestroyDone>, objPtr, statePtr, callv, nullptr);
    return Tcl_NREvalObjv(interp, 2, callv, 0);
}

/*
 * CheckMovedObject --
 *	For a member call of an object whose procedure a rename moved where
 *	one of the package's command names found another command: whether
 *	that is still so. Then the call fails as creation there would have;
 *	otherwise the object is free again.
 * Results:	TCL_OK, or TCL_ERROR with the message of creation.
 */
int
CheckMovedObject(Tcl_Interp *interp, PackageState *statePtr, ObjectRecord *objPtr)
{
    Tcl_Namespace *nsPtr = NamespaceOfCommand(interp, Tcl_GetString(objPtr->procName));
    const char *command = nullptr;
    std::string taken;
    if (nsPtr != nullptr && ShadowedPackageCommand(interp, statePtr, nsPtr, &command, &taken)) {
        return ShadowedFailure(interp, Tcl_GetString(objPtr->name), nsPtr, command, taken);
    }
    objPtr->moved = false;
    return TCL_OK;
}

/*
 * ReleaseObjectRecords --
 *	At interpreter deletion: drops the table's holds and the traces of
 *	procedures that are still there, then creation's spares. No
 *	destructor runs.
 */
void
ReleaseObjectRecords(PackageState *statePtr)
{
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->objects, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        auto *objPtr = static_cast<ObjectRecord *>(Tcl_GetHashValue(hPtr));
        /* Tcl has deleted the interpreter's commands by now; a
         * procedure that is left is untraced where its name shows it is
         * the record's. Elsewhere the trace keeps its hold, for a
         * command that Tcl may still delete. */
        if (objPtr->token != nullptr && objPtr->procName != nullptr
            && OwnTraceAt(statePtr->interp, Tcl_GetString(objPtr->procName), objPtr)) {
            Tcl_UntraceCommand(statePtr->interp, Tcl_GetString(objPtr->procName),
                               procedureTraceFlags, ObjectProcTraced, objPtr);
            objPtr->token = nullptr;
            Release(objPtr);      /* the trace's */
        }
        objPtr->entry = nullptr;
        objPtr->classPtr = nullptr;
        Release(objPtr);          /* the table's */
    }
    Tcl_DeleteHashTable(&statePtr->objects);
    /* Creation's spares. */
    if (statePtr->procCommand != nullptr) {
        Tcl_DecrRefCount(statePtr->procCommand);
        statePtr->procCommand = nullptr;
    }
    while (statePtr->spareCount > 0) {
        FreeRecordMemory(statePtr->spareWords[--statePtr->spareCount]);
    }
}

} // namespace quorvel
