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
#include <cstdarg>
#include <cstring>
#include <vector>

namespace {

/* The 28 package commands, in the order in which they are registered. */
struct CommandEntry {
    const char *name;
    Tcl_ObjCmdProc *proc;
};

const CommandEntry packageCommands[] = {
    {"quorvelExec", QuorvelExecCmd},   /* registered with its NR form */
    {"this", ThisCmd},
    {"cinfo", CinfoCmd},
    {"throw", ThrowCmd},
    {"class", ClassCmd},
    {"~class", DeleteClassCmd},
    {"member", MemberCmd},
    {"~member", DeleteMemberCmd},
    {"my", MyCmd},
    {"unmy", UnmyCmd},
    {"mine", MineCmd},
    {"ismine", IsmineCmd},
    {"our", OurCmd},
    {"unour", UnourCmd},
    {"ours", OursCmd},
    {"isours", IsoursCmd},
    {"myincr", MyIncrCmd},
    {"myindex", MyIndexCmd},
    {"mylength", MyLengthCmd},
    {"mysearch", MySearchCmd},
    {"myconcat", MyConcatCmd},
    {"myappend", MyAppendCmd},
    {"myrange", MyRangeCmd},
    {"mydelete", MyDeleteCmd},
    {"myinsert", MyInsertCmd},
    {"myreplace", MyReplaceCmd},
    {"myassign", MyAssignCmd},
    {"mylist", MyListCmd},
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
    Tcl_InitHashTable(&statePtr->bodyCopies, TCL_STRING_KEYS);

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
    Tcl_Obj **words[] = {&statePtr->procWord, &statePtr->formalsWord,
                         &statePtr->execWord, &statePtr->plusWord,
                         &statePtr->minusWord};
    const char *texts[] = {"::proc", "method args", "quorvelExec", "+", "-"};
    for (std::size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); i++) {
        *words[i] = Tcl_NewStringObj(texts[i], -1);
        Tcl_IncrRefCount(*words[i]);
    }

    Tcl_CallWhenDeleted(interp, DeletePackageState, statePtr);

    for (const CommandEntry &entry : packageCommands) {
        if (entry.proc == QuorvelExecCmd) {
            Tcl_NRCreateCommand(interp, entry.name, QuorvelExecCmd,
                                QuorvelExecNRCmd, statePtr, nullptr);
        } else {
            Tcl_CreateObjCommand(interp, entry.name, entry.proc, statePtr,
                                 nullptr);
        }
    }
    return Tcl_PkgProvide(interp, QUORVEL_PACKAGE_NAME, QUORVEL_VERSION);
}

/*
 * AppendInt --
 *	Appends an integer in decimal to a message.
 */
void
AppendInt(std::string &out, long long value)
{
    out += std::to_string(value);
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
        if (Tcl_GetCommandInfoFromToken(here, &info) && info.objClientData == statePtr) {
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
    return InitPackage(interp);
}

extern "C" DLLEXPORT int
Quorvel_SafeInit(Tcl_Interp *interp)
{
    return InitPackage(interp);
}

namespace {

/*
 * ReleaseMemberRecord --
 *	Drops the values a member record holds and frees the record.
 */
void
ReleaseMemberRecord(MemberRecord *memberPtr)
{
    Tcl_DecrRefCount(memberPtr->fullName);
    Tcl_DecrRefCount(memberPtr->args);
    Tcl_DecrRefCount(memberPtr->body);
    if (memberPtr->sharedUser != nullptr) {
        Tcl_DecrRefCount(memberPtr->sharedUser);
    }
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

} // namespace

/*
 * FreeMember --
 *	Removes a member record from its class: its body copies go, `owner`
 *	is cleared (dispatch, holding it while it binds arguments, sees the
 *	member is gone) and the class's reference is dropped.
 * Results:	None.
 * Side effects: Drops the member's body copies, then the record.
 */
void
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

namespace {

/*
 * CollectOwnMembers --
 *	Lists the member records that a class owns. Reads only the class's
 *	own table and the records it points to, which must all be alive.
 */
void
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
void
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

} // namespace

/*
 * FreeClass --
 *	Releases a class and the members it owns; members it inherited are
 *	left to their owners.
 * Results:	None.
 * Side effects: Memory is released.
 */
void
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
    ReleaseObjectRecords(statePtr);
    Tcl_DeleteHashTable(&statePtr->bodyCopies);
    ReleaseContexts(statePtr);
    ReleaseThrow(statePtr);
    for (Tcl_Obj *word : {statePtr->procWord, statePtr->formalsWord,
                          statePtr->execWord, statePtr->plusWord,
                          statePtr->minusWord}) {
        Tcl_DecrRefCount(word);
    }
    FreeRecord(statePtr);
}

/*
 * ReportError --
 *	Formats a message and leaves it as the interpreter result. "%O"
 *	takes a Tcl_Obj *, "%s" a C string, "%d" an int; "%%" is a literal
 *	percent sign. The message is built in a growing string, so names of
 *	any length come out whole.
 * Results:	Always TCL_ERROR.
 * Side effects: Sets the interpreter result.
 */
int
ReportError(Tcl_Interp *interp, const char *format, ...)
{
    if (interp == nullptr || format == nullptr) {
        return TCL_ERROR;
    }
    std::string message;
    va_list ap;
    va_start(ap, format);
    for (const char *p = format; *p != '\0'; p++) {
        if (*p != '%' || p[1] == '\0') {
            message += *p;
            continue;
        }
        p++;
        switch (*p) {
        case 'O': {
            Tcl_Obj *objPtr = va_arg(ap, Tcl_Obj *);
            Tcl_Size length = 0;
            const char *text = Tcl_GetStringFromObj(objPtr, &length);
            message.append(text, static_cast<std::size_t>(length));
            break;
        }
        case 's': {
            const char *text = va_arg(ap, const char *);
            message += (text != nullptr) ? text : "(null)";
            break;
        }
        case 'd':
            AppendInt(message, va_arg(ap, int));
            break;
        case '%':
            message += '%';
            break;
        default:
            message += '%';
            message += *p;
            break;
        }
    }
    va_end(ap);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message.data(),
                                              static_cast<Tcl_Size>(message.size())));
    return TCL_ERROR;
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

namespace {

/* A position of the list size type, saturated: beyond every list. */
Tcl_Size
ClampToSize(long long index)
{
    const long long most = static_cast<long long>(TCL_SIZE_MAX);
    if (index > most) {
        return static_cast<Tcl_Size>(most);
    }
    if (index < -most) {
        return static_cast<Tcl_Size>(-most);
    }
    return static_cast<Tcl_Size>(index);
}

/* Whether the text of a number begins, after white space, with a minus. */
bool
WrittenNegative(Tcl_Obj *objPtr)
{
    const char *p = Tcl_GetString(objPtr);
    while (std::isspace(static_cast<unsigned char>(*p))) {
        p++;
    }
    return *p == '-';
}

/*
 * TooLargeInteger --
 *	Whether a value that does not read as a 64-bit integer is an integer
 *	all the same, one too large for 64 bits: Tcl then reports an
 *	arithmetic overflow (error code ARITH IOVERFLOW) rather than a value
 *	that is not a number. The interpreter's state is left as it was.
 */
bool
TooLargeInteger(Tcl_Interp *interp, Tcl_Obj *objPtr)
{
    if (interp == nullptr) {
        return false;
    }
    InterpStateGuard keep(interp);
    Tcl_WideInt wide = 0;
    if (Tcl_GetWideIntFromObj(interp, objPtr, &wide) == TCL_OK) {
        return false;
    }
    ObjRef options(Tcl_GetReturnOptions(interp, TCL_ERROR));
    ObjRef key(Tcl_NewStringObj("-errorcode", -1));
    Tcl_Obj *code = nullptr;
    Tcl_Size n = 0;
    Tcl_Obj **words = nullptr;
    return Tcl_DictObjGet(nullptr, options.get(), key.get(), &code) == TCL_OK
        && code != nullptr
        && Tcl_ListObjGetElements(nullptr, code, &n, &words) == TCL_OK && n >= 2
        && std::strcmp(Tcl_GetString(words[0]), "ARITH") == 0
        && std::strcmp(Tcl_GetString(words[1]), "IOVERFLOW") == 0;
}

/*
 * ReadIndexInteger --
 *	Reads an index that is an integer, of any size and in any notation
 *	Tcl reads integers in. An integer beyond 64 bits stands for the
 *	farthest position on its side, and so does one that Tcl 8.6 reads
 *	wrapped around (it takes magnitudes up to 2^64 - 1 in 64 bits): the
 *	sign as written tells the side.
 * Results:	true with the integer, false when the value is no integer.
 * Side effects: None on the interpreter.
 */
bool
ReadIndexInteger(Tcl_Interp *interp, Tcl_Obj *indexObj, long long *valuePtr)
{
    Tcl_WideInt wide = 0;
    if (Tcl_GetWideIntFromObj(nullptr, indexObj, &wide) == TCL_OK) {
#if TCL_MAJOR_VERSION < 9
        /* A value of the plain integer type was never wrapped. */
        static const Tcl_ObjType *const intType = Tcl_GetObjType("int");
        if (indexObj->typePtr != intType || intType == nullptr) {
            bool negative = WrittenNegative(indexObj);
            if (wide != 0 && negative != (wide < 0)) {
                wide = negative ? LLONG_MIN : LLONG_MAX;
            }
        }
#endif
        *valuePtr = static_cast<long long>(wide);
        return true;
    }
    if (std::strncmp(Tcl_GetString(indexObj), "end", 3) == 0
        || !TooLargeInteger(interp, indexObj)) {
        return false;
    }
    *valuePtr = WrittenNegative(indexObj) ? LLONG_MIN : LLONG_MAX;
    return true;
}

} // namespace

/*
 * ParseListIndex, ParseIndex --
 *	Read a list index: an integer, read as Tcl reads integers but of any
 *	size, "end", "end-0", or "end-N" with N read like atoi (leading white
 *	space, an optional sign, the digits up to the first other character;
 *	N = 0 in any other spelling is refused). The arithmetic is done in 64
 *	bits and saturated, so no index wraps and no offset overflows: an
 *	index beyond the list stays beyond it. ParseListIndex gives a
 *	position of the list size type, ParseIndex one that sticks at the
 *	limits of int, which every caller treats as out of range.
 * Results:	TCL_OK with the index, or TCL_ERROR.
 * Side effects: Resets the interpreter result on success.
 */
int
ParseListIndex(Tcl_Interp *interp, Tcl_Obj *indexObj, Tcl_Size length,
               Tcl_Size *indexPtr)
{
    long long value = 0;
    if (ReadIndexInteger(interp, indexObj, &value)) {
        *indexPtr = ClampToSize(value);
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    const char *text = Tcl_GetString(indexObj);
    if (std::strcmp(text, "end") == 0 || std::strcmp(text, "end-0") == 0) {
        *indexPtr = length - 1;
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    if (std::strncmp(text, "end-", 4) == 0) {
        const char *p = text + 4;
        while (std::isspace(static_cast<unsigned char>(*p))) {
            p++;
        }
        bool negative = false;
        if (*p == '+' || *p == '-') {
            negative = (*p == '-');
            p++;
        }
        const long long limit = 1LL << 62;  /* far beyond any list */
        long long n = 0;
        while (*p >= '0' && *p <= '9') {
            if (n < limit / 10) {
                n = n * 10 + (*p - '0');
            } else {
                n = limit;
            }
            p++;
        }
        if (negative) {
            n = -n;
        }
        if (n != 0) {
            *indexPtr = ClampToSize(static_cast<long long>(length) - 1 - n);
            Tcl_ResetResult(interp);
            return TCL_OK;
        }
    }
    return ReportError(interp,
                       "bad index '%O': must be integer or end?-integer?",
                       indexObj);
}

int
ParseIndex(Tcl_Interp *interp, Tcl_Obj *indexObj, Tcl_Size length,
           int *indexPtr)
{
    Tcl_Size index = 0;
    if (ParseListIndex(interp, indexObj, length, &index) != TCL_OK) {
        return TCL_ERROR;
    }
    if (index > static_cast<Tcl_Size>(INT_MAX)) {
        index = INT_MAX;
    } else if (index < static_cast<Tcl_Size>(INT_MIN)) {
        index = INT_MIN;
    }
    *indexPtr = static_cast<int>(index);
    return TCL_OK;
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

namespace {

/* The error code's word for a kind of record: OBJECT, CLASS, MEMBER. */
const char *
KindWord(const char *kind)
{
    switch (kind[0]) {
    case 'O': return "OBJECT";
    case 'C': return "CLASS";
    default:  return "MEMBER";
    }
}

} // namespace

/*
 * NoSuch, AlreadyExists, NotInObject --
 *	"<Kind> '<name>' does not exist" (QUORVEL LOOKUP <KIND> name),
 *	"<Kind> '<name>' already exists" (QUORVEL EXISTS <KIND> name) and
 *	"Not in an object" (QUORVEL CONTEXT).
 */
int
NoSuch(Tcl_Interp *interp, const char *kind, Tcl_Obj *name)
{
    ObjRef hold(name);
    return Fail(interp, Tcl_ObjPrintf("%s '%s' does not exist", kind, Tcl_GetString(name)),
                "LOOKUP", KindWord(kind), name);
}

int
NoSuch(Tcl_Interp *interp, const char *kind, const char *name)
{
    return NoSuch(interp, kind, Tcl_NewStringObj(name, -1));
}

int
AlreadyExists(Tcl_Interp *interp, const char *kind, Tcl_Obj *name)
{
    ObjRef hold(name);
    return Fail(interp, Tcl_ObjPrintf("%s '%s' already exists", kind, Tcl_GetString(name)),
                "EXISTS", KindWord(kind), name);
}

int
NotInObject(Tcl_Interp *interp)
{
    return Fail(interp, Tcl_NewStringObj("Not in an object", -1), "CONTEXT");
}
