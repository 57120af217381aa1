# The engine as a library: pemrix_engine (static) is what the program and the tests link;
# pemrix_engine_shared is the same sources as libpemrix_engine.so.MAJOR, exporting only the
# calls of the public header. `cmake --install` puts both, the header, a pkg-config file and
# a CMake package (find_package(PemrixEngine): PemrixEngine::engine, PemrixEngine::engine_static)
# into the prefix, as the component "engine".
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The version is the header's, so that the two never disagree.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/engine/pemrix_engine.h engine_version_lines
     REGEX "^#define PEMRIX_ENGINE_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(line ${engine_version_lines})
  string(REGEX MATCH "^#define PEMRIX_ENGINE_VERSION_([A-Z]+) ([0-9]+)" ignored "${line}")
  set(PEMRIX_ENGINE_VERSION_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
set(PEMRIX_ENGINE_VERSION
    ${PEMRIX_ENGINE_VERSION_MAJOR}.${PEMRIX_ENGINE_VERSION_MINOR}.${PEMRIX_ENGINE_VERSION_PATCH})

file(GLOB PEMRIX_ENGINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/engine/*.cpp)
# The "-lh1-" encoder's two stages meet through std::mutex and std::condition_variable.
find_package(Threads REQUIRED)

add_library(pemrix_engine STATIC ${PEMRIX_ENGINE_SOURCES})
target_include_directories(pemrix_engine PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/src>
                                                $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(pemrix_engine PUBLIC Threads::Threads)

add_library(pemrix_engine_shared SHARED ${PEMRIX_ENGINE_SOURCES})
target_include_directories(pemrix_engine_shared PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/src>
                                                       $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(pemrix_engine_shared PRIVATE Threads::Threads)
set_target_properties(pemrix_engine_shared PROPERTIES
  OUTPUT_NAME pemrix_engine
  VERSION ${PEMRIX_ENGINE_VERSION}
  SOVERSION ${PEMRIX_ENGINE_VERSION_MAJOR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
set_target_properties(pemrix_engine PROPERTIES EXPORT_NAME engine_static)
set_target_properties(pemrix_engine_shared PROPERTIES EXPORT_NAME engine)

install(TARGETS pemrix_engine pemrix_engine_shared EXPORT PemrixEngineTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT engine
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT engine NAMELINK_COMPONENT engine)
install(FILES ${CMAKE_SOURCE_DIR}/src/engine/pemrix_engine.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT engine)

set(engine_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/PemrixEngine)
install(EXPORT PemrixEngineTargets NAMESPACE PemrixEngine:: DESTINATION ${engine_cmake_dir} COMPONENT engine)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/PemrixEngineConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/engine-package/PemrixEngineConfig.cmake
                              INSTALL_DESTINATION ${engine_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/engine-package/PemrixEngineConfigVersion.cmake
                                 VERSION ${PEMRIX_ENGINE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/engine-package/PemrixEngineConfig.cmake
              ${CMAKE_BINARY_DIR}/engine-package/PemrixEngineConfigVersion.cmake
        DESTINATION ${engine_cmake_dir} COMPONENT engine)

# pkg-config: the prefix is found from the file's own place, so any --prefix works.
set(engine_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH engine_pc_to_prefix /${engine_pc_dir} /)
string(REGEX REPLACE "/$" "" engine_pc_to_prefix "${engine_pc_to_prefix}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/pemrix-engine.pc.in ${CMAKE_BINARY_DIR}/engine-package/pemrix-engine.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/engine-package/pemrix-engine.pc DESTINATION ${engine_pc_dir} COMPONENT engine)
