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
set(TAMREL_MINGW_DEPS "${PROJECT_SOURCE_DIR}/build/mingw-deps" CACHE PATH
    "Windows: where the tools/build_mingw_*.sh scripts install what they build")
if(NOT TAMREL_MINGW_SQLITE)
  return()
endif()

set(tamrel_sqlite_script "${PROJECT_SOURCE_DIR}/tools/build_mingw_sqlite.sh")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tamrel_sqlite_script}")
if(NOT EXISTS "${TAMREL_MINGW_DEPS}/lib/libsqlite3.a")
  message(STATUS "Building SQLite for mingw-w64 into ${TAMREL_MINGW_DEPS} (once, a minute or two)")
endif()
execute_process(COMMAND bash "${tamrel_sqlite_script}" "${TAMREL_MINGW_DEPS}"
                RESULT_VARIABLE tamrel_sqlite_result)
if(NOT tamrel_sqlite_result EQUAL 0)
  message(WARNING "tools/build_mingw_sqlite.sh failed (${tamrel_sqlite_result}): "
                  "tamrel-nodes is built without --sqlite")
  return()
endif()

add_library(tamrel_sqlite_static INTERFACE IMPORTED GLOBAL)
set_target_properties(tamrel_sqlite_static PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${TAMREL_MINGW_DEPS}/include"
  INTERFACE_LINK_LIBRARIES "${TAMREL_MINGW_DEPS}/lib/libsqlite3.a")
