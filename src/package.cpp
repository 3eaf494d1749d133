/*
 * package.cpp --
 *
 *	Package entry (Quorvel_Init, Quorvel_SafeInit), the per-interpreter
 *	state and its release at interpreter deletion, and the message and
 *	argument helpers that every command shares.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <cctype>
#include <cstring>

namespace quorvel {

namespace {

/*
 * The 28 package commands, in the order in which they are registered.
 * Their client data is the PackageState, except for the commands that
 * serve a pair of names (my and our, ...), which get the scope of their
 * array.
 */
enum CommandData { DATA_STATE, DATA_OBJECT_SCOPE, DATA_CLASS_SCOPE };

struct CommandEntry {
    const char *name;
    Tcl_ObjCmdProc *proc;
    CommandData data;
    Tcl_ObjCmdProc *nreProc = nullptr;  /* the non-recursive form, if any */
};

const CommandEntry packageCommands[] = {
    {"quorvelExec", NonRecursive<QuorvelExecNRCmd>, DATA_STATE,
     QuorvelExecNRCmd},
    {"this", ThisCmd, DATA_STATE},
    {"cinfo", CinfoCmd, DATA_STATE},
    {"throw", ThrowCmd, DATA_STATE},
    {"class", ClassCmd, DATA_STATE},
    {"~class", DeleteClassCmd, DATA_STATE},
    {"member", MemberCmd, DATA_STATE},
    {"~member", DeleteMemberCmd, DATA_STATE},
    {"my", VarCmd, DATA_OBJECT_SCOPE},
    {"unmy", UnsetVarCmd, DATA_OBJECT_SCOPE},
    {"mine", VarNamesCmd, DATA_OBJECT_SCOPE},
    {"ismine", VarExistsCmd, DATA_OBJECT_SCOPE},
    {"our", VarCmd, DATA_CLASS_SCOPE},
    {"unour", UnsetVarCmd, DATA_CLASS_SCOPE},
    {"ours", VarNamesCmd, DATA_CLASS_SCOPE},
    {"isours", VarExistsCmd, DATA_CLASS_SCOPE},
    {"myincr", MyIncrCmd, DATA_STATE},
    {"myindex", MyIndexCmd, DATA_STATE},
    {"mylength", MyLengthCmd, DATA_STATE},
    {"mysearch", MySearchCmd, DATA_STATE},
    {"myconcat", MyConcatCmd, DATA_STATE},
    {"myappend", MyAppendCmd, DATA_STATE},
    {"myrange", MyRangeCmd, DATA_STATE},
    {"mydelete", MyDeleteCmd, DATA_STATE},
    {"myinsert", MyInsertCmd, DATA_STATE},
    {"myreplace", MyReplaceCmd, DATA_STATE},
    {"myassign", MyAssignCmd, DATA_STATE},
    {"mylist", MyListCmd, DATA_STATE},
};

/*
 * The words that every object creation and destruction passes to the
 * interpreter, made when the package is loaded and released with the
 * state.
 */
const struct PackageWord {
    Tcl_Obj *PackageState::*field;
    const char *text;
} packageWords[] = {
    {&PackageState::procWord, "::proc"},
    {&PackageState::formalsWord, "method args"},
    {&PackageState::plusWord, "+"},
    {&PackageState::minusWord, "-"},
};

/*
 * InitPackage --
 *	The work of both init functions.
 * Results:	A standard Tcl result.
 * Side effects: Creates a PackageState, registers the package commands
 *	and provides the package.
 */
int
InitPackage(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, QUORVEL_TCL_REQUIREMENT, 0) == nullptr) {
        return TCL_ERROR;               /* the stub mechanism said why */
    }

    auto *statePtr = NewRecord<PackageState>();
    statePtr->interp = interp;
    Tcl_InitHashTable(&statePtr->classes, TCL_STRING_KEYS);
    Tcl_InitHashTable(&statePtr->objects, TCL_STRING_KEYS);

    /*
     * Before ours replaces it, the command at ::throw moves to a private
     * name: Tcl's own form "throw type message" is handed to it outside
     * member bodies. vwait, update and tkwait are wrapped likewise.
     */
    {
        InterpStateGuard keepResult(interp);
        InitContexts(interp, statePtr);
        InitThrow(interp, statePtr);
        WrapWaits(interp, statePtr);
    }
    for (const PackageWord &w : packageWords) {
        statePtr->*w.field = Tcl_NewStringObj(w.text, -1);
        Tcl_IncrRefCount(statePtr->*w.field);
    }

    Tcl_CallWhenDeleted(interp, [](ClientData clientData, Tcl_Interp *deleted) noexcept {
        AtBorder("the release of the package's state",
                 [&] { DeletePackageState(clientData, deleted); });
    }, statePtr);

    statePtr->objectScope = {statePtr, false, "object"};
    statePtr->classScope = {statePtr, true, "class"};
    for (const CommandEntry &entry : packageCommands) {
        ClientData data = entry.data == DATA_OBJECT_SCOPE ? &statePtr->objectScope
            : entry.data == DATA_CLASS_SCOPE ? &statePtr->classScope
            : static_cast<ClientData>(statePtr);
        if (entry.nreProc != nullptr) {
            Tcl_NRCreateCommand(interp, entry.name, entry.proc, entry.nreProc, data, nullptr);
        } else {
            Tcl_CreateObjCommand(interp, entry.name, entry.proc, data, nullptr);
        }
    }
    return Tcl_PkgProvide(interp, QUORVEL_PACKAGE_NAME, QUORVEL_VERSION);
}

/*
 * KindError --
 *	"<Kind> '<name>' <what>", with the error code QUORVEL word KIND name:
 *	the kind of record ("Object", "Class", "Member") in capitals.
 */
int
KindError(Tcl_Interp *interp, const char *kind, Tcl_Obj *name, const char *what,
          const char *word)
{
    ObjRef hold(name);
    std::string kindWord = kind;
    for (char &c : kindWord) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return Fail(interp, Tcl_ObjPrintf("%s '%s' %s", kind, Tcl_GetString(name), what),
                word, kindWord.c_str(), name);
}

} // namespace

/*
 * ShadowedPackageCommand --
 *	Whether code running in the namespace would reach another command
 *	than the package's under one of the package's names (a namespace of
 *	its own "my", as every TclOO object has), where the global name is
 *	still the package's or whatever replaced it there.
 * Results:	true with the package's name for it and the full name of the
 *	command that the namespace reaches instead.
 * Side effects: None.
 */
bool
ShadowedPackageCommand(Tcl_Interp *interp, PackageState *statePtr,
                       Tcl_Namespace *nsPtr, const char **commandPtr,
                       std::string *whichPtr)
{
    std::string global;
    for (const CommandEntry &entry : packageCommands) {
        Tcl_Command here = Tcl_FindCommand(interp, entry.name, nsPtr, 0);
        if (here == nullptr) {
            continue;
        }
        Tcl_CmdInfo info;
        if (Tcl_GetCommandInfoFromToken(here, &info)
            && IsPackageData(statePtr, info.objClientData)) {
            continue;
        }
        global.assign("::");
        global += entry.name;
        if (here == Tcl_FindCommand(interp, global.c_str(), nullptr, TCL_GLOBAL_ONLY)) {
            continue;
        }
        ObjRef full(Tcl_NewObj());
        Tcl_GetCommandFullName(interp, here, full.get());
        *commandPtr = entry.name;
        *whichPtr = Tcl_GetString(full.get());
        return true;
    }
    return false;
}

} // namespace quorvel

/*
 * Quorvel_Init, Quorvel_SafeInit --
 *	Load the package into an interpreter; a safe interpreter gets the
 *	same commands.
 * Results:	A standard Tcl result.
 * Side effects: See InitPackage.
 */
extern "C" DLLEXPORT int
Quorvel_Init(Tcl_Interp *interp)
{
    return quorvel::InitPackage(interp);
}

extern "C" DLLEXPORT int
Quorvel_SafeInit(Tcl_Interp *interp)
{
    return quorvel::InitPackage(interp);
}

namespace quorvel {

/*
 * DeletePackageState --
 *	Called by the interpreter when it is deleted. The interpreter has
 *	already deleted its commands and global variables, so this only
 *	releases memory: no destructor runs, no script is evaluated.
 * Results:	None.
 * Side effects: Every class and member record and the state are freed.
 */
void
DeletePackageState(ClientData clientData, Tcl_Interp *)
{
    auto *statePtr = static_cast<PackageState *>(clientData);

    ReleaseAllCopies(statePtr);

    ReleaseClassRecords(statePtr);
    ReleaseObjectRecords(statePtr);
    ReleaseContexts(statePtr);
    ReleaseThrow(statePtr);
    for (const PackageWord &w : packageWords) {
        Tcl_DecrRefCount(statePtr->*w.field);
    }
    FreeRecord(statePtr);           /* the last call's words go with it */
}

/*
 * FindEntry, FindValue --
 *	Look a key up in a string-keyed table. On a miss, report
 *	"<kind> '<key>' does not exist" when a kind is given.
 * Results:	TCL_OK with the entry or its value, or TCL_ERROR.
 * Side effects: May set the interpreter result.
 */
int
FindEntry(Tcl_Interp *interp, Tcl_HashTable *table, const char *key,
          Tcl_HashEntry **entryPtr, const char *kind)
{
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(table, key);
    if (hPtr == nullptr) {
        if (kind != nullptr) {
            return NoSuch(interp, kind, key);
        }
        return TCL_ERROR;
    }
    *entryPtr = hPtr;
    return TCL_OK;
}

int
FindValue(Tcl_Interp *interp, Tcl_HashTable *table, const char *key,
          void **valuePtr, const char *kind)
{
    Tcl_HashEntry *hPtr = nullptr;
    if (FindEntry(interp, table, key, &hPtr, kind) != TCL_OK) {
        return TCL_ERROR;
    }
    *valuePtr = Tcl_GetHashValue(hPtr);
    return TCL_OK;
}

/*
 * SplitName --
 *	Splits a colon-separated name: colons become spaces and the text is
 *	read as a list. Each call works on a fresh value that `holder`
 *	keeps alive, so interpreters in different threads share nothing.
 * Results:	TCL_OK with the count and the parts, or TCL_ERROR.
 * Side effects: May set the interpreter result.
 */
int
SplitName(Tcl_Interp *interp, Tcl_Obj *name, ObjRef &holder,
          Tcl_Size *countPtr, Tcl_Obj ***partsPtr, Tcl_Size expectedCount,
          const char *expectedFormat)
{
    Tcl_Size length = 0;
    const char *text = Tcl_GetStringFromObj(name, &length);
    std::string spaced(text, static_cast<std::size_t>(length));
    for (char &c : spaced) {
        if (c == ':') {
            c = ' ';
        }
    }
    holder = ObjRef(Tcl_NewStringObj(spaced.data(), length));

    Tcl_Size count = 0;
    Tcl_Obj **parts = nullptr;
    if (Tcl_ListObjGetElements(nullptr, holder.get(), &count, &parts) != TCL_OK) {
        return Fail(interp, Tcl_ObjPrintf("Could not split up '%s'", Tcl_GetString(name)),
                    "NAME", "FORMAT", name);
    }
    if (expectedFormat != nullptr && count != expectedCount) {
        return Fail(interp, Tcl_ObjPrintf("Bad format '%s'. Should be '%s'",
                                          Tcl_GetString(name), expectedFormat),
                    "NAME", "FORMAT", name);
    }
    *countPtr = count;
    *partsPtr = parts;
    return TCL_OK;
}

/*
 * FindMemberClass --
 *	Reads a "class:member" argument: splits it into exactly two parts and
 *	finds the class named by the first. `holder` keeps the parts alive.
 * Results:	TCL_OK with the class and the member name, or TCL_ERROR.
 * Side effects: May set the interpreter result.
 */
int
FindMemberClass(Tcl_Interp *interp, PackageState *statePtr, Tcl_Obj *name,
                ObjRef &holder, ClassRecord **classPtrPtr,
                Tcl_Obj **memberNamePtr)
{
    /*
     * The common shape, "Class:member" with one colon, two nonempty parts
     * and nothing a list would read otherwise, is split where it stands;
     * everything else goes the general way, which gives the same parts.
     */
    Tcl_Size length = 0;
    const char *text = Tcl_GetStringFromObj(name, &length);
    const char *colon = length > 0
        ? static_cast<const char *>(std::memchr(text, ':', static_cast<std::size_t>(length)))
        : nullptr;
    bool plain = colon != nullptr && ReadsAsOneWord(text, length)
        && std::memchr(colon + 1, ':', static_cast<std::size_t>(text + length - colon - 1)) == nullptr;
    if (plain && colon != text && colon != text + length - 1) {
        std::string className(text, static_cast<std::size_t>(colon - text));
        if (FindRecord(interp, &statePtr->classes, className.c_str(), classPtrPtr,
                       "Class") != TCL_OK) {
            return TCL_ERROR;
        }
        holder = ObjRef(Tcl_NewStringObj(colon + 1, length - (colon + 1 - text)));
        *memberNamePtr = holder.get();
        return TCL_OK;
    }

    Tcl_Size count = 0;
    Tcl_Obj **parts = nullptr;
    if (SplitName(interp, name, holder, &count, &parts, 2, "class:member") != TCL_OK
        || FindRecord(interp, &statePtr->classes, Tcl_GetString(parts[0]),
                      classPtrPtr, "Class") != TCL_OK) {
        return TCL_ERROR;
    }
    *memberNamePtr = parts[1];
    return TCL_OK;
}

/*
 * UntraceToken --
 *	Removes a command trace from the command a token stands for, under
 *	whatever name it has now (Tcl_UntraceCommand wants a name).
 */
void
UntraceToken(Tcl_Interp *interp, Tcl_Command token, int flags,
             Tcl_CommandTraceProc *proc, ClientData clientData)
{
    ObjRef name(Tcl_NewObj());
    Tcl_GetCommandFullName(interp, token, name.get());
    Tcl_UntraceCommand(interp, Tcl_GetString(name.get()), flags, proc, clientData);
}

/*
 * PanicAtBorder --
 *	Ends the process for an exception that reached the border with Tcl.
 */
void
PanicAtBorder(const char *where, const char *what)
{
    Tcl_Panic("quorvel: %s in \"%s\"", what, where);
    std::abort();                       /* not reached */
}

/*
 * CommandAtBorder --
 *	Ends the process for an exception that left a command procedure.
 */
void
CommandAtBorder(int objc, Tcl_Obj *const objv[], const char *what)
{
    PanicAtBorder(objc > 0 ? Tcl_GetString(objv[0]) : "a command", what);
}

/*
 * Fail --
 *	Leaves the message as the result and the error code "QUORVEL word1
 *	?word2? ?last? ?afterLast?".
 * Results:	Always TCL_ERROR.
 */
int
Fail(Tcl_Interp *interp, Tcl_Obj *message, const char *word1, const char *word2,
     Tcl_Obj *last, Tcl_Obj *afterLast)
{
    Tcl_SetObjResult(interp, message);
    Tcl_Obj *words[5];
    Tcl_Size n = 0;
    words[n++] = Tcl_NewStringObj("QUORVEL", 7);
    words[n++] = Tcl_NewStringObj(word1, -1);
    if (word2 != nullptr) {
        words[n++] = Tcl_NewStringObj(word2, -1);
    }
    for (Tcl_Obj *o : {last, afterLast}) {
        if (o != nullptr) {
            words[n++] = o;
        }
    }
    Tcl_SetObjErrorCode(interp, Tcl_NewListObj(n, words));
    return TCL_ERROR;
}

/*
 * NoSuch, AlreadyExists, NotInObject --
 *	"<Kind> '<name>' does not exist" (QUORVEL LOOKUP <KIND> name),
 *	"<Kind> '<name>' already exists" (QUORVEL EXISTS <KIND> name) and
 *	"Not in an object" (QUORVEL CONTEXT).
 */

int
NoSuch(Tcl_Interp *interp, const char *kind, Tcl_Obj *name)
{
    return KindError(interp, kind, name, "does not exist", "LOOKUP");
}

int
NoSuch(Tcl_Interp *interp, const char *kind, const char *name)
{
    return NoSuch(interp, kind, Tcl_NewStringObj(name, -1));
}

int
AlreadyExists(Tcl_Interp *interp, const char *kind, Tcl_Obj *name)
{
    return KindError(interp, kind, name, "already exists", "EXISTS");
}

int
NotInObject(Tcl_Interp *interp)
{
    return Fail(interp, Tcl_NewStringObj("Not in an object", -1), "CONTEXT");
}

} // namespace quorvel
