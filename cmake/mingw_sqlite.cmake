# SQLite for the Windows build of tamrel-nodes, linked statically into it.
# Debian's mingw-w64 toolchain has no SQLite, so tools/build_mingw_sqlite.sh
# builds one from Debian's source on the first configure into
# TAMREL_MINGW_DEPS (beside libarchive), which later configures reuse.
#
# Gives the target tamrel_sqlite_static. Without it (the build failed, or
# TAMREL_MINGW_SQLITE is OFF) tamrel-nodes is built without --sqlite, and
# says so when asked for it: the rest of the Windows build does not depend
# on SQLite.
option(TAMREL_MINGW_SQLITE "Windows: build SQLite from Debian's source and link it into tamrel-nodes" ON)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_deps.cmake)
if(NOT TAMREL_MINGW_SQLITE)
  return()
endif()

tamrel_build_mingw_dep(sqlite libsqlite3.a tamrel_sqlite_result)
if(NOT tamrel_sqlite_result EQUAL 0)
  message(WARNING "tools/build_mingw_sqlite.sh failed (${tamrel_sqlite_result}): "
                  "tamrel-nodes is built without --sqlite")
  return()
endif()

add_library(tamrel_sqlite_static INTERFACE IMPORTED GLOBAL)
set_target_properties(tamrel_sqlite_static PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${TAMREL_MINGW_DEPS}/include"
  INTERFACE_LINK_LIBRARIES "${TAMREL_MINGW_DEPS}/lib/libsqlite3.a")
