/*
 * introspect.cpp --
 *
 *	The introspection command "cinfo": which classes and objects exist,
 *	what an object's class is, a class's members and superclasses, a
 *	member's formal list and body, the package version, and a text
 *	report of the whole class model. It only reads the package state.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <cstring>
#include <string>

namespace quorvel {

namespace {

/* The class of an entry of the object table. */
ClassRecord *
ObjectClassOf(Tcl_HashEntry *hPtr)
{
    return static_cast<ObjectRecord *>(Tcl_GetHashValue(hPtr))->classPtr;
}

/* The class of the object of that name, or "Object '%s' does not exist". */
int
FindObjectClass(Tcl_Interp *interp, PackageState *statePtr, const char *name,
                ClassRecord **classPtrPtr)
{
    ObjectRecord *objPtr = LiveObjectNamed(interp, statePtr, name);
    if (objPtr == nullptr) {
        return NoSuch(interp, "Object", name);
    }
    *classPtrPtr = objPtr->classPtr;
    return TCL_OK;
}

/* The options, in the order in which the bad-option message lists them. */
const char *const cinfoOptions[] = {
    "class", "classes", "objects", "members", "isclass", "isobject",
    "ismember", "superclasses", "body", "args", "version", "dump", nullptr
};

enum CinfoOption {
    OPT_CLASS, OPT_CLASSES, OPT_OBJECTS, OPT_MEMBERS, OPT_ISCLASS,
    OPT_ISOBJECT, OPT_ISMEMBER, OPT_SUPERCLASSES, OPT_BODY, OPT_ARGS,
    OPT_VERSION, OPT_DUMP
};

/*
 * How many words each option takes after the option word, and the usage
 * text that reports a wrong count. "classes" and "version" take none and
 * their usage text is empty.
 */
struct OptionShape {
    int minWords;
    int maxWords;
    const char *usage;
};

const OptionShape optionShapes[] = {
    {1, 1, "object"},           /* class */
    {0, 0, ""},                 /* classes */
    {0, 1, "?class?"},          /* objects */
    {1, 1, "class"},            /* members */
    {1, 1, "class"},            /* isclass */
    {1, 1, "object"},           /* isobject */
    {1, 1, "class:member"},     /* ismember */
    {1, 1, "class"},            /* superclasses */
    {1, 1, "class:member"},     /* body */
    {1, 1, "class:member"},     /* args */
    {0, 0, ""},                 /* version */
    {0, 1, "?class?"},          /* dump */
};

static_assert(sizeof(optionShapes) / sizeof(optionShapes[0])
              == sizeof(cinfoOptions) / sizeof(cinfoOptions[0]) - 1,
              "one shape per option");

/*
 * AppendKey --
 *	Appends a hash table key to a list as a new string value.
 */
void
AppendKey(Tcl_Obj *listPtr, Tcl_HashTable *tablePtr, Tcl_HashEntry *hPtr)
{
    const char *key = static_cast<const char *>(Tcl_GetHashKey(tablePtr, hPtr));
    Tcl_ListObjAppendElement(nullptr, listPtr, Tcl_NewStringObj(key, -1));
}

/*
 * SetKeys --
 *	Sets the result to the keys of a table, in its iteration order, that
 *	the predicate keeps; with a bound, the walk ends once that many are
 *	kept (none at all for a bound of 0).
 */
template <typename Keep>
int
SetKeys(Tcl_Interp *interp, Tcl_HashTable *tablePtr, Keep keep, Tcl_Size bound = -1)
{
    Tcl_Obj *listPtr = Tcl_NewListObj(0, nullptr);
    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = bound != 0 ? Tcl_FirstHashEntry(tablePtr, &search) : nullptr;
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        if (keep(hPtr)) {
            AppendKey(listPtr, tablePtr, hPtr);
            if (--bound == 0) {
                break;
            }
        }
    }
    Tcl_SetObjResult(interp, listPtr);
    return TCL_OK;
}

/* The class an argument names, or "Class '<name>' does not exist". */
int
FindClassArg(Tcl_Interp *interp, PackageState *statePtr, Tcl_Obj *argObj,
             ClassRecord **classPtrPtr)
{
    return FindRecord(interp, &statePtr->classes, ClassKey(argObj), classPtrPtr, "Class");
}

/*
 * AppendString --
 *	Appends the whole string of a Tcl value to a report.
 */
void
AppendString(std::string &out, Tcl_Obj *objPtr)
{
    Tcl_Size length = 0;
    const char *text = Tcl_GetStringFromObj(objPtr, &length);
    out.append(text, static_cast<std::size_t>(length));
}

void
AppendCount(std::string &out, Tcl_Size count)
{
    out += std::to_string(static_cast<long long>(count));
}

/*
 * DumpClass --
 *	Appends one class's section of the report: its name, its direct
 *	superclasses and every key of its member table, qualified keys
 *	included, with the formal list as written and the defining member.
 */
void
DumpClass(std::string &out, ClassRecord *classPtr)
{
    Tcl_HashSearch search;

    out += "  Class ";
    AppendString(out, classPtr->name);
    out += ":\n    Superclasses: ";
    AppendCount(out, classPtr->superclasses.numEntries);
    out += '\n';
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&classPtr->superclasses, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        out += "      Superclass ";
        out += static_cast<const char *>(Tcl_GetHashKey(&classPtr->superclasses, hPtr));
        out += '\n';
    }

    out += "    Members: ";
    AppendCount(out, classPtr->members.numEntries);
    out += '\n';
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&classPtr->members, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        auto *memberPtr = static_cast<MemberRecord *>(Tcl_GetHashValue(hPtr));
        out += "      Member ";
        out += static_cast<const char *>(Tcl_GetHashKey(&classPtr->members, hPtr));
        out += " {";
        AppendString(out, memberPtr->args);
        out += "}  -> ";
        AppendString(out, memberPtr->fullName);
        out += '\n';
    }
}

/*
 * DumpState --
 *	Builds the text report of all classes and objects, or, with a
 *	filter, of the class of that name and its objects. The two totals
 *	always count everything. Lines are built in a growing string, so
 *	names and formal lists of any length come out whole.
 * Results:	The report, as a new value.
 * Side effects: None.
 */
Tcl_Obj *
DumpState(PackageState *statePtr, Tcl_Obj *filterObj)
{
    const char *filter = nullptr;
    Tcl_Size filterLength = 0;
    if (filterObj != nullptr) {
        filter = ClassKey(filterObj);
        filterLength = static_cast<Tcl_Size>(std::strlen(filter));
    }

    std::string out = "Classes: ";
    AppendCount(out, statePtr->classes.numEntries);
    out += " total\n";

    Tcl_HashSearch search;
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->classes, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        auto *classPtr = static_cast<ClassRecord *>(Tcl_GetHashValue(hPtr));
        if (filter != nullptr && !SameString(classPtr->name, filter, filterLength)) {
            continue;
        }
        DumpClass(out, classPtr);
    }

    out += "Objects: ";
    AppendCount(out, statePtr->objects.numEntries);
    out += " total\n";
    for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&statePtr->objects, &search);
         hPtr != nullptr; hPtr = Tcl_NextHashEntry(&search)) {
        ClassRecord *classPtr = ObjectClassOf(hPtr);
        if (filter != nullptr && !SameString(classPtr->name, filter, filterLength)) {
            continue;
        }
        out += "  Object ";
        out += static_cast<const char *>(Tcl_GetHashKey(&statePtr->objects, hPtr));
        out += "  -> ";
        AppendString(out, classPtr->name);
        out += '\n';
    }

    return Tcl_NewStringObj(out.data(), static_cast<Tcl_Size>(out.size()));
}

/*
 * FindMember --
 *	Resolves a "class:member" argument to its member record: the class
 *	by part 0, the member key by part 1, both whole.
 * Results:	A standard Tcl result; the record on success.
 * Side effects: Leaves a message on failure.
 */
int
FindMember(Tcl_Interp *interp, PackageState *statePtr, Tcl_Obj *nameObj,
           MemberRecord **memberPtrPtr)
{
    ObjRef holder;                      /* keeps the parts alive */
    ClassRecord *classPtr = nullptr;
    Tcl_Obj *memberName = nullptr;
    if (FindMemberClass(interp, statePtr, nameObj, holder, &classPtr,
                        &memberName) != TCL_OK) {
        return TCL_ERROR;
    }
    return FindRecord(interp, &classPtr->members, Tcl_GetString(memberName),
                      memberPtrPtr, "Member");
}

/*
 * AppendElementsOf --
 *	Appends the elements of a stored value, read as a list, to a list.
 *	The value is read through a private string copy: the stored body
 *	keeps its compiled form and the stored formal list its parsed one,
 *	so asking never changes what a later call runs on.
 * Results:	A standard Tcl result; the interpreter's list error when the
 *	value is not a valid list.
 * Side effects: None on the stored value.
 */
int
AppendElementsOf(Tcl_Interp *interp, Tcl_Obj *listPtr, Tcl_Obj *storedObj)
{
    Tcl_Size length = 0;
    const char *text = Tcl_GetStringFromObj(storedObj, &length);
    ObjRef copy(Tcl_NewStringObj(text, length));
    return Tcl_ListObjAppendList(interp, listPtr, copy.get());
}

} // namespace

/*
 * CinfoCmd --
 *	Implements "cinfo option ?arg?" with the options class, classes,
 *	objects, members, isclass, isobject, ismember, superclasses, body,
 *	args, version and dump.
 * Results:	A standard Tcl result; the answer on success.
 * Side effects: None: the command only reads the package state.
 */
QUORVEL_COMMAND(CinfoCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    int option = 0;

    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "option ?arg?");
        return TCL_ERROR;
    }
    if (Tcl_GetIndexFromObj(interp, objv[1], cinfoOptions, "option", 0,
                            &option) != TCL_OK) {
        return TCL_ERROR;               /* message already set */
    }
    const OptionShape &shape = optionShapes[option];
    int words = objc - 2;
    if (words < shape.minWords || words > shape.maxWords) {
        Tcl_WrongNumArgs(interp, 2, objv, shape.usage);
        return TCL_ERROR;
    }
    Tcl_Obj *argObj = (words > 0) ? objv[2] : nullptr;

    switch (static_cast<CinfoOption>(option)) {
    case OPT_CLASS: {
        ClassRecord *classPtr = nullptr;
        if (FindObjectClass(interp, statePtr, Tcl_GetString(argObj),
                            &classPtr) != TCL_OK) {
            return TCL_ERROR;
        }
        Tcl_SetObjResult(interp, classPtr->name);
        return TCL_OK;
    }
    case OPT_CLASSES:
        return SetKeys(interp, &statePtr->classes, [](Tcl_HashEntry *) { return true; });
    case OPT_OBJECTS: {
        ClassRecord *classPtr = nullptr;
        if (argObj != nullptr && FindClassArg(interp, statePtr, argObj, &classPtr) != TCL_OK) {
            return TCL_ERROR;
        }
        if (classPtr == nullptr) {
            return SetKeys(interp, &statePtr->objects, [](Tcl_HashEntry *) { return true; });
        }
        /*
         * Records are compared, not names: objects of subclasses are not
         * objects of this class. The class counts its live objects, each
         * of which has its entry in the table, so the walk ends with the
         * last of them (the answer keeps the table's order) and a class
         * without objects is answered without one.
         */
        return SetKeys(interp, &statePtr->objects,
                       [classPtr](Tcl_HashEntry *hPtr) { return ObjectClassOf(hPtr) == classPtr; },
                       classPtr->objectCount);
    }
    case OPT_MEMBERS: {
        ClassRecord *classPtr = nullptr;
        if (FindClassArg(interp, statePtr, argObj, &classPtr) != TCL_OK) {
            return TCL_ERROR;
        }
        /* Qualified keys (Shape:area) are left out. */
        Tcl_HashTable *membersPtr = &classPtr->members;
        return SetKeys(interp, membersPtr, [membersPtr](Tcl_HashEntry *hPtr) {
            return std::strchr(static_cast<const char *>(Tcl_GetHashKey(membersPtr, hPtr)),
                               ':') == nullptr;
        });
    }
    case OPT_ISCLASS:
    case OPT_ISOBJECT: {
        bool found = option == OPT_ISCLASS
            ? Tcl_FindHashEntry(&statePtr->classes, ClassKey(argObj)) != nullptr
            : LiveObjectNamed(interp, statePtr, Tcl_GetString(argObj)) != nullptr;
        Tcl_SetObjResult(interp, Tcl_NewIntObj(found ? 1 : 0));
        return TCL_OK;
    }
    case OPT_ISMEMBER: {
        ObjRef holder;                  /* keeps the parts alive */
        ClassRecord *classPtr = nullptr;
        Tcl_Obj *memberName = nullptr;
        if (FindMemberClass(interp, statePtr, argObj, holder, &classPtr,
                            &memberName) != TCL_OK) {
            return TCL_ERROR;
        }
        /* The key is compared whole: no prefix matching here. */
        bool found = Tcl_FindHashEntry(&classPtr->members,
                                       Tcl_GetString(memberName)) != nullptr;
        Tcl_SetObjResult(interp, Tcl_NewIntObj(found ? 1 : 0));
        return TCL_OK;
    }
    case OPT_SUPERCLASSES: {
        ClassRecord *classPtr = nullptr;
        if (FindClassArg(interp, statePtr, argObj, &classPtr) != TCL_OK) {
            return TCL_ERROR;
        }
        return SetKeys(interp, &classPtr->superclasses, [](Tcl_HashEntry *) { return true; });
    }
    case OPT_BODY:
    case OPT_ARGS: {
        MemberRecord *memberPtr = nullptr;
        if (FindMember(interp, statePtr, argObj, &memberPtr) != TCL_OK) {
            return TCL_ERROR;
        }
        ObjRef listRef(Tcl_NewListObj(0, nullptr));
        if (AppendElementsOf(interp, listRef.get(), (option == OPT_BODY)
                             ? memberPtr->body : memberPtr->args) != TCL_OK) {
            return TCL_ERROR;           /* the list error is the result */
        }
        Tcl_SetObjResult(interp, listRef.get());
        return TCL_OK;
    }
    case OPT_VERSION:
        Tcl_SetObjResult(interp, Tcl_NewStringObj(QUORVEL_VERSION, -1));
        return TCL_OK;
    case OPT_DUMP:
        Tcl_SetObjResult(interp, DumpState(statePtr, argObj));
        return TCL_OK;
    }
    return TCL_OK;                      /* not reached: every option returns */
}

} // namespace quorvel
