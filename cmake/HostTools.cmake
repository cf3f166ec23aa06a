# In a cross build the build-time helpers of tools/ must run on the build machine: they are
# configured and built once more, with the host's own compiler, as a nested project, and the
# cross build calls the programs from there.

include(ExternalProject)

set(_host_dir ${CMAKE_BINARY_DIR}/_host_tools)
set(_host_exe ${_host_dir}/build/tools/embed_assets${CMAKE_HOST_EXECUTABLE_SUFFIX})

ExternalProject_Add(kestrova_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/host_tools
  BINARY_DIR ${_host_dir}/build
  PREFIX ${_host_dir}
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=Release
    -DKESTROVA_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DCMAKE_C_COMPILER=cc
    -DCMAKE_CXX_COMPILER=c++
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON  # the host tools' own build decides what is out of date
  BUILD_BYPRODUCTS ${_host_exe}
)

set(KESTROVA_EMBED_ASSETS_EXECUTABLE ${_host_exe} CACHE INTERNAL "")
# The target for the order, the file so that a rebuilt tool runs again.
set(KESTROVA_EMBED_ASSETS_DEPENDS kestrova_host_tools ${_host_exe} CACHE INTERNAL "")
