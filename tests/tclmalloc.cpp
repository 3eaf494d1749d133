/*
 * tclmalloc.cpp --
 *
 *	Tcl's allocator entry points, served by malloc (see tests/leaks.sh,
 *	which preloads this library into the tclsh under test), with a count
 *	of the blocks that are live. Loaded into Tcl as well, it offers the
 *	command "tclBlocks", that count, and "heapBytes", the bytes that the
 *	process holds in malloc blocks.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#include <cstdlib>
#include <tcl.h>

/* Tcl 9 passes sizes as size_t, Tcl 8.6 as unsigned int. */
#if TCL_MAJOR_VERSION >= 9
typedef std::size_t TclpSize;
#else
typedef unsigned int TclpSize;
#endif

static long liveBlocks;

extern "C" char *
TclpAlloc(TclpSize size)
{
    char *p = static_cast<char *>(std::malloc(size ? size : 1));
    if (p != nullptr) {
        __atomic_add_fetch(&liveBlocks, 1, __ATOMIC_RELAXED);
    }
    return p;
}

extern "C" void
TclpFree(char *ptr)
{
    if (ptr != nullptr) {
        __atomic_sub_fetch(&liveBlocks, 1, __ATOMIC_RELAXED);
        std::free(ptr);
    }
}

extern "C" char *
TclpRealloc(char *ptr, TclpSize size)
{
    char *p = static_cast<char *>(std::realloc(ptr, size ? size : 1));
    if (ptr == nullptr && p != nullptr) {
        __atomic_add_fetch(&liveBlocks, 1, __ATOMIC_RELAXED);
    }
    return p;
}

/* Bytes of the whole process heap (the package's own records included),
 * from the sanitizer's allocator; 0 when it is not there. */
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(void) __attribute__((weak));

static int
HeapCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(
        __sanitizer_get_current_allocated_bytes != nullptr
            ? static_cast<Tcl_WideInt>(__sanitizer_get_current_allocated_bytes()) : 0));
    return TCL_OK;
}

static int
BlocksCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(
        __atomic_load_n(&liveBlocks, __ATOMIC_RELAXED)));
    return TCL_OK;
}

extern "C" int
Tclmalloc_Init(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "tclBlocks", BlocksCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "heapBytes", HeapCmd, nullptr, nullptr);
    return TCL_OK;
}
