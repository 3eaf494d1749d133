/*
 * tclcompat.h --
 *
 *	Everything that differs between Tcl 8.6 and Tcl 9 headers, so that
 *	one source builds against either. A binary serves only the major
 *	version it was built for (the stub tables differ); the package index
 *	picks the library that fits the running Tcl.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#ifndef QUORVEL_TCLCOMPAT_H
#define QUORVEL_TCLCOMPAT_H

#include <tcl.h>

#include <climits>
#include <cstddef>

/*
 * Lengths, counts and indexes are Tcl_Size everywhere: int in Tcl 8.6,
 * ptrdiff_t in Tcl 9. In C++ an int * where Tcl 9 wants a Tcl_Size * is a
 * hard error, so no length is ever declared int.
 */
#ifndef TCL_SIZE_MAX
typedef int Tcl_Size;
#   define TCL_SIZE_MAX INT_MAX
#   define TCL_SIZE_MODIFIER ""
#endif

/*
 * The stub requirement: the package calls the NRE API, which Tcl has from
 * 8.6 on. A bare "8.6" would mean 8.x only, and Tcl 9 refuses to load a
 * package that asks for it; the open range admits Tcl 9.
 */
#define QUORVEL_TCL_REQUIREMENT "8.6-"

/*
 * Tcl_Alloc returns char * and takes an unsigned int in 8.6; it returns
 * void * and takes a size_t in Tcl 9. Tcl_Free takes char * or void *.
 */
inline void *
QuorvelTclAlloc(std::size_t size)
{
#if TCL_MAJOR_VERSION >= 9
    return Tcl_Alloc(size);
#else
    return static_cast<void *>(Tcl_Alloc(static_cast<unsigned int>(size)));
#endif
}

inline void
QuorvelTclFree(void *p)
{
#if TCL_MAJOR_VERSION >= 9
    Tcl_Free(p);
#else
    Tcl_Free(static_cast<char *>(p));
#endif
}

#endif /* QUORVEL_TCLCOMPAT_H */
