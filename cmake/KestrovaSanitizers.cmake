# AddressSanitizer + UndefinedBehaviorSanitizer for the whole tree (KESTROVA_SANITIZE), with one
# way out for code that runs inside a process this build does not start: a module loaded by the
# engine's own page process, which has no sanitizer runtime, must be built without them, or that
# process refuses to load it and the program cannot start.
set(KESTROVA_SANITIZER_COMPILE_OPTIONS
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
set(KESTROVA_SANITIZER_LINK_OPTIONS -fsanitize=address,undefined)

if(KESTROVA_SANITIZE)
  add_compile_options(${KESTROVA_SANITIZER_COMPILE_OPTIONS})
  add_link_options(${KESTROVA_SANITIZER_LINK_OPTIONS})
endif()

# kestrova_without_sanitizers(<target>): takes the sanitizer options back off a target created in
# a folder that has them. Everything the target compiles must be its own sources (a static library
# it linked would bring sanitized code along).
function(kestrova_without_sanitizers target)
  if(NOT KESTROVA_SANITIZE)
    return()
  endif()
  get_target_property(_compile ${target} COMPILE_OPTIONS)
  if(_compile)
    list(REMOVE_ITEM _compile ${KESTROVA_SANITIZER_COMPILE_OPTIONS})
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${_compile})
  endif()
  get_target_property(_link ${target} LINK_OPTIONS)
  if(_link)
    list(REMOVE_ITEM _link ${KESTROVA_SANITIZER_LINK_OPTIONS})
    set_property(TARGET ${target} PROPERTY LINK_OPTIONS ${_link})
  endif()
endfunction()
