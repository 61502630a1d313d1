# vesk_layer(<name> SOURCES ... [INTERNAL_HEADERS ...] [DEPENDS ...])
#
# One layer of the runner, as an OBJECT library: the layers are build-internal, and their objects
# make up the one runner library that is installed (see runner/CMakeLists.txt). INTERNAL_HEADERS
# are included by their path from the project root, by this layer and by the layers above it,
# never by a consumer; the public headers (include/vesk) are the runner library's.
function(vesk_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;INTERNAL_HEADERS;DEPENDS")
  add_library(${name} OBJECT)
  # Their objects may end up in a shared runner library (BUILD_SHARED_LIBS).
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE "${BUILD_SHARED_LIBS}")
  target_sources(${name} PRIVATE ${arg_SOURCES})
  if(arg_INTERNAL_HEADERS)
    target_sources(${name} PRIVATE FILE_SET internal TYPE HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}
                   FILES ${arg_INTERNAL_HEADERS})
  endif()
  # A layer without internal headers of its own still includes those below it.
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS})
  vesk_warnings(${name})
endfunction()
