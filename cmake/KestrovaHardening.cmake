# The binaries are built the way Debian, Fedora and Ubuntu build theirs, for every target of the
# tree (the program, its GTK module, the page-process module, the tests alike): a page that exploits
# the engine should find a binary that makes the exploit hard to write. The .deb is made by CPack,
# so none of dpkg-buildflags reaches it: the flags are set here, once.
#
# GCC and Clang (Linux, MinGW-w64): stack canaries, stack-clash probes, fortified libc calls,
# position-independent executables, and on ELF read-only relocations resolved at start (full
# RELRO) and the CET notes of x86-64. MinGW-w64: the canaries and fortified calls come from libssp,
# linked statically like the rest of the runtime; ASLR (high entropy) and DEP are set in the PE
# header. MSVC: its defaults (/GS, /DYNAMICBASE, /HIGHENTROPYVA, /NXCOMPAT) already are all of it.
option(KESTROVA_HARDEN "Build with the distributions' hardening flags" ON)

if(NOT KESTROVA_HARDEN OR MSVC)
  return()
endif()

add_compile_options(-fstack-protector-strong)
if(NOT WIN32)
  # Not for Windows: there the compiler already probes every frame larger than a page
  # (___chkstk_ms, the guard page must be touched in order), which is what this adds elsewhere.
  add_compile_options(-fstack-clash-protection)
endif()

# Fortified calls check buffer sizes the compiler knows. They need optimization (a Debug build has
# none), and they trip over the sanitizers' own interceptors (ASan, libFuzzer): those builds, which
# never ship, go without them. Level 3 (sizes known only at run time too) needs GCC 12 and glibc
# 2.34, which Debian 12 has (GCC 12.2, glibc 2.36); MinGW-w64's headers know levels 1 and 2 only.
if(NOT KESTROVA_SANITIZE AND NOT KESTROVA_FUZZ)
  if(WIN32)
    set(_fortify 2)
  else()
    set(_fortify 3)
  endif()
  # -U first: a compiler that defines it already (Ubuntu's) would warn about the redefinition.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${_fortify}>")
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT WIN32)
  # Indirect branch tracking and shadow-stack marks (the GNU property note of each object).
  add_compile_options(-fcf-protection=full)
endif()

if(WIN32)
  # __stack_chk_fail and the __*_chk functions live in libssp: the flag at the link makes the driver
  # add it, static like libgcc and libstdc++ (every binary of this build links with -static).
  add_link_options(-fstack-protector-strong)
  # PE header: relocatable at a random 64-bit address, no executable data.
  add_link_options(LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
else()
  # Relocations read-only after start, every symbol bound at start (no lazy binding to overwrite).
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

# Position-independent executables (ASLR of the program itself, not only of its libraries).
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
