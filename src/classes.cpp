/*
 * classes.cpp --
 *
 *	The class model: the commands class, ~class, member and ~member, the
 *	record operations they share (DefineMember, RebuildMemberNames,
 *	CheckClassUnused), and the release of class and member records. Inheritance is by copying: a new class's member
 *	table refers to its superclasses' member records as they are when
 *	the class is defined.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace quorvel {

/* Used before they are defined; neither is needed outside this file. */
static void FreeMember(MemberRecord *memberPtr);
static void FreeClass(ClassRecord *classPtr);

/*
 * CheckFormal --
 *	Refuses, with proc's own messages and error code, what proc refuses
 *	in a formal: more than a name and a default, a qualified name (it
 *	would set a namespace variable) and an array element.
 * Results:	TCL_OK, or TCL_ERROR with a message.
 */
static int
CheckFormal(Tcl_Interp *interp, Tcl_Obj *formal, Tcl_Size parts, Tcl_Obj *nameObj)
{
    const char *problem = nullptr;
    Tcl_Obj *shown = nameObj;
    if (parts > 2) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf(
            "too many fields in argument specifier \"%s\"", Tcl_GetString(formal)));
    } else {
        Tcl_Size length = 0;
        const char *name = Tcl_GetStringFromObj(nameObj, &length);
        if (length > 0 && name[length - 1] == ')' && std::strchr(name, '(') != nullptr) {
            problem = "is an array element";
        } else if (std::strstr(name, "::") != nullptr) {
            problem = "is not a simple name";
        } else {
            return TCL_OK;
        }
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("formal parameter \"%s\" %s",
                                               Tcl_GetString(shown), problem));
    }
    Tcl_SetErrorCode(interp, "TCL", "OPERATION", "PROC", "FORMALARGUMENTFORMAT",
                     static_cast<char *>(nullptr));
    return TCL_ERROR;
}

/*
 * ParseFormals --
 *	Reads a formal argument list once, at definition time, into an array
 *	of (name, default) pairs, refusing what proc refuses: a formal that
 *	is not a list, names no variable, or is not a simple scalar name.
 * Results:	TCL_OK, or TCL_ERROR with a message.
 * Side effects: Fills the formals array and its count (nullptr when not built).
 */
static int
ParseFormals(Tcl_Interp *interp, Tcl_Obj *memberName, Tcl_Obj *const *elems,
             Tcl_Size n, Formal **formalsPtr, Tcl_Size *countPtr)
{
    *formalsPtr = nullptr;
    *countPtr = 0;
    if (n == 0) {
        return TCL_OK;
    }
    auto *array = static_cast<Formal *>(
        AllocRecordMemory(sizeof(Formal) * static_cast<std::size_t>(n)));
    for (Tcl_Size i = 0; i < n; i++) {
        Tcl_Size parts = 1;
        Tcl_Obj *single = elems[i];
        Tcl_Obj **partv = &single;
        /* A formal that a list would read as one word is its own name. */
        if (!ReadsAsOneWord(elems[i])
            && Tcl_ListObjGetElements(interp, elems[i], &parts, &partv) != TCL_OK) {
            FreeRecordMemory(array);
            return TCL_ERROR;           /* the interpreter's list error */
        }
        if (parts == 0 || Tcl_GetCharLength(partv[0]) == 0) {
            FreeRecordMemory(array);
            ObjRef position(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(i) + 1));
            return Fail(interp, Tcl_ObjPrintf(
                "Formal argument %s of member '%s' names no variable",
                Tcl_GetString(position.get()), Tcl_GetString(memberName)),
                "ARGUMENT", "FORMAL", memberName);
        }
        if (CheckFormal(interp, elems[i], parts, partv[0]) != TCL_OK) {
            FreeRecordMemory(array);
            return TCL_ERROR;
        }
        array[i] = {partv[0], parts == 2 ? partv[1] : nullptr};
    }
    for (Tcl_Size i = 0; i < n; i++) {
        Tcl_IncrRefCount(array[i].name);
        if (array[i].defaultValue != nullptr) {
            Tcl_IncrRefCount(array[i].defaultValue);
        }
    }
    *formalsPtr = array;
    *countPtr = n;
    return TCL_OK;
}

/*
 * RunsDirectly --
 *	Whether a member body is better parsed and run command by command
 *	than compiled. Tcl compiles a body for one object's procedure and
 *	compiles it again for the next object's, so the bytecode of a
 *	constructor or destructor (its own name is "+" or "-") is thrown
 *	away as soon as the object is made or gone. Parsing costs less than
 *	compiling when the body runs once; a body with braces may hold a
 *	loop, which runs faster compiled, so only bodies without braces
 *	qualify.
 */
static bool
RunsDirectly(Tcl_Obj *memberName, Tcl_Obj *body)
{
    if (!SameString(memberName, "+", 1) && !SameString(memberName, "-", 1)) {
        return false;
    }
    Tcl_Size bodyLength = 0;
    const char *text = Tcl_GetStringFromObj(body, &bodyLength);
    return std::memchr(text, '{', static_cast<std::size_t>(bodyLength)) == nullptr;
}

/*
 * SetMemberKey --
 *	Points a member key of a class at a record, creating the entry or
 *	overwriting its value.
 */
static void
SetMemberKey(ClassRecord *classPtr, const char *key, MemberRecord *memberPtr)
{
    int isNew = 0;
    Tcl_HashEntry *hPtr = Tcl_CreateHashEntry(&classPtr->members, key, &isNew);
    Tcl_SetHashValue(hPtr, memberPtr);
}

/*
 * ClassGoneCmd --
 *	Stands in for a class's two commands while ~class deletes them. A
 *	delete trace on either command runs a script, and that script must
 *	not reach the class record, which is released right afterwards; to
 *	it, the command is already gone.
 * Results:	Always TCL_ERROR.
 * Side effects: None.
 */
QUORVEL_COMMAND(ClassGoneCmd)
{
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("invalid command name \"%s\"",
                                           Tcl_GetString(objv[0])));
    Tcl_SetErrorCode(interp, "TCL", "LOOKUP", "COMMAND", Tcl_GetString(objv[0]),
                     (char *) nullptr);
    return TCL_ERROR;
}

/*
 * DisarmClassCommand --
 *	Detaches one of the class's commands from the record, so that
 *	calling it no longer reaches the record. Its delete callback stays:
 *	it clears the token when the command goes. Tcl keeps calling the
 *	command's non-recursive procedure, which takes the missing client
 *	data for a command that is gone (ClassGone).
 */
static void
DisarmClassCommand(Tcl_Command token)
{
    Tcl_CmdInfo info;
    if (token != nullptr && Tcl_GetCommandInfoFromToken(token, &info)) {
        info.objProc = ClassGoneCmd;
        info.objClientData = nullptr;
        Tcl_SetCommandInfoFromToken(token, &info);
    }
}

/*
 * DeleteClassCommand --
 *	Deletes one of the class's commands if it still exists. When its
 *	deletion was already under way further up the stack (a delete trace
 *	of the command called ~class), Tcl calls the delete callback only
 *	when that deletion ends, after the record is gone; the callback is
 *	removed then, and the token cleared here.
 */
static void
DeleteClassCommand(Tcl_Interp *interp, Tcl_Command &token)
{
    if (token == nullptr) {
        return;
    }
    Tcl_DeleteCommandFromToken(interp, token);
    if (token != nullptr) {
        Tcl_CmdInfo info;
        if (Tcl_GetCommandInfoFromToken(token, &info)) {
            info.deleteProc = nullptr;
            info.deleteData = nullptr;
            Tcl_SetCommandInfoFromToken(token, &info);
        }
        token = nullptr;
    }
}

/*
 * DeleteClassCommands --
 *	Deletes the class's creation and destruction commands, wherever a
 *	script has renamed them. A command that is already gone has had its
 *	token cleared by its delete callback and is not touched. Delete
 *	traces run scripts, which must neither create objects of the class
 *	being removed nor reach its record: both commands are detached from
 *	the record before either is deleted, and the tokens are read again
 *	after each deletion, since such a script may delete the other one.
 */
static void
DeleteClassCommands(Tcl_Interp *interp, ClassRecord *classPtr)
{
    DisarmClassCommand(classPtr->createToken);
    DisarmClassCommand(classPtr->destroyToken);
    DeleteClassCommand(interp, classPtr->createToken);
    DeleteClassCommand(interp, classPtr->destroyToken);
}

/*
 * FindGlobalCommand --
 *	Finds the command that creating a command of this fully qualified
 *	name would replace: one that lives under exactly that name (a
 *	namespace resolver may offer others, which creation leaves alone).
 * Results:	The command's token, or nullptr.
 * Side effects: None.
 */
static Tcl_Command
FindGlobalCommand(Tcl_Interp *interp, const std::string &name)
{
    Tcl_Command command = Tcl_FindCommand(interp, name.c_str(), nullptr,
                                          TCL_GLOBAL_ONLY);
    if (command == nullptr) {
        return nullptr;
    }
    ObjRef fullName(Tcl_NewObj());
    Tcl_GetCommandFullName(interp, command, fullName.get());
    return name == Tcl_GetString(fullName.get()) ? command : nullptr;
}

/*
 * CreateCommandDeleted, DestroyCommandDeleted --
 *	Delete callbacks of the two per-class commands: forget the token, so
 *	that ~class never deletes a command twice and never reaches a
 *	command that a script removed.
 */
static void
CreateCommandDeleted(ClientData clientData) noexcept
{
    static_cast<ClassRecord *>(clientData)->createToken = nullptr;
}

static void
DestroyCommandDeleted(ClientData clientData) noexcept
{
    static_cast<ClassRecord *>(clientData)->destroyToken = nullptr;
}

/*
 * InvalidateMemberNames --
 *	Drops the member-name array after a change to the member table;
 *	dispatch rebuilds it when it next needs prefix matching, so that
 *	defining n members costs O(n) rather than O(n^2). The old array is
 *	freed at once: it may point at keys that are gone.
 */
static void
InvalidateMemberNames(ClassRecord *classPtr)
{
    classPtr->state->dispatchEpoch++;
    if (classPtr->memberNames != nullptr) {
        FreeRecordMemory(classPtr->memberNames);
        classPtr->memberNames = nullptr;
    }
    classPtr->memberNamesStale = true;
}

/*
 * RebuildMemberNames --
 *	Rebuilds the member-name array of a class: one block that holds the
 *	keys twice, each half null-terminated. The first half is sorted by
 *	strcmp, so that dispatch finds the keys that begin with a prefix by
 *	binary search (they stand next to each other); the second keeps the
 *	table's iteration order, the order in which every listing of the
 *	keys comes (see MemberKeysInTableOrder). The strings belong to the
 *	hash entries.
 * Results:	None.
 * Side effects: Replaces classPtr->memberNames.
 */
void
RebuildMemberNames(ClassRecord *classPtr)
{
    if (classPtr->memberNames != nullptr) {
        FreeRecordMemory(classPtr->memberNames);
        classPtr->memberNames = nullptr;
    }
    std::size_t count = static_cast<std::size_t>(classPtr->members.numEntries);
    auto **names = static_cast<const char **>(
        AllocRecordMemory(sizeof(const char *) * (2 * count + 2)));
    const char **inOrder = names + count + 1;
    std::size_t i = 0;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&classPtr->members, &search);
         hPtr != nullptr && i < count; hPtr = Tcl_NextHashEntry(&search)) {
        inOrder[i++] = static_cast<const char *>(
            Tcl_GetHashKey(&classPtr->members, hPtr));
    }
    inOrder[i] = nullptr;
    std::copy(inOrder, inOrder + i + 1, names);
    std::sort(names, names + i, [](const char *a, const char *b) {
        return std::strcmp(a, b) < 0;
    });
    classPtr->memberNames = names;
    classPtr->memberNamesStale = false;
}

/*
 * MemberKeysInTableOrder --
 *	The class's member keys in the table's iteration order, null-
 *	terminated: the second half of the member-name array, rebuilt first
 *	if the members changed. Valid until the members change.
 */
const char *const *
MemberKeysInTableOrder(ClassRecord *classPtr)
{
    if (classPtr->memberNamesStale) {
        RebuildMemberNames(classPtr);
    }
    return classPtr->memberNames + classPtr->members.numEntries + 1;
}

/*
 * CheckClassUnused --
 *	Tests that no object was made by this class and that no class names
 *	it as a superclass. Objects are tested first.
 * Results:	TCL_OK, or TCL_ERROR with a message.
 * Side effects: None.
 */
static int
CheckClassUnused(Tcl_Interp *interp, ClassRecord *classPtr)
{
    if (classPtr->objectCount > 0) {
        return Fail(interp, Tcl_ObjPrintf("Objects exist for class '%s'",
                                          Tcl_GetString(classPtr->name)),
                    "INUSE", "OBJECTS", classPtr->name);
    }
    if (classPtr->subclassCount > 0) {
        return Fail(interp, Tcl_ObjPrintf("Class '%s' is used as a superclass",
                                          Tcl_GetString(classPtr->name)),
                    "INUSE", "SUPERCLASS", classPtr->name);
    }
    return TCL_OK;
}

/*
 * DefineMember --
 *	Creates a member of a class, overriding an inherited member of the
 *	same key.
 * Results:	TCL_OK, or TCL_ERROR with a message; on failure the class's
 *	member table is as it was before the call.
 *	`spelled`, when given, is the word that named the member; it serves
 *	as the member's full name when it reads "Class:member" already.
 * Side effects: Adds a MemberRecord and rebuilds the member names.
 */
static int
DefineMember(Tcl_Interp *interp, ClassRecord *classPtr, Tcl_Obj *memberName,
             Tcl_Obj *argList, Tcl_Obj *body, Tcl_Obj *spelled = nullptr)
{
    const char *name = Tcl_GetString(memberName);
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&classPtr->members, name);
    if (hPtr != nullptr
        && static_cast<MemberRecord *>(Tcl_GetHashValue(hPtr))->owner == classPtr) {
        return AlreadyExists(interp, "Member", memberName);
    }

    /* Everything that can fail is checked before the table is touched. */
    Tcl_Size n = 0;
    Tcl_Obj **elems = nullptr;
    if (Tcl_ListObjGetElements(interp, argList, &n, &elems) != TCL_OK) {
        return TCL_ERROR;               /* the interpreter's list error */
    }
    if (std::strcmp(name, "unknown") == 0 && n != 2) {
        return Fail(interp, Tcl_NewStringObj(
            "Special member 'unknown' must have exactly two arguments", -1),
            "ARGUMENT", "UNKNOWN");
    }
    /* Keep the formal list alive while its elements are in use. */
    ObjRef argHold(argList);
    Formal *formals = nullptr;
    Tcl_Size formalCount = 0;
    if (ParseFormals(interp, memberName, elems, n, &formals, &formalCount) != TCL_OK) {
        return TCL_ERROR;
    }

    auto *memberPtr = NewRecord<MemberRecord>();
    Tcl_Size classLength = 0, nameLength = 0, spelledLength = 0;
    const char *classText = Tcl_GetStringFromObj(classPtr->name, &classLength);
    Tcl_GetStringFromObj(memberName, &nameLength);
    const char *spelledText = spelled != nullptr
        ? Tcl_GetStringFromObj(spelled, &spelledLength) : nullptr;
    if (spelledText != nullptr && spelledLength == classLength + 1 + nameLength
        && spelledText[classLength] == ':'
        && std::memcmp(spelledText, classText, static_cast<std::size_t>(classLength)) == 0
        && std::memcmp(spelledText + classLength + 1, name,
                       static_cast<std::size_t>(nameLength)) == 0) {
        memberPtr->fullName = spelled;  /* the word reads "Class:member" */
    } else {
        memberPtr->fullName = Tcl_DuplicateObj(classPtr->name);
        Tcl_AppendStringsToObj(memberPtr->fullName, ":", name, (char *) nullptr);
    }
    Tcl_IncrRefCount(memberPtr->fullName);
    memberPtr->args = argList;
    Tcl_IncrRefCount(argList);
    memberPtr->body = body;
    Tcl_IncrRefCount(body);
    memberPtr->takesRest = n >= 1 && std::strcmp(Tcl_GetString(elems[n - 1]), "args") == 0;
    memberPtr->owner = classPtr;
    memberPtr->formals = formals;
    memberPtr->formalCount = formalCount;
    memberPtr->runsDirectly = RunsDirectly(memberName, body);

    /* An inherited record that was stored here stays with its owner. */
    SetMemberKey(classPtr, name, memberPtr);
    InvalidateMemberNames(classPtr);
    return TCL_OK;
}

/* How often "class" deletes commands of the class's names that a delete
 * trace keeps making again before it gives up. */
constexpr int replaceAttempts = 8;

/*
 * ParseDeclaration --
 *	Reads "class?:superclass:...?": the class's name, which must be new,
 *	and the records of its superclasses, which must exist. `parts`
 *	keeps the names alive.
 * Results:	A standard Tcl result.
 */
static int
ParseDeclaration(Tcl_Interp *interp, PackageState *statePtr, Tcl_Obj *declaration,
                 ObjRef &parts, Tcl_Obj ***partvPtr,
                 std::vector<ClassRecord *> &supers)
{
    Tcl_Size count = 0;
    if (SplitName(interp, declaration, parts, &count, partvPtr, 0, nullptr) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj **partv = *partvPtr;
    if (count == 0) {
        return Fail(interp, Tcl_ObjPrintf("No class name in '%s'",
                                          Tcl_GetString(declaration)),
                    "NAME", "FORMAT", declaration);
    }
    for (Tcl_Size i = 1; i < count; i++) {
        ClassRecord *superPtr = nullptr;
        if (FindRecord(interp, &statePtr->classes, Tcl_GetString(partv[i]),
                       &superPtr, "Class") != TCL_OK) {
            return TCL_ERROR;
        }
        supers.push_back(superPtr);
    }
    if (Tcl_FindHashEntry(&statePtr->classes, Tcl_GetString(partv[0])) != nullptr) {
        return AlreadyExists(interp, "Class", declaration);
    }
    return TCL_OK;
}

/*
 * CheckClassCommands --
 *	The class's two global commands may replace any command but the
 *	package's own; this finds the one that stands in the way, if any.
 * Results:	TCL_OK with that command and its name (or nullptr), or
 *	TCL_ERROR for a name of the package's.
 */
static int
CheckClassCommands(Tcl_Interp *interp, PackageState *statePtr, Tcl_Obj *declaration,
                   const char *className, Tcl_Command *existingPtr,
                   std::string *existingName)
{
    /* The two commands are global (a class name never contains "::"). */
    std::string globalName = std::string("::") + className;
    std::string destroyName = std::string("::~") + className;
    for (const std::string *commandName : {&globalName, &destroyName}) {
        ObjRef nameObj(Tcl_NewStringObj(commandName->c_str(), -1));
        std::string taken;
        if (TakenByPackage(interp, statePtr, nameObj.get(), &taken)) {
            return Fail(interp, Tcl_ObjPrintf("Class '%s' would replace the command '%s'",
                                              Tcl_GetString(declaration), taken.c_str()),
                        "NAME", "RESERVED", Tcl_NewStringObj(taken.c_str(), -1));
        }
    }
    *existingPtr = FindGlobalCommand(interp, globalName);
    *existingName = globalName;
    if (*existingPtr == nullptr) {
        *existingPtr = FindGlobalCommand(interp, destroyName);
        *existingName = destroyName;
    }
    return TCL_OK;
}

/*
 * InheritMembers --
 *	Copies a superclass's keys into a new class: every key as it is,
 *	and each plain key also qualified with the superclass's name. The
 *	records stay the superclass's.
 */
static void
InheritMembers(ClassRecord *classPtr, ClassRecord *superPtr, const char *superName)
{
    int isNew = 0;
    Tcl_HashEntry *hPtr = Tcl_CreateHashEntry(&classPtr->superclasses, superName, &isNew);
    Tcl_SetHashValue(hPtr, superPtr);

    std::string qualified;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *mPtr = Tcl_FirstHashEntry(&superPtr->members, &search);
         mPtr != nullptr; mPtr = Tcl_NextHashEntry(&search)) {
        const char *key = static_cast<const char *>(Tcl_GetHashKey(&superPtr->members, mPtr));
        auto *memberPtr = static_cast<MemberRecord *>(Tcl_GetHashValue(mPtr));
        SetMemberKey(classPtr, key, memberPtr);
        if (std::strchr(key, ':') == nullptr) {
            qualified.assign(superName);
            qualified += ':';
            qualified += key;
            SetMemberKey(classPtr, qualified.c_str(), memberPtr);
        }
    }
}

/*
 * BuildClass --
 *	The steps of "class" that change nothing and run no script: parse
 *	the declaration, check the names, and build the class record with
 *	its inherited keys, constructor and destructor, entered nowhere yet.
 * Results:	TCL_OK with the record and, when a command of one of the
 *	class's names exists (which defining the class replaces), that
 *	command and its name; or TCL_ERROR with a message and no record.
 */
static int
BuildClass(Tcl_Interp *interp, PackageState *statePtr, Tcl_Obj *const objv[],
           ClassRecord **classPtrPtr, Tcl_Command *existingPtr,
           std::string *existingName)
{
    ObjRef parts;
    Tcl_Obj **partv = nullptr;
    std::vector<ClassRecord *> supers;
    if (ParseDeclaration(interp, statePtr, objv[1], parts, &partv, supers) != TCL_OK
        || CheckClassCommands(interp, statePtr, objv[1], Tcl_GetString(partv[0]),
                              existingPtr, existingName) != TCL_OK) {
        return TCL_ERROR;
    }

    /* A constructor formal list that fails leaves nothing behind. */
    auto *classPtr = NewRecord<ClassRecord>();
    classPtr->name = partv[0];
    Tcl_IncrRefCount(classPtr->name);
    classPtr->state = statePtr;
    Tcl_InitHashTable(&classPtr->superclasses, TCL_STRING_KEYS);
    Tcl_InitHashTable(&classPtr->members, TCL_STRING_KEYS);
    for (std::size_t i = 0; i < supers.size(); i++) {
        InheritMembers(classPtr, supers[i], Tcl_GetString(partv[i + 1]));
    }

    ObjRef constructorName(Tcl_NewStringObj("+", 1));
    ObjRef destructorName(Tcl_NewStringObj("-", 1));
    ObjRef noArgs(Tcl_NewObj());
    if (DefineMember(interp, classPtr, constructorName.get(), objv[2], objv[3]) != TCL_OK
        || DefineMember(interp, classPtr, destructorName.get(), noArgs.get(),
                        objv[4]) != TCL_OK) {
        FreeClass(classPtr);
        return TCL_ERROR;
    }
    *classPtrPtr = classPtr;
    return TCL_OK;
}

/*
 * EnterClass --
 *	Enters a built class in the class table and creates its two
 *	commands, which no command of their names stands in the way of: no
 *	script runs. Their delete callbacks clear the tokens kept in the
 *	record, each its own, so that ~class can delete them wherever they
 *	were renamed to. They are non-recursive, as member calls are, so
 *	constructors and destructors nest deeply and may yield.
 */
static void
EnterClass(Tcl_Interp *interp, PackageState *statePtr, ClassRecord *classPtr)
{
    const char *className = Tcl_GetString(classPtr->name);
    int isNew = 0;
    Tcl_HashEntry *hPtr = Tcl_CreateHashEntry(&statePtr->classes, className, &isNew);
    Tcl_SetHashValue(hPtr, classPtr);
    Tcl_HashSearch search;
    for (Tcl_HashEntry *sPtr = Tcl_FirstHashEntry(&classPtr->superclasses, &search);
         sPtr != nullptr; sPtr = Tcl_NextHashEntry(&search)) {
        static_cast<ClassRecord *>(Tcl_GetHashValue(sPtr))->subclassCount++;
    }
    std::string globalName = std::string("::") + className;
    std::string destroyName = std::string("::~") + className;
    classPtr->createToken = Tcl_NRCreateCommand(interp, globalName.c_str(),
        NonRecursive<CreateObjectNRCmd>, CreateObjectNRCmd, classPtr,
        CreateCommandDeleted);
    classPtr->destroyToken = Tcl_NRCreateCommand(interp, destroyName.c_str(),
        NonRecursive<DestroyObjectNRCmd>, DestroyObjectNRCmd, classPtr,
        DestroyCommandDeleted);
}

/*
 * ClassCmd --
 *	Implements "class class?:superclass:...? args constructor destructor".
 * Results:	A standard Tcl result, empty on success.
 * Side effects: Creates a class record and the class's two commands.
 */
QUORVEL_COMMAND(ClassCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    if (objc != 5) {
        Tcl_WrongNumArgs(interp, 1, objv,
                         "class?:superclass:...? args constructor destructor");
        return TCL_ERROR;
    }

    /*
     * Commands of the class's names are replaced. Deleting one runs its
     * delete traces, whose scripts may define or remove classes, this one
     * or its superclasses included, or make the command again; so such a
     * command is deleted while no script can see the new record, which is
     * then dropped, and the definition starts over with everything
     * checked again, a bounded number of times.
     */
    for (int attempt = 0;; attempt++) {
        ClassRecord *classPtr = nullptr;
        Tcl_Command existing = nullptr;
        std::string existingName;
        if (BuildClass(interp, statePtr, objv, &classPtr, &existing,
                       &existingName) != TCL_OK) {
            return TCL_ERROR;
        }
        if (existing == nullptr) {
            EnterClass(interp, statePtr, classPtr);
            Tcl_ResetResult(interp);
            return TCL_OK;
        }
        FreeClass(classPtr);
        if (attempt == replaceAttempts) {
            return Fail(interp, Tcl_ObjPrintf(
                "Class '%s' cannot replace the command '%s': deleting it makes it again",
                Tcl_GetString(objv[1]), existingName.c_str()),
                "NAME", "RECREATED", Tcl_NewStringObj(existingName.c_str(), -1));
        }
        Tcl_DeleteCommandFromToken(interp, existing);
    }
}

/*
 * DeleteClassCmd --
 *	Implements "~class class".
 * Results:	A standard Tcl result, empty on success.
 * Side effects: Releases the class, deletes its two commands and unsets
 *	the global array of its class variables.
 */
QUORVEL_COMMAND(DeleteClassCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "class");
        return TCL_ERROR;
    }
    Tcl_HashEntry *hPtr = nullptr;
    if (FindEntry(interp, &statePtr->classes, ClassKey(objv[1]), &hPtr,
                  "Class") != TCL_OK) {
        return TCL_ERROR;
    }
    auto *classPtr = static_cast<ClassRecord *>(Tcl_GetHashValue(hPtr));
    if (CheckClassUnused(interp, classPtr) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_HashSearch search;
    for (Tcl_HashEntry *sPtr = Tcl_FirstHashEntry(&classPtr->superclasses, &search);
         sPtr != nullptr; sPtr = Tcl_NextHashEntry(&search)) {
        static_cast<ClassRecord *>(Tcl_GetHashValue(sPtr))->subclassCount--;
    }

    /* Keep the name for the unset below; the record goes first. */
    ObjRef name(classPtr->name);
    Tcl_DeleteHashEntry(hPtr);
    DeleteClassCommands(interp, classPtr);
    FreeClass(classPtr);
    Tcl_UnsetVar2(interp, Tcl_GetString(name.get()), nullptr, TCL_GLOBAL_ONLY);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

/* What member and ~member name: the class and the member. */
struct MemberTarget {
    ObjRef parts;                   /* keeps the member name alive */
    ClassRecord *classPtr = nullptr;
    Tcl_Obj *memberName = nullptr;
};

/*
 * MemberArgument --
 *	The start of member and ~member: the word count, then the class of
 *	the "class:member" argument and the member name (kept alive by
 *	the target's parts).
 * Results:	A standard Tcl result.
 */
static int
MemberArgument(Tcl_Interp *interp, ClientData clientData, int objc,
               Tcl_Obj *const objv[], int wanted, const char *usage, MemberTarget &m)
{
    if (objc != wanted) {
        Tcl_WrongNumArgs(interp, 1, objv, usage);
        return TCL_ERROR;
    }
    return FindMemberClass(interp, static_cast<PackageState *>(clientData), objv[1],
                           m.parts, &m.classPtr, &m.memberName);
}

/*
 * MemberCmd --
 *	Implements "member class:member args body".
 * Results:	A standard Tcl result, empty on success.
 * Side effects: Defines a member.
 */
QUORVEL_COMMAND(MemberCmd)
{
    MemberTarget m;
    if (MemberArgument(interp, clientData, objc, objv, 4, "class:member args body", m) != TCL_OK) {
        return TCL_ERROR;
    }
    if (DefineMember(interp, m.classPtr, m.memberName, objv[2], objv[3], objv[1]) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

/*
 * DeleteMemberCmd --
 *	Implements "~member class:member".
 * Results:	A standard Tcl result, empty on success.
 * Side effects: Removes a member key; releases the record when the class
 *	owns it.
 */
QUORVEL_COMMAND(DeleteMemberCmd)
{
    MemberTarget m;
    if (MemberArgument(interp, clientData, objc, objv, 2, "class:member", m) != TCL_OK) {
        return TCL_ERROR;
    }
    if (CheckClassUnused(interp, m.classPtr) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_HashEntry *hPtr = nullptr;
    if (FindEntry(interp, &m.classPtr->members, Tcl_GetString(m.memberName), &hPtr,
                  "Member") != TCL_OK) {
        return TCL_ERROR;
    }
    auto *memberPtr = static_cast<MemberRecord *>(Tcl_GetHashValue(hPtr));
    Tcl_DeleteHashEntry(hPtr);
    if (memberPtr->owner == m.classPtr) {
        FreeMember(memberPtr);
    }
    InvalidateMemberNames(m.classPtr);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

/*
 * ---------------------------------------------------------------------
 * Releasing member and class records.
 * ---------------------------------------------------------------------
 */

/*
 * ReleaseMemberRecord --
 *	Drops the values a member record holds and frees the record.
 */
static void
ReleaseMemberRecord(MemberRecord *memberPtr)
{
    Tcl_DecrRefCount(memberPtr->fullName);
    Tcl_DecrRefCount(memberPtr->args);
    Tcl_DecrRefCount(memberPtr->body);
    if (memberPtr->formals != nullptr) {
        for (Tcl_Size i = 0; i < memberPtr->formalCount; i++) {
            Tcl_DecrRefCount(memberPtr->formals[i].name);
            if (memberPtr->formals[i].defaultValue != nullptr) {
                Tcl_DecrRefCount(memberPtr->formals[i].defaultValue);
            }
        }
        FreeRecordMemory(memberPtr->formals);
    }
    FreeRecord(memberPtr);
}

/*
 * FreeMember --
 *	Removes a member record from its class: its body copies go, `owner`
 *	is cleared (dispatch, holding it while it binds arguments, sees the
 *	member is gone) and the class's reference is dropped.
 * Results:	None.
 * Side effects: Drops the member's body copies, then the record.
 */
static void
FreeMember(MemberRecord *memberPtr)
{
    if (memberPtr == nullptr) {
        return;
    }
    if (memberPtr->owner != nullptr && memberPtr->copies != nullptr) {
        ForgetMemberCopies(memberPtr->owner->state, memberPtr);
    }
    memberPtr->owner = nullptr;         /* the owner may go right after */
    Release(memberPtr);                 /* the owner's reference */
}

/*
 * Release --
 *	Drops one reference to a member record; the last frees it.
 */
void
Release(MemberRecord *memberPtr)
{
    if (--memberPtr->refs == 0) {
        ReleaseMemberRecord(memberPtr);
    }
}

/*
 * CollectOwnMembers --
 *	Lists the member records that a class owns. Reads only the class's
 *	own table and the records it points to, which must all be alive.
 */
static void
CollectOwnMembers(ClassRecord *classPtr, std::vector<MemberRecord *> &out)
{
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&classPtr->members, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        auto *memberPtr = static_cast<MemberRecord *>(Tcl_GetHashValue(hPtr));
        if (memberPtr->owner == classPtr) {
            out.push_back(memberPtr);
        }
    }
}

/*
 * FreeClassShell --
 *	Releases a class record whose own members are already released:
 *	its name, its tables and its member-name array.
 */
static void
FreeClassShell(ClassRecord *classPtr)
{
    Tcl_DecrRefCount(classPtr->name);
    Tcl_DeleteHashTable(&classPtr->superclasses);
    Tcl_DeleteHashTable(&classPtr->members);
    if (classPtr->memberNames != nullptr) {
        FreeRecordMemory(classPtr->memberNames);
    }
    FreeRecord(classPtr);
}

/*
 * FreeClass --
 *	Releases a class and the members it owns; members it inherited are
 *	left to their owners.
 * Results:	None.
 * Side effects: Memory is released.
 */
static void
FreeClass(ClassRecord *classPtr)
{
    std::vector<MemberRecord *> own;
    CollectOwnMembers(classPtr, own);
    for (MemberRecord *memberPtr : own) {
        FreeMember(memberPtr);
    }
    FreeClassShell(classPtr);
}

/*
 * ReleaseClassRecords --
 *	At interpreter deletion: frees every class and member record. The
 *	class commands are gone already; no script runs.
 */
void
ReleaseClassRecords(PackageState *statePtr)
{
    /*
     * A subclass's table points at records its superclasses own, and the
     * table order may put a superclass first. Decide what every class
     * owns while all records are alive, then release.
     */
    std::vector<ClassRecord *> classes;
    std::vector<MemberRecord *> own;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->classes, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        auto *classPtr = static_cast<ClassRecord *>(Tcl_GetHashValue(hPtr));
        classes.push_back(classPtr);
        CollectOwnMembers(classPtr, own);
    }
    for (MemberRecord *memberPtr : own) {
        memberPtr->owner = nullptr;     /* copies are gone already */
        FreeMember(memberPtr);
    }
    for (ClassRecord *classPtr : classes) {
        /* The class commands are gone; their delete callbacks ran. */
        FreeClassShell(classPtr);
    }
    Tcl_DeleteHashTable(&statePtr->classes);
}

} // namespace quorvel
