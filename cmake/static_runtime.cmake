# Start-up of a test executable is dominated by the dynamic loader: binding libstdc++'s and
# libtinfo's symbols costs about as much as a bare process start, and each further library adds. Linking them statically removes
# that. Sanitizer builds keep the shared runtime their interceptors expect.
option(VESK_STATIC_RUNTIME
       "Link libtinfo and PCRE2, and the self-test's libstdc++ and libgcc, statically" ON)

# Only this build links the archives; an installed package's consumers find tinfo and PCRE2
# themselves. The archives are not position-independent, so shared libraries keep the shared ones.
if(VESK_STATIC_RUNTIME AND VESK_SANITIZE STREQUAL "" AND NOT BUILD_SHARED_LIBS)
  if(TARGET vesk::tinfo)
    find_library(VESK_TINFO_STATIC NAMES libtinfo.a)
    if(VESK_TINFO_STATIC)
      set_target_properties(vesk::tinfo PROPERTIES IMPORTED_LOCATION ${VESK_TINFO_STATIC})
    else()
      message(STATUS "libtinfo.a not found (libncurses-dev); libtinfo is linked dynamically")
    endif()
  endif()
  if(TARGET vesk::pcre2)
    find_library(VESK_PCRE2_STATIC NAMES libpcre2-8.a)
    if(VESK_PCRE2_STATIC)
      set_target_properties(vesk::pcre2 PROPERTIES IMPORTED_LOCATION ${VESK_PCRE2_STATIC})
    else()
      message(STATUS "libpcre2-8.a not found (libpcre2-dev); PCRE2 is linked dynamically")
    endif()
  endif()
endif()

# Links `target`'s C++ runtime statically when the option is on (executables only).
function(vesk_static_runtime target)
  if(VESK_STATIC_RUNTIME AND VESK_SANITIZE STREQUAL "")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
