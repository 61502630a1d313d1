# vesk_library(<name> SOURCES ... [PUBLIC_HEADERS ...] [INTERNAL_HEADERS ...] [DEPENDS ...])
#
# A library of one layer: static, or shared when BUILD_SHARED_LIBS is on. PUBLIC_HEADERS live under include/ and are the only headers the
# layer hands to its users (and the only ones installed); INTERNAL_HEADERS are included from the
# project root by this layer and by the layers above it, never by a consumer. The target is also
# known as vesk::<name without the vesk_ prefix>, the name it is exported under.
function(vesk_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC_HEADERS;INTERNAL_HEADERS;DEPENDS")
  add_library(${name})
  string(REGEX REPLACE "^vesk_" "" export_name ${name})
  add_library(vesk::${export_name} ALIAS ${name})
  # Installed shared libraries find the layers below them beside themselves.
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${export_name} INSTALL_RPATH "\$ORIGIN")
  target_sources(${name} PRIVATE ${arg_SOURCES})
  if(arg_PUBLIC_HEADERS)
    target_sources(${name} PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}/include
                   FILES ${arg_PUBLIC_HEADERS})
  endif()
  if(arg_INTERNAL_HEADERS)
    target_sources(${name} PRIVATE FILE_SET internal TYPE HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}
                   FILES ${arg_INTERNAL_HEADERS})
  endif()
  # Internal headers are included by their path from the project root, by this layer and the ones
  # above; a layer without internal headers of its own still includes those below it.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS})
  vesk_warnings(${name})
endfunction()
