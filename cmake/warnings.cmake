# One warning set for every target of the project; third-party headers come in as system headers.
include(CheckCXXSourceCompiles)

# clang 19 reports the deprecated std::get_temporary_buffer that libstdc++ 12's std::stable_sort
# calls inside its own header; later libstdc++ releases silence it there. Only where that happens
# is the warning turned off.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_REQUIRED_FLAGS "-std=c++20 -Werror=deprecated-declarations")
  check_cxx_source_compiles([[
    #include <algorithm>
    #include <vector>
    int main() {
      std::vector<int> values{2, 1};
      std::stable_sort(values.begin(), values.end());
      return values.front();
    }]] vesk_stable_sort_without_deprecation)
  unset(CMAKE_REQUIRED_FLAGS)
endif()

function(vesk_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
    -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override -Wcast-qual -Wformat=2
    -Wimplicit-fallthrough -Wmissing-declarations -Wundef)
  # GCC 12 reports -Wrestrict on std::string concatenation at -O3 where nothing can overlap.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT vesk_stable_sort_without_deprecation)
    target_compile_options(${target} PRIVATE -Wno-deprecated-declarations)
  endif()
  if(VESK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
