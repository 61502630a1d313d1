# The system libraries the runtime and the formatters link, as imported targets. Read by the build
# and by the installed package's config, so a consumer finds them on its own machine at its
# configure time: GCC's libbacktrace.a through the compiler, GCC or clang (it sits in GCC's
# private library directory, which depends on the GCC version installed), and ncurses' tinfo and
# PCRE2 (the regular expressions of check_matches) through find_library. Sets
# vesk_dependency_error when one is missing.
set(vesk_dependency_error "")

if(NOT TARGET vesk::libbacktrace)
  # clang answers from the GCC installation it uses for libstdc++ and libgcc (with libc++ too),
  # so the compiler in use is asked whichever of the two it is.
  if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    set(vesk_gcc ${CMAKE_CXX_COMPILER})
  else()
    set(vesk_gcc gcc)
  endif()
  execute_process(COMMAND ${vesk_gcc} -print-file-name=libbacktrace.a
                  OUTPUT_VARIABLE vesk_libbacktrace OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
  if(IS_ABSOLUTE "${vesk_libbacktrace}" AND EXISTS "${vesk_libbacktrace}")
    add_library(vesk::libbacktrace STATIC IMPORTED GLOBAL)
    set_target_properties(vesk::libbacktrace PROPERTIES IMPORTED_LOCATION ${vesk_libbacktrace})
  else()
    string(APPEND vesk_dependency_error
           "GCC's libbacktrace.a (Debian's libgcc-12-dev) was not found (asked ${vesk_gcc}). ")
  endif()
endif()

if(NOT TARGET vesk::tinfo)
  find_library(VESK_TINFO_LIBRARY NAMES tinfo)
  if(VESK_TINFO_LIBRARY)
    add_library(vesk::tinfo UNKNOWN IMPORTED GLOBAL)
    set_target_properties(vesk::tinfo PROPERTIES IMPORTED_LOCATION ${VESK_TINFO_LIBRARY})
  else()
    string(APPEND vesk_dependency_error "ncurses' tinfo library was not found. ")
  endif()
endif()

if(NOT TARGET vesk::pcre2)
  find_library(VESK_PCRE2_LIBRARY NAMES pcre2-8)
  find_path(VESK_PCRE2_INCLUDE_DIR NAMES pcre2.h)
  if(VESK_PCRE2_LIBRARY AND VESK_PCRE2_INCLUDE_DIR)
    add_library(vesk::pcre2 UNKNOWN IMPORTED GLOBAL)
    set_target_properties(vesk::pcre2 PROPERTIES IMPORTED_LOCATION ${VESK_PCRE2_LIBRARY}
                                                 INTERFACE_INCLUDE_DIRECTORIES ${VESK_PCRE2_INCLUDE_DIR})
  else()
    string(APPEND vesk_dependency_error "PCRE2 (libpcre2-8, libpcre2-dev) was not found. ")
  endif()
endif()
