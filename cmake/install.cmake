# Installs the runner library and its ready entry, the public headers (include/vesk) and the vesk package:
#   find_package(vesk CONFIG REQUIRED)
#   target_link_libraries(t PRIVATE vesk::runner)
# and, where GoogleTest with gMock was found, the bridge vesk::gmock.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(vesk_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vesk)

install(TARGETS vesk_runner vesk_runner_main
        EXPORT vesk-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT vesk-targets NAMESPACE vesk:: DESTINATION ${vesk_package_dir})
# The gMock bridge, where it was built: an export of its own, which the package's config loads
# where the consumer finds GoogleTest with gMock too (find_package(vesk COMPONENTS gmock)).
if(VESK_GMOCK_BUILT)
  install(TARGETS vesk_gmock
          EXPORT vesk-gmock-targets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT vesk-gmock-targets NAMESPACE vesk:: DESTINATION ${vesk_package_dir})
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vesk-config.cmake.in
                              ${PROJECT_BINARY_DIR}/vesk-config.cmake
                              INSTALL_DESTINATION ${vesk_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vesk-config-version.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)

# The package's modules: vesk_discover_tests, the script it runs at build or test time, and
# the quoting both share.
set(vesk_modules ${PROJECT_SOURCE_DIR}/cmake/VeskTest.cmake
                 ${PROJECT_SOURCE_DIR}/cmake/VeskTestAddTests.cmake
                 ${PROJECT_SOURCE_DIR}/cmake/VeskTestQuoting.cmake)
install(FILES ${PROJECT_BINARY_DIR}/vesk-config.cmake ${PROJECT_BINARY_DIR}/vesk-config-version.cmake
              ${PROJECT_SOURCE_DIR}/cmake/vesk-dependencies.cmake
              ${PROJECT_SOURCE_DIR}/cmake/vesk-compiler.cmake ${vesk_modules}
        DESTINATION ${vesk_package_dir})

# pkg-config files, for builds without CMake (Meson's dependency('vesk'), make): vesk.pc for the
# runner, vesk-main.pc for the ready entry, vesk-gmock.pc for the gMock bridge where it is built
# (it requires GoogleTest's own gmock.pc). They spell out what the exported targets carry as
# CMake forms (LINKER:, imported targets) in the plain flags a compiler driver takes, and find
# the prefix from their own place, so an install moved with --prefix stays right. GCC's
# libbacktrace.a is named by the path this build found, PCRE2 and tinfo by their library names.
# A shared runner library carries the system libraries itself; a static one leaves them to the
# executable.
set(vesk_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH vesk_pc_to_prefix /prefix/${vesk_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" vesk_pc_to_prefix "${vesk_pc_to_prefix}")
get_target_property(vesk_backtrace_archive vesk::libbacktrace IMPORTED_LOCATION)
set(vesk_pc_system_libs "${vesk_backtrace_archive} -lpcre2-8 -ltinfo -pthread")
if(CMAKE_DL_LIBS)
  string(APPEND vesk_pc_system_libs " -l${CMAKE_DL_LIBS}")
endif()
if(BUILD_SHARED_LIBS)
  set(vesk_pc_libs "")
  set(vesk_pc_libs_private "${vesk_pc_system_libs}")
else()
  set(vesk_pc_libs " ${vesk_pc_system_libs}")
  set(vesk_pc_libs_private "")
endif()
set(vesk_pcs vesk vesk-main)
if(VESK_GMOCK_BUILT)
  list(APPEND vesk_pcs vesk-gmock)
endif()
foreach(vesk_pc ${vesk_pcs})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/pkgconfig/${vesk_pc}.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/${vesk_pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${vesk_pc}.pc DESTINATION ${vesk_pc_dir})
endforeach()
