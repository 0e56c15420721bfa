# minizip for the Windows build, linked statically into the commands that
# write ZIP archives. Debian's mingw-w64 toolchain has zlib
# (libz-mingw-w64-dev) but no minizip, so tools/build_mingw_minizip.sh
# builds its writer from Debian's source on the first configure into
# TAMREL_MINGW_DEPS (beside libarchive), which later configures reuse.
#
# Gives the target tamrel_minizip_static. Without it (the build failed, or
# TAMREL_MINGW_MINIZIP is OFF) the Windows commands do not write archives,
# and say so when asked to.
option(TAMREL_MINGW_MINIZIP "Windows: build minizip from Debian's source and link it in" ON)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_deps.cmake)
if(NOT TAMREL_MINGW_MINIZIP)
  return()
endif()
if(NOT TAMREL_MINGW_ZLIB)
  message(WARNING "zlib for mingw-w64 not found (apt-get install libz-mingw-w64-dev): "
                  "the Windows commands will not write ZIP archives")
  return()
endif()

tamrel_build_mingw_dep(minizip libminizip.a tamrel_minizip_result)
if(NOT tamrel_minizip_result EQUAL 0)
  message(WARNING "tools/build_mingw_minizip.sh failed (${tamrel_minizip_result}): "
                  "the Windows commands will not write ZIP archives")
  return()
endif()

add_library(tamrel_minizip_static INTERFACE IMPORTED GLOBAL)
set_target_properties(tamrel_minizip_static PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${TAMREL_MINGW_DEPS}/include"
  INTERFACE_LINK_LIBRARIES "${TAMREL_MINGW_DEPS}/lib/libminizip.a;${TAMREL_MINGW_ZLIB}")
