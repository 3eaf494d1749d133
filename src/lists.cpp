/*
 * lists.cpp --
 *
 *	The counter and list commands on object variables (myincr, myindex,
 *	mylength, mysearch, myrange, myassign, mylist, myconcat, myappend,
 *	mydelete, myinsert, myreplace) and the reading of their list
 *	indexes.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvel {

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

/*
 * ParseListIndex --
 *	Read a list index: an integer, read as Tcl reads integers but of any
 *	size, "end", "end-0", or "end-N" with N read like atoi (leading white
 *	space, an optional sign, the digits up to the first other character;
 *	N = 0 in any other spelling is refused). The arithmetic is done in 64
 *	bits and saturated, so no index wraps and no offset overflows: an
 *	index beyond the list stays beyond it. The position is of the list
 *	size type, saturated at its limits.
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
            /* A list of Tcl 9 may be as long as the size type counts:
             * end-N with a negative N stops at the limit instead of
             * wrapping around. */
            long long last = static_cast<long long>(length) - 1;
            *indexPtr = ClampToSize((n < 0 && last > LLONG_MAX + n) ? LLONG_MAX : last - n);
            Tcl_ResetResult(interp);
            return TCL_OK;
        }
    }
    return Fail(interp, Tcl_ObjPrintf("bad index '%s': must be integer or end?-integer?",
                                      Tcl_GetString(indexObj)),
                "VALUE", "INDEX", indexObj);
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
 * AbstractList --
 *	Tcl 9 lets a value's type answer list questions itself: the
 *	arithmetic series of lseq has a length and elements without holding
 *	them, and Tcl's own list commands read such a value element by
 *	element or slice it where they can, instead of expanding it into an
 *	array of all its elements (which for lseq 0 1e11 cannot be
 *	allocated). Tcl_ListObjLength and Tcl_ListObjIndex ask the type;
 *	Tcl_ListObjGetElements expands. A type tells which of its list
 *	procedures exist through its version field, the offset up to which
 *	the procedure slots of Tcl_ObjType are filled in.
 * Results:	Whether the value is such a list; a slice procedure (or
 *	nullptr) for AbstractSlice.
 * Side effects: None.
 */
#if TCL_MAJOR_VERSION >= 9
bool
TypeOffers(const Tcl_ObjType *typePtr, std::size_t slot)
{
    return typePtr != nullptr && slot < typePtr->version;
}

bool
IsAbstractList(Tcl_Obj *objPtr)
{
    const Tcl_ObjType *typePtr = objPtr->typePtr;
    return TypeOffers(typePtr, offsetof(Tcl_ObjType, indexProc))
        && typePtr->indexProc != nullptr;
}

Tcl_ObjTypeSliceProc *
AbstractSlice(Tcl_Obj *objPtr)
{
    const Tcl_ObjType *typePtr = objPtr->typePtr;
    return IsAbstractList(objPtr) && TypeOffers(typePtr, offsetof(Tcl_ObjType, sliceProc))
        ? typePtr->sliceProc : nullptr;
}
#else
bool
IsAbstractList(Tcl_Obj *)
{
    return false;
}
#endif

/*
 * ElementAt --
 *	One element of a list, by Tcl_ListObjIndex, held: an abstract list
 *	makes a new value for every element it is asked for, which the
 *	holder then releases; a plain list lends its own.
 * Results:	A standard Tcl result; the element (never nullptr for an
 *	index within the list).
 * Side effects: None.
 */
int
ElementAt(Tcl_Interp *interp, Tcl_Obj *listObj, Tcl_Size index, ObjRef &element)
{
    Tcl_Obj *elementObj = nullptr;
    if (Tcl_ListObjIndex(interp, listObj, index, &elementObj) != TCL_OK) {
        return TCL_ERROR;
    }
    element = ObjRef(elementObj != nullptr ? elementObj : Tcl_NewObj());
    return TCL_OK;
}

/*
 * ListSegment --
 *	The elements from..to (both within the list, from <= to) as a new
 *	list. An abstract list that can slice itself answers with its own
 *	slice, as lrange does, whatever the size of the range; one that
 *	cannot gives up only the elements asked for.
 * Results:	A standard Tcl result; the segment, held by `segment`.
 * Side effects: A plain value is read as a list.
 */
int
ListSegment(Tcl_Interp *interp, Tcl_Obj *listObj, Tcl_Size from, Tcl_Size to,
            ObjRef &segment)
{
#if TCL_MAJOR_VERSION >= 9
    if (Tcl_ObjTypeSliceProc *slice = AbstractSlice(listObj)) {
        Tcl_Obj *sliceObj = nullptr;
        if (slice(interp, listObj, from, to, &sliceObj) != TCL_OK) {
            return TCL_ERROR;
        }
        segment = ObjRef(sliceObj != nullptr ? sliceObj : Tcl_NewObj());
        return TCL_OK;
    }
#endif
    if (IsAbstractList(listObj)) {
        segment = ObjRef(Tcl_NewListObj(0, nullptr));
        for (Tcl_Size i = from; i <= to; i++) {
            ObjRef element;
            if (ElementAt(interp, listObj, i, element) != TCL_OK
                || Tcl_ListObjAppendElement(interp, segment.get(), element.get()) != TCL_OK) {
                return TCL_ERROR;
            }
        }
        return TCL_OK;
    }
    Tcl_Size count = 0;
    Tcl_Obj **elements = nullptr;
    if (Tcl_ListObjGetElements(interp, listObj, &count, &elements) != TCL_OK) {
        return TCL_ERROR;
    }
    assert(to < count && "the same value, counted before");
    segment = ObjRef(Tcl_NewListObj(to - from + 1, elements + from));
    return TCL_OK;
}

/*
 * ListShape, ListTarget, BeginListCommand --
 *	What most of these commands do first, in this order: check the
 *	number of words, find the running object's array, read the variable
 *	that the first argument names (creating it empty when asked) and,
 *	when asked, count its value's elements. A command that only reads
 *	holds the value: its index arguments may be that very value, and
 *	reading them as integers would replace its list form. A command that
 *	changes it gets the value to change in place (ValueToChange).
 * Results:	A standard Tcl result; on success the target: the array, the
 *	variable's value (borrowed unless held: see GetObjectVariable) and
 *	its length.
 * Side effects: May create the variable; traces run.
 */
struct ListShape {
    int minObjc;            /* words, the command's own included */
    int maxObjc;
    const char *usage;
    bool change;            /* creates a missing variable, and does not
                             * hold the value, which it changes in place */
    bool count;             /* the value is read as a list and counted */
};

struct ListTarget {
    ObjectVars vars;
    Tcl_Obj *value = nullptr;
    Tcl_Size length = 0;
    ObjRef hold;            /* what a reading command holds */
    ObjRef copy;            /* a changing command's private duplicate */
};

int
BeginListCommand(Tcl_Interp *interp, ClientData clientData, int objc,
                 Tcl_Obj *const objv[], const ListShape &shape, ListTarget &t)
{
    if (objc < shape.minObjc || objc > shape.maxObjc) {
        Tcl_WrongNumArgs(interp, 1, objv, shape.usage);
        return TCL_ERROR;
    }
    auto *statePtr = static_cast<PackageState *>(clientData);
    if (t.vars.Find(interp, statePtr, false) != TCL_OK
        || GetObjectVariable(interp, t.vars, objv[1], &t.value, shape.change) != TCL_OK) {
        return TCL_ERROR;
    }
    if (shape.change) {
        t.value = ValueToChange(t.value, t.copy);
    } else {
        t.hold = ObjRef(t.value);
    }
    return shape.count ? Tcl_ListObjLength(interp, t.value, &t.length) : TCL_OK;
}

/*
 * StoreQuietly, ReplaceAndStore --
 *	The end of the commands that change a list in place and answer
 *	nothing: store the value back (so write traces run), empty result;
 *	ReplaceAndStore first replaces count elements from `at` by the
 *	given ones.
 * Results:	A standard Tcl result.
 * Side effects: Sets the variable.
 */
int
StoreQuietly(Tcl_Interp *interp, const ListTarget &t, Tcl_Obj *varName)
{
    if (StoreBack(interp, t.vars, varName, t.value) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int
ReplaceAndStore(Tcl_Interp *interp, const ListTarget &t, Tcl_Obj *varName,
                Tcl_Size at, Tcl_Size count, Tcl_Size objc, Tcl_Obj *const objv[])
{
    /*
     * A change that deletes and inserts nothing leaves an abstract list
     * as it is: Tcl would make it a plain list first, which for a long
     * series cannot be done.
     */
    bool nothing = count <= 0 && objc == 0;
    if (!(nothing && IsAbstractList(t.value))
        && Tcl_ListObjReplace(interp, t.value, at, count, objc, objv) != TCL_OK) {
        return TCL_ERROR;
    }
    return StoreQuietly(interp, t, varName);
}

/*
 * AppendValues --
 *	The work of myconcat (the elements of the concatenated values) and
 *	myappend (each value as one element): appends to a list-valued
 *	object variable, which a missing variable starts empty.
 * Results:	A standard Tcl result; the variable's new value.
 * Side effects: Creates or changes the variable.
 */
int
AppendValues(Tcl_Interp *interp, ClientData clientData, int objc,
             Tcl_Obj *const objv[], bool concat)
{
    ListTarget t;
    if (BeginListCommand(interp, clientData, objc, objv,
                         {2, INT_MAX, "varName ?value ...?", true, false}, t) != TCL_OK) {
        return TCL_ERROR;
    }
    if (concat) {
        /*
         * With nothing to append, an abstract list is only counted: an
         * append into it would make it a plain list first.
         */
        ObjRef tail(Tcl_ConcatObj(objc - 2, objv + 2));
        Tcl_Size added = 0;
        bool nothing = IsAbstractList(t.value)
            && Tcl_ListObjLength(nullptr, tail.get(), &added) == TCL_OK
            && added == 0;
        if (!nothing && Tcl_ListObjAppendList(interp, t.value, tail.get()) != TCL_OK) {
            return TCL_ERROR;
        }
    } else {
        for (int i = 2; i < objc; i++) {
            /* Only the first append can fail: afterwards it is a list. */
            if (Tcl_ListObjAppendElement(interp, t.value, objv[i]) != TCL_OK) {
                return TCL_ERROR;
            }
        }
    }
    return StoreAndReturn(interp, t.vars, objv[1], t.value);
}

} // namespace

/*
 * MyIncrCmd --
 *	Implements "myincr varName ?value?": adds value (default 1) to an
 *	integer object variable, wrapping around in 32 bits.
 * Results:	A standard Tcl result; the variable's new value.
 * Side effects: Sets the variable.
 */
QUORVEL_COMMAND(MyIncrCmd)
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
    if (arrayName.Find(interp, statePtr, false) != TCL_OK) {
        return TCL_ERROR;
    }
    /* The increment is read before the variable is looked at. */
    if (objc == 3 && Tcl_GetIntFromObj(interp, objv[2], &increment) != TCL_OK) {
        return TCL_ERROR;
    }
    if (GetObjectVariable(interp, arrayName, objv[1], &valueObj, false)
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
        return Fail(interp, Tcl_ObjPrintf("Could not set private variable '%s'",
                                          Tcl_GetString(objv[1])),
                    "VARIABLE", "STORE", objv[1]);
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
QUORVEL_COMMAND(MyIndexCmd)
{
    Tcl_Size index = 0;
    ListTarget t;
    if (BeginListCommand(interp, clientData, objc, objv,
                         {3, 3, "varName index", false, true}, t) != TCL_OK) {
        return TCL_ERROR;
    }
    if (t.length == 0) {
        Tcl_ResetResult(interp);        /* the index is not examined */
        return TCL_OK;
    }
    /*
     * The index may be the variable's own value: reading it as an integer
     * then replaces the list form, so the element is fetched only now.
     */
    if (ParseListIndex(interp, objv[2], t.length, &index) != TCL_OK) {
        return TCL_ERROR;
    }
    if (index >= 0 && index < t.length) {
        Tcl_Obj *elementObj = nullptr;
        if (Tcl_ListObjIndex(interp, t.value, index, &elementObj) != TCL_OK) {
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
QUORVEL_COMMAND(MyLengthCmd)
{
    ListTarget t;
    if (BeginListCommand(interp, clientData, objc, objv,
                         {2, 2, "varName", false, true}, t) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(t.length)));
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
QUORVEL_COMMAND(MySearchCmd)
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
    if (arrayName.Find(interp, statePtr, false) != TCL_OK
            || GetObjectVariable(interp, arrayName, varName, &valueObj,
                                  true) != TCL_OK) {
        return TCL_ERROR;
    }
    ObjRef hold(valueObj);
    /* An abstract list is searched element by element, not expanded. */
    bool abstract = IsAbstractList(valueObj);
    if ((abstract ? Tcl_ListObjLength(interp, valueObj, &count)
                  : Tcl_ListObjGetElements(interp, valueObj, &count, &elements))
            != TCL_OK) {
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
        ObjRef fetched;
        if (abstract && ElementAt(interp, valueObj, i, fetched) != TCL_OK) {
            return TCL_ERROR;
        }
        Tcl_Obj *elementObj = abstract ? fetched.get() : elements[i];
        bool match = false;
        switch (static_cast<Mode>(mode)) {
        case MODE_EXACT:
            match = SameString(elementObj, pattern, patternLength);
            break;
        case MODE_GLOB:
            match = Tcl_StringMatch(Tcl_GetString(elementObj), pattern) != 0;
            break;
        case MODE_REGEXP: {
            int code = Tcl_RegExpExecObj(interp, regexp, elementObj, 0, 0, 0);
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
QUORVEL_COMMAND(MyRangeCmd)
{
    Tcl_Size first = 0;
    Tcl_Size last = 0;
    ListTarget t;
    if (BeginListCommand(interp, clientData, objc, objv,
                         {4, 4, "varName first last", false, true}, t) != TCL_OK) {
        return TCL_ERROR;
    }
    /*
     * Count now, fetch after parsing: either index may be the variable's
     * own value, and reading it as an integer replaces its list form.
     */
    if (ParseListIndex(interp, objv[2], t.length, &first) != TCL_OK
            || ParseListIndex(interp, objv[3], t.length, &last) != TCL_OK) {
        return TCL_ERROR;
    }
    if ((first < 0 && last < 0) || (first >= t.length && last >= t.length)
            || first > last) {
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    Tcl_Size from = std::max<Tcl_Size>(first, 0);
    Tcl_Size to = (last >= t.length) ? t.length - 1 : last;

    ObjRef segment;
    if (ListSegment(interp, t.value, from, to, segment) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, segment.get());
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
QUORVEL_COMMAND(MyAssignCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;
    Tcl_Size count = 0;
    Tcl_Obj **elements = nullptr;

    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "list ?varName ...?");
        return TCL_ERROR;
    }
    /* An abstract list gives up only the elements that are stored. */
    bool abstract = IsAbstractList(objv[1]);
    if (arrayName.Find(interp, statePtr, false) != TCL_OK
            || (abstract ? Tcl_ListObjLength(interp, objv[1], &count)
                         : Tcl_ListObjGetElements(interp, objv[1], &count, &elements))
                   != TCL_OK) {
        return TCL_ERROR;
    }

    /*
     * Write traces run scripts that may change the list argument's type,
     * which frees the element array; keep the elements themselves.
     */
    Tcl_Size names = static_cast<Tcl_Size>(objc - 2);
    std::vector<ObjRef> values;
    if (abstract) {
        values.resize(static_cast<std::size_t>(std::min(count, names)));
        for (std::size_t i = 0; i < values.size(); i++) {
            if (ElementAt(interp, objv[1], static_cast<Tcl_Size>(i), values[i]) != TCL_OK) {
                return TCL_ERROR;
            }
        }
    } else {
        for (Tcl_Size i = 0; i < std::min(count, names); i++) {
            values.emplace_back(elements[i]);
        }
    }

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
QUORVEL_COMMAND(MyListCmd)
{
    auto *statePtr = static_cast<PackageState *>(clientData);
    ObjectVars arrayName;

    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?varName ...?");
        return TCL_ERROR;
    }
    if (arrayName.Find(interp, statePtr, false) != TCL_OK) {
        return TCL_ERROR;
    }
    /* Gathered aside, so that an error leaves no half-built result. */
    ObjRef listObj(Tcl_NewListObj(0, nullptr));
    for (int i = 1; i < objc; i++) {
        Tcl_Obj *valueObj = nullptr;
        if (GetObjectVariable(interp, arrayName, objv[i], &valueObj,
                               false) != TCL_OK) {
            return TCL_ERROR;
        }
        Tcl_ListObjAppendElement(nullptr, listObj.get(), valueObj);
    }
    Tcl_SetObjResult(interp, listObj.get());
    return TCL_OK;
}

/*
 * MyConcatCmd, MyAppendCmd --
 *	Implement "myconcat varName ?value ...?" and "myappend varName
 *	?value ...?".
 * Results:	A standard Tcl result; the variable's new value.
 * Side effects: Creates or changes the variable.
 */
QUORVEL_COMMAND(MyConcatCmd)
{
    return AppendValues(interp, clientData, objc, objv, true);
}

QUORVEL_COMMAND(MyAppendCmd)
{
    return AppendValues(interp, clientData, objc, objv, false);
}

/*
 * MyDeleteCmd --
 *	Implements "mydelete varName ?index ...?": deletes the elements at
 *	the given positions of the list as it was when the command started.
 *	Out-of-range indexes are ignored, repeated ones count once.
 * Results:	A standard Tcl result; empty on success.
 * Side effects: Creates or changes the variable.
 */
QUORVEL_COMMAND(MyDeleteCmd)
{
    ListTarget t;
    if (BeginListCommand(interp, clientData, objc, objv,
                         {2, INT_MAX, "varName ?index ...?", true, true}, t) != TCL_OK) {
        return TCL_ERROR;
    }

    /* Positions of the list size type: a list of Tcl 9 may be longer
     * than int counts, and a clamped index must stay beyond it. */
    std::vector<Tcl_Size> indexes(static_cast<std::size_t>(objc - 2));
    for (int i = 2; i < objc; i++) {
        if (ParseListIndex(interp, objv[i], t.length,
                           &indexes[static_cast<std::size_t>(i - 2)]) != TCL_OK) {
            return TCL_ERROR;           /* nothing deleted yet */
        }
    }
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(),
                                 [length = t.length](Tcl_Size index) {
                                     return index < 0 || index >= length;
                                 }),
                  indexes.end());

    if (!indexes.empty()) {
        /*
         * One pass over the list instead of one shift of its tail per
         * position. The kept elements are held by a list of their own
         * while the value's list is replaced in place. An abstract list
         * is first made a plain one the way Tcl's list commands do, which
         * fails with an error, not an abort, when it is too long to hold.
         */
        Tcl_Size count = 0;
        Tcl_Obj **elements = nullptr;
        static const Tcl_ObjType *const listType = Tcl_GetObjType("list");
        if ((IsAbstractList(t.value) && listType != nullptr
             && Tcl_ConvertToType(interp, t.value, listType) != TCL_OK)
            || Tcl_ListObjGetElements(interp, t.value, &count, &elements) != TCL_OK) {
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
        Tcl_SetListObj(t.value, count, elements);
    }
    return StoreQuietly(interp, t, objv[1]);
}

/*
 * MyInsertCmd --
 *	Implements "myinsert varName index ?element ...?": inserts elements
 *	before the position; "end" appends, other indexes are clamped to the
 *	list.
 * Results:	A standard Tcl result; empty on success.
 * Side effects: Creates or changes the variable.
 */
QUORVEL_COMMAND(MyInsertCmd)
{
    Tcl_Size position = 0;
    ListTarget t;
    if (BeginListCommand(interp, clientData, objc, objv,
                         {3, INT_MAX, "varName index ?element ...?", true, true}, t) != TCL_OK) {
        return TCL_ERROR;
    }
    if (std::strcmp(Tcl_GetString(objv[2]), "end") == 0) {
        position = t.length;
    } else if (ParseListIndex(interp, objv[2], t.length, &position) != TCL_OK) {
        return TCL_ERROR;
    }

    /* The list call counts a negative position as 0 and one past the
     * end as the end; the clamping here only keeps that explicit. */
    Tcl_Size at = std::clamp<Tcl_Size>(position, 0, t.length);
    return ReplaceAndStore(interp, t, objv[1], at, 0, objc - 3, objv + 3);
}

/*
 * MyReplaceCmd --
 *	Implements "myreplace varName first last ?element ...?": replaces
 *	the elements from first to last by the given ones. A range beyond
 *	the end appends; an empty range only inserts.
 * Results:	A standard Tcl result; empty on success.
 * Side effects: Creates or changes the variable.
 */
QUORVEL_COMMAND(MyReplaceCmd)
{
    Tcl_Size first = 0;
    Tcl_Size last = 0;
    ListTarget t;
    if (BeginListCommand(interp, clientData, objc, objv,
                         {4, INT_MAX, "varName first last ?element ...?", true, true}, t) != TCL_OK
            || ParseListIndex(interp, objv[2], t.length, &first) != TCL_OK
            || ParseListIndex(interp, objv[3], t.length, &last) != TCL_OK) {
        return TCL_ERROR;
    }
    /*
     * Both ends are brought into the list before they are subtracted:
     * an index may lie anywhere in the range of the size type, and the
     * difference of two such indexes overflows it. A range that is empty
     * or lies beyond the end deletes nothing.
     */
    Tcl_Size at = std::clamp<Tcl_Size>(first, 0, t.length);
    Tcl_Size to = std::min<Tcl_Size>(last, t.length - 1);
    Tcl_Size count = (to >= at) ? to - at + 1 : 0;

    return ReplaceAndStore(interp, t, objv[1], at, count, objc - 4, objv + 4);
}

} // namespace quorvel
