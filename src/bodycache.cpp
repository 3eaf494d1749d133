/*
 * bodycache.cpp --
 *
 *	The cache of member body copies. Every object is its own Tcl
 *	procedure, and a member body runs in the frame of that procedure.
 *	Tcl compiles a script evaluated in a procedure frame against that
 *	procedure's local variables and throws the bytecode away when the
 *	same script value is next evaluated from another procedure. So the
 *	member's own body serves one object at a time, and every other object
 *	that calls the member gets a private copy of the body at its first
 *	call, whose bytecode then stays valid: each object compiles a member
 *	once, and no call undoes another object's compilation. Copies are
 *	bounded by a per-interpreter budget that grows with the number of
 *	live objects, and the least recently used go first.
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
 * the larger of a fixed floor and an allowance per live object. Copies
 * trade memory for compilation: a copy costs about 900 bytes for a short
 * body, and an object whose copy was dropped compiles the body again at
 * its next call (some 15,000 instructions for two commands). Objects that
 * take turns in a crowd larger than the budget holds would lose their
 * copies before their next turn and compile at every call, so the budget
 * follows the crowd: 4 KB an object keeps about four short members
 * compiled for every object. The floor serves interpreters with few
 * objects calling many members.
 */
constexpr std::size_t copyBudgetFloor = 32u * 1024u * 1024u;
constexpr std::size_t copyBudgetPerObject = 4u * 1024u;

std::size_t
CopyBudget(const PackageState *statePtr)
{
    std::size_t perObjects = copyBudgetPerObject
        * static_cast<std::size_t>(statePtr->objects.numEntries);
    return perObjects > copyBudgetFloor ? perObjects : copyBudgetFloor;
}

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
 *	evaluation holds its own reference. When the entry stood for the
 *	object that runs the member's own body, the next object to call the
 *	member without a copy takes that body.
 */
void
RemoveCopy(PackageState *statePtr, BodyCopy *copyPtr)
{
    if (copyPtr->copy == nullptr) {
        copyPtr->member->sharedUser = nullptr;
    }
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
    if (statePtr->copyBytes <= copyBudgetFloor) {
        return;
    }
    std::size_t budget = CopyBudget(statePtr);
    while (statePtr->copyBytes > budget && statePtr->lruTail != nullptr
           && statePtr->lruTail != keep) {
        RemoveCopy(statePtr, statePtr->lruTail);
    }
}

/*
 * NewEntry --
 *	A new entry for the object and the member, linked into both lists
 *	and at the front of the LRU list, charged for itself.
 */
BodyCopy *
NewEntry(PackageState *statePtr, MemberRecord *memberPtr, ObjectRecord *objPtr)
{
    auto *copyPtr = NewRecord<BodyCopy>();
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
    return copyPtr;
}

} // namespace

/*
 * ChooseBody --
 *	Picks the body value to evaluate for this object: the member's own
 *	body for the object that runs it, otherwise the object's copy, made
 *	at its first call. The first object to call a member without a copy
 *	takes the member's own body; an entry without a copy records that,
 *	so the body is free for another once the object is destroyed.
 * Results:	A body value (borrowed).
 * Side effects: May create or evict cache entries.
 */
Tcl_Obj *
ChooseBody(PackageState *statePtr, MemberRecord *memberPtr, ObjectRecord *objPtr)
{
    if (memberPtr->sharedUser == objPtr) {
        return memberPtr->body;
    }

    BodyCopy *copyPtr = objPtr->copies;
    while (copyPtr != nullptr && copyPtr->member != memberPtr) {
        copyPtr = copyPtr->objectNext;
    }
    if (copyPtr != nullptr) {
        /* Not the member's own body: that entry is the shared user's. */
        if (statePtr->lruHead != copyPtr) {
            LruUnlink(statePtr, copyPtr);
            LruPushFront(statePtr, copyPtr);
        }
        return copyPtr->copy;
    }

    copyPtr = NewEntry(statePtr, memberPtr, objPtr);
    Tcl_Obj *body = memberPtr->body;
    if (memberPtr->sharedUser == nullptr) {
        memberPtr->sharedUser = objPtr;
    } else {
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
