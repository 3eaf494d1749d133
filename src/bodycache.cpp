/*
 * bodycache.cpp --
 *
 *	The cache of member body copies. Every object is its own Tcl
 *	procedure, and a member body runs in the frame of that procedure.
 *	Tcl compiles a script evaluated in a procedure frame against that
 *	procedure's local variables and throws the bytecode away when the
 *	same script value is next evaluated from another procedure. So an
 *	object that keeps calling a member gets a private copy of the body
 *	(after its first two calls), whose bytecode then stays valid. Copies
 *	are bounded by a per-interpreter budget and the least recently used
 *	go first.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include "quorvel.h"

#include <cstring>
#include <string>

namespace quorvel {

namespace {

/*
 * Memory that body copies (with their bytecode) may hold per interpreter:
 * enough for 10,000 objects each calling a handful of short members from
 * copies of their own (bench/run.tcl's largest row), and small beside
 * what 10,000 objects cost anyway.
 */
constexpr std::size_t copyBudget = 32u * 1024u * 1024u;

/*
 * Calls an object makes through the shared body before it gets a copy:
 * an object that calls a member once or twice never pays for a copy.
 */
constexpr unsigned callsBeforeCopy = 2;

/*
 * What a compiled copy is charged, per byte of body text and on top.
 * Measured with Tcl 8.6 (the growth of the process for 20,000 compiled
 * copies): about 500 to 700 bytes for bodies of one or two commands (26
 * bytes of text), about 1,400 bytes for a loop of 160 bytes. Sixteen
 * bytes a character plus 256 covers both.
 */
constexpr std::size_t chargePerByte = 16u;
constexpr std::size_t chargeFixed = 256u;

std::size_t
CopyCharge(Tcl_Obj *body)
{
    Tcl_Size length = 0;
    Tcl_GetStringFromObj(body, &length);
    return chargePerByte * static_cast<std::size_t>(length) + chargeFixed;
}

/* What the entry itself charges. */
constexpr std::size_t entryCharge = sizeof(BodyCopy);

void
LruUnlink(PackageState *statePtr, BodyCopy *copyPtr)
{
    if (copyPtr->lruPrev != nullptr) {
        copyPtr->lruPrev->lruNext = copyPtr->lruNext;
    } else {
        statePtr->lruHead = copyPtr->lruNext;
    }
    if (copyPtr->lruNext != nullptr) {
        copyPtr->lruNext->lruPrev = copyPtr->lruPrev;
    } else {
        statePtr->lruTail = copyPtr->lruPrev;
    }
    copyPtr->lruNext = copyPtr->lruPrev = nullptr;
}

void
LruPushFront(PackageState *statePtr, BodyCopy *copyPtr)
{
    copyPtr->lruPrev = nullptr;
    copyPtr->lruNext = statePtr->lruHead;
    if (statePtr->lruHead != nullptr) {
        statePtr->lruHead->lruPrev = copyPtr;
    }
    statePtr->lruHead = copyPtr;
    if (statePtr->lruTail == nullptr) {
        statePtr->lruTail = copyPtr;
    }
}

/*
 * RemoveCopy --
 *	Unlinks a body-copy entry from its member, its object and the LRU
 *	list, and releases it. A copy that is running stays alive: the
 *	evaluation holds its own reference.
 */
void
RemoveCopy(PackageState *statePtr, BodyCopy *copyPtr)
{
    *copyPtr->memberPrevPtr = copyPtr->memberNext;
    if (copyPtr->memberNext != nullptr) {
        copyPtr->memberNext->memberPrevPtr = copyPtr->memberPrevPtr;
    }
    *copyPtr->objectPrevPtr = copyPtr->objectNext;
    if (copyPtr->objectNext != nullptr) {
        copyPtr->objectNext->objectPrevPtr = copyPtr->objectPrevPtr;
    }
    LruUnlink(statePtr, copyPtr);
    statePtr->copyBytes -= copyPtr->bytes;
    if (copyPtr->copy != nullptr) {
        Tcl_DecrRefCount(copyPtr->copy);
    }
    FreeRecord(copyPtr);
}

/*
 * TrimCopies --
 *	Drops least recently used entries until the budget holds, sparing
 *	the entry that is about to be used.
 */
void
TrimCopies(PackageState *statePtr, BodyCopy *keep)
{
    while (statePtr->copyBytes > copyBudget && statePtr->lruTail != nullptr
           && statePtr->lruTail != keep) {
        RemoveCopy(statePtr, statePtr->lruTail);
    }
}

} // namespace

/*
 * ChooseBody --
 *	Picks the body value to evaluate for this object: the member's own
 *	body for the object that last compiled it, otherwise the object's
 *	copy once it has called the member often enough.
 * Results:	A body value (borrowed).
 * Side effects: May create, copy or evict cache entries.
 */
Tcl_Obj *
ChooseBody(PackageState *statePtr, MemberRecord *memberPtr, ObjectRecord *objPtr)
{
    if (memberPtr->sharedUser == nullptr) {
        memberPtr->sharedUser = objPtr;
    }
    if (memberPtr->sharedUser == objPtr) {
        return memberPtr->body;
    }

    BodyCopy *copyPtr = objPtr->copies;
    while (copyPtr != nullptr && copyPtr->member != memberPtr) {
        copyPtr = copyPtr->objectNext;
    }
    if (copyPtr == nullptr) {
        copyPtr = NewRecord<BodyCopy>();
        copyPtr->member = memberPtr;
        copyPtr->memberNext = memberPtr->copies;
        copyPtr->memberPrevPtr = &memberPtr->copies;
        if (memberPtr->copies != nullptr) {
            memberPtr->copies->memberPrevPtr = &copyPtr->memberNext;
        }
        memberPtr->copies = copyPtr;
        copyPtr->objectNext = objPtr->copies;
        copyPtr->objectPrevPtr = &objPtr->copies;
        if (objPtr->copies != nullptr) {
            objPtr->copies->objectPrevPtr = &copyPtr->objectNext;
        }
        objPtr->copies = copyPtr;
        copyPtr->bytes = entryCharge;
        statePtr->copyBytes += entryCharge;
        LruPushFront(statePtr, copyPtr);
    } else if (statePtr->lruHead != copyPtr) {
        LruUnlink(statePtr, copyPtr);
        LruPushFront(statePtr, copyPtr);
    }

    Tcl_Obj *body = memberPtr->body;
    if (copyPtr->copy != nullptr) {
        body = copyPtr->copy;
    } else if (++copyPtr->calls > callsBeforeCopy) {
        /* A string-only duplicate: it compiles once for this object. */
        copyPtr->copy = Tcl_NewStringObj(Tcl_GetString(memberPtr->body), -1);
        Tcl_IncrRefCount(copyPtr->copy);
        std::size_t charge = CopyCharge(memberPtr->body);
        copyPtr->bytes += charge;
        statePtr->copyBytes += charge;
        body = copyPtr->copy;
    }
    TrimCopies(statePtr, copyPtr);
    return body;
}

/*
 * ForgetMemberCopies, ForgetObjectCopies, ReleaseAllCopies --
 *	Drop the body copies of a member that is being released, of an
 *	object that is being destroyed, or of the whole interpreter.
 */
void
ForgetMemberCopies(PackageState *statePtr, MemberRecord *memberPtr)
{
    while (memberPtr->copies != nullptr) {
        RemoveCopy(statePtr, memberPtr->copies);
    }
}

void
ForgetObjectCopies(PackageState *statePtr, ObjectRecord *objPtr)
{
    while (objPtr->copies != nullptr) {
        RemoveCopy(statePtr, objPtr->copies);
    }
}

void
ReleaseAllCopies(PackageState *statePtr)
{
    while (statePtr->lruHead != nullptr) {
        RemoveCopy(statePtr, statePtr->lruHead);
    }
}

} // namespace quorvel
