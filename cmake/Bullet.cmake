# Bullet, built once by tools/bullet.sh into <build>/_deps/bullet/install, imported as
# static libraries. Only Quorvel and the programs that test or measure it link it.
set(HX_BULLET_ROOT "${CMAKE_BINARY_DIR}/_deps/bullet/install" CACHE PATH "installed Bullet")
set(hx_bullet_libs GIMPACTUtils ConvexDecomposition BulletDynamics BulletCollision LinearMath)
foreach(lib IN LISTS hx_bullet_libs)
  if(NOT EXISTS "${HX_BULLET_ROOT}/lib/lib${lib}.a")
    message(FATAL_ERROR "Bullet is not built in ${HX_BULLET_ROOT}: tools/run-tests builds it "
      "(or tools/bullet.sh ${CMAKE_BINARY_DIR})")
  endif()
  add_library(bullet_${lib} STATIC IMPORTED)
  set_target_properties(bullet_${lib} PROPERTIES IMPORTED_LOCATION "${HX_BULLET_ROOT}/lib/lib${lib}.a")
endforeach()
add_library(bullet INTERFACE)
target_include_directories(bullet SYSTEM INTERFACE "${HX_BULLET_ROOT}/include/bullet")
# Link order: the extras first, LinearMath last.
foreach(lib IN LISTS hx_bullet_libs)
  target_link_libraries(bullet INTERFACE bullet_${lib})
endforeach()

# Bullet and Quorvel run x87 code: GCC assumes a 16-byte aligned stack on entry and never
# realigns it, while the host calls with 4-byte alignment. SSE code would need GCC told so.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#ifdef __SSE__
#error SSE is on
#endif
int main() { return 0; }" HX_NO_SSE)
if(NOT HX_NO_SSE AND NOT CMAKE_CXX_FLAGS MATCHES "-mincoming-stack-boundary=2")
  message(FATAL_ERROR "SSE is on: the host calls with 4-byte stack alignment, so the build "
    "must also pass -mincoming-stack-boundary=2 (add it to CMAKE_CXX_FLAGS)")
endif()
