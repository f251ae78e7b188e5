# The import library of hxcore, made from host/hxcore.def: the modules import its services
# by ordinal only.
set(HXCORE_DEF "${CMAKE_SOURCE_DIR}/host/hxcore.def")
set(HXCORE_IMPLIB "${CMAKE_BINARY_DIR}/gen/libhxcore.a")
find_program(HX_DLLTOOL i686-w64-mingw32-dlltool REQUIRED)
add_custom_command(OUTPUT "${HXCORE_IMPLIB}"
  COMMAND "${HX_DLLTOOL}" -d "${HXCORE_DEF}" -D hxcore.dll -l "${HXCORE_IMPLIB}"
  DEPENDS "${HXCORE_DEF}" COMMENT "hxcore import library (ordinals only)")
add_custom_target(hxcore_implib DEPENDS "${HXCORE_IMPLIB}")
add_library(hxcore_imports INTERFACE)
add_dependencies(hxcore_imports hxcore_implib)
target_link_libraries(hxcore_imports INTERFACE "${HXCORE_IMPLIB}")
