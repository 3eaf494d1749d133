# uninstall.cmake --
#
#	Removes what the last "cmake --install" of this build folder put in
#	place, as listed in its install_manifest.txt (the target uninstall):
#
#	    cmake -DMANIFEST=<build>/install_manifest.txt -P uninstall.cmake
#
#	The manifest names every file with its full path (below DESTDIR when
#	one was used). Folders that the package alone fills (quorvel1.0/,
#	doc/quorvel/) go as well once they are empty; shared ones such as
#	share/man/mann stay.
#
#	Copyright (c) 2026 The Quorvel developers. BSD-style licence.

cmake_minimum_required(VERSION 3.16)

if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "No ${MANIFEST}: nothing was installed from this "
          "build folder (or the manifest was removed)")
endif()
file(STRINGS "${MANIFEST}" _files)
set(_folders "")
foreach(_file ${_files})
  if(EXISTS "${_file}" OR IS_SYMLINK "${_file}")
    message(STATUS "Removing ${_file}")
    file(REMOVE "${_file}")
  else()
    message(STATUS "Already gone: ${_file}")
  endif()
  get_filename_component(_folder "${_file}" DIRECTORY)
  get_filename_component(_name "${_folder}" NAME)
  if(_name MATCHES "^quorvel" AND NOT _folder IN_LIST _folders)
    list(APPEND _folders "${_folder}")
  endif()
endforeach()
foreach(_folder ${_folders})
  file(GLOB _left "${_folder}/*")
  if(IS_DIRECTORY "${_folder}" AND NOT _left)
    message(STATUS "Removing ${_folder}/")
    file(REMOVE_RECURSE "${_folder}")
  endif()
endforeach()
