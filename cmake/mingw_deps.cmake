# What the Windows build's libraries built from Debian's source have alike:
# where they go, and running the script that builds one. Included by
# cmake/mingw_libarchive.cmake, mingw_minizip.cmake and mingw_sqlite.cmake.
include_guard(GLOBAL)
set(TAMREL_MINGW_DEPS "${PROJECT_SOURCE_DIR}/build/mingw-deps" CACHE PATH
    "Windows: where the tools/build_mingw_*.sh scripts install what they build")
# Debian's own zlib for mingw-w64 (libz-mingw-w64-dev), which libarchive and
# minizip are built against and linked with; each says what its lack costs.
find_library(TAMREL_MINGW_ZLIB NAMES libz.a)

# Runs tools/build_mingw_NAME.sh into TAMREL_MINGW_DEPS, which returns at
# once when LIBRARY is there and was built by this version of the script;
# a changed script (or tools/mingw_deps.sh) configures and builds afresh.
# Sets RESULT to the script's exit status.
function(tamrel_build_mingw_dep name library result)
  set(script "${PROJECT_SOURCE_DIR}/tools/build_mingw_${name}.sh")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${script}" "${PROJECT_SOURCE_DIR}/tools/mingw_deps.sh")
  if(NOT EXISTS "${TAMREL_MINGW_DEPS}/lib/${library}")
    message(STATUS "Building ${name} for mingw-w64 into ${TAMREL_MINGW_DEPS} (once)")
  endif()
  execute_process(COMMAND bash "${script}" "${TAMREL_MINGW_DEPS}" RESULT_VARIABLE status)
  set(${result} "${status}" PARENT_SCOPE)
endfunction()
