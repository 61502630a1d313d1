# The compilers vesk supports: GCC 12 or later and clang 16 or later, with libstdc++ or (clang)
# libc++. Read by the build and by the installed package's config, so that an older compiler meets
# one clear message at configure time rather than errors deep inside the headers. Sets
# vesk_compiler_error when the C++ compiler is older.
set(vesk_compiler_error "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 12)
  set(vesk_compiler_error "vesk needs GCC 12 or later, or clang 16 or later; this is GCC ${CMAKE_CXX_COMPILER_VERSION}.")
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  set(vesk_compiler_error "vesk needs GCC 12 or later, or clang 16 or later; this is clang ${CMAKE_CXX_COMPILER_VERSION}.")
endif()
