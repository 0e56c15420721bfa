# libarchive for the Windows build, linked statically into the commands.
# Debian's mingw-w64 toolchain has zlib (libz-mingw-w64-dev) but no
# libarchive, so tools/build_mingw_libarchive.sh builds one from Debian's
# source on the first configure (a few minutes) into TAMREL_MINGW_DEPS,
# which every later configure, and every Windows build folder, reuses.
#
# Gives the target tamrel_libarchive_static (headers, LIBARCHIVE_STATIC,
# libarchive.a, libz.a and the Windows libraries they call) and sets
# TAMREL_ARCHIVE_STATIC to ON; without it, TAMREL_ARCHIVE_STATIC is OFF.
option(TAMREL_MINGW_LIBARCHIVE "Windows: build libarchive from Debian's source and link it in" ON)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_deps.cmake)
set(TAMREL_ARCHIVE_STATIC OFF CACHE INTERNAL "")
if(NOT TAMREL_MINGW_LIBARCHIVE)
  return()
endif()

if(NOT TAMREL_MINGW_ZLIB)
  message(FATAL_ERROR "zlib for mingw-w64 not found (apt-get install libz-mingw-w64-dev), "
                      "or configure with -DTAMREL_MINGW_LIBARCHIVE=OFF to read plain files only")
endif()

tamrel_build_mingw_dep(libarchive libarchive.a tamrel_libarchive_result)
if(NOT tamrel_libarchive_result EQUAL 0)
  message(FATAL_ERROR "tools/build_mingw_libarchive.sh failed (${tamrel_libarchive_result}); "
                      "configure with -DTAMREL_MINGW_LIBARCHIVE=OFF to read plain files only")
endif()

add_library(tamrel_libarchive_static INTERFACE IMPORTED GLOBAL)
set_target_properties(tamrel_libarchive_static PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${TAMREL_MINGW_DEPS}/include"
  # Without it archive.h declares every function as imported from a DLL.
  INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
  # advapi32: the CryptoAPI digests and random numbers.
  INTERFACE_LINK_LIBRARIES "${TAMREL_MINGW_DEPS}/lib/libarchive.a;${TAMREL_MINGW_ZLIB};advapi32")
set(TAMREL_ARCHIVE_STATIC ON CACHE INTERNAL "")
