# manhtml.cmake --
#
#	Renders the reference page as HTML for the build (the target
#	quorvel-html):
#
#	    cmake -DGROFF=<groff> -DPAGE=doc/quorvel.n -DOUT=quorvel.html -P manhtml.cmake
#
#	Any warning of groff's fails the step, as it fails tests/doc.test:
#	a page that renders with warnings renders wrongly somewhere. The
#	page's source date stands in the output instead of the build time,
#	so that two builds of one page give the same file.
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

cmake_minimum_required(VERSION 3.16)

file(TIMESTAMP "${PAGE}" _epoch "%s" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_epoch}")
execute_process(COMMAND "${GROFF}" -ww -man -Thtml "${PAGE}"
                OUTPUT_FILE "${OUT}.tmp" ERROR_VARIABLE _warnings
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR NOT _warnings STREQUAL "")
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "groff -Thtml ${PAGE} (exit ${_rc}):\n${_warnings}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
