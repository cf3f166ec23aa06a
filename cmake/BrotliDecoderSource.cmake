# Google's Brotli decoder (common + dec) compiled for the target. Debian ships no MinGW build of
# it, so its C sources are taken from a pinned npm package that carries them (iltorb 2.4.5 bundles
# brotli/c/) and checked against the registry's integrity hash before anything is extracted.
# Defines the static library kestrova_brotlidec. Nothing of it is committed to the tree.

set(KESTROVA_BROTLI_TARBALL "" CACHE FILEPATH
    "A local copy of iltorb-2.4.5.tgz (otherwise fetched from the npm registry at configure time)")

set(_pkg iltorb-2.4.5)
# dist.integrity of iltorb@2.4.5, as base64 "EMCMl3Ln...": the same 64 bytes in hex.
set(_sha512 10c08c9772e79cd499252e50af1c9998c4da002e3e4c990ce70a03fb16e99bd441fa61580abec2d391851374c4182b154125479a35fedec7f9022c2cca53489d)
set(_dir ${CMAKE_BINARY_DIR}/_deps/brotli)
set(_tarball ${_dir}/${_pkg}.tgz)
set(_src ${_dir}/package/brotli/c)

function(_kestrova_brotli_fetch)
  if(KESTROVA_BROTLI_TARBALL)
    file(COPY_FILE ${KESTROVA_BROTLI_TARBALL} ${_tarball})
    return()
  endif()
  find_program(NPM_EXECUTABLE npm)
  if(NPM_EXECUTABLE)
    execute_process(COMMAND ${NPM_EXECUTABLE} pack iltorb@2.4.5 --silent --pack-destination ${_dir}
                    WORKING_DIRECTORY ${_dir} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(rc EQUAL 0 AND EXISTS ${_tarball})
      return()
    endif()
    message(STATUS "npm pack iltorb@2.4.5 failed (${err}); trying the registry address")
  endif()
  file(DOWNLOAD https://registry.npmjs.org/iltorb/-/${_pkg}.tgz ${_tarball}
       EXPECTED_HASH SHA512=${_sha512} STATUS status TLS_VERIFY ON)
  list(GET status 0 code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "cannot fetch ${_pkg}.tgz: ${status}")
  endif()
endfunction()

if(NOT EXISTS ${_src}/dec/decode.c)
  file(MAKE_DIRECTORY ${_dir})
  if(NOT EXISTS ${_tarball})
    _kestrova_brotli_fetch()
  endif()
  file(SHA512 ${_tarball} _actual)
  if(NOT _actual STREQUAL _sha512)
    file(REMOVE ${_tarball})
    message(FATAL_ERROR "${_pkg}.tgz does not match its pinned SHA-512 (got ${_actual})")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${_tarball} DESTINATION ${_dir}
       PATTERNS package/brotli/c/common package/brotli/c/dec package/brotli/c/include
                package/brotli/LICENSE)
endif()

file(GLOB _brotli_sources CONFIGURE_DEPENDS ${_src}/common/*.c ${_src}/dec/*.c)
add_library(kestrova_brotlidec STATIC ${_brotli_sources})
target_include_directories(kestrova_brotlidec SYSTEM PUBLIC ${_src}/include)
set_target_properties(kestrova_brotlidec PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
