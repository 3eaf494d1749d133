/*
 * tclpeek.cpp --
 *
 *	The one thing the fuzzer must know about a command that Tcl's public
 *	interface does not tell: whether its deletion is under way (its
 *	delete traces are running). Read from Tcl's own command record, so
 *	this file is compiled against Tcl's private headers where they are
 *	installed; without them it answers "no". Kept apart from fuzz.cpp so
 *	that those headers meet no other code.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include <tcl.h>

#if defined(__has_include)
#   if __has_include(<tcl-private/generic/tclInt.h>) && __has_include(<tclUnixPort.h>)
#       include <tcl-private/generic/tclInt.h>
#       define FUZZ_HAVE_TCL_INTERNALS 1
#   endif
#endif

/* Tcl 9 calls the flag CMD_DYING. */
#if defined(FUZZ_HAVE_TCL_INTERNALS) && !defined(CMD_IS_DELETED)
#   define CMD_IS_DELETED CMD_DYING
#endif

bool
FuzzCommandBeingDeleted(Tcl_Command token)
{
#ifdef FUZZ_HAVE_TCL_INTERNALS
    return (reinterpret_cast<Command *>(token)->flags & CMD_IS_DELETED) != 0;
#else
    (void) token;
    return false;
#endif
}
