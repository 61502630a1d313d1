# Installs the runner library and its ready entry, the public headers (include/vesk) and the vesk package:
#   find_package(vesk CONFIG REQUIRED)
#   target_link_libraries(t PRIVATE vesk::runner)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(vesk_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vesk)

install(TARGETS vesk_runner vesk_runner_main
        EXPORT vesk-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT vesk-targets NAMESPACE vesk:: DESTINATION ${vesk_package_dir})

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
              ${PROJECT_SOURCE_DIR}/cmake/vesk-dependencies.cmake ${vesk_modules}
        DESTINATION ${vesk_package_dir})
