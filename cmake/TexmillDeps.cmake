# Third-party libraries, all from Debian packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)

pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(texmill_rapidjson INTERFACE)
target_include_directories(texmill_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})

# Debian's libsquish.pc carries an empty prefix, so locate the library directly.
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_library(SQUISH_LIBRARY squish REQUIRED)
add_library(texmill_squish INTERFACE)
target_include_directories(texmill_squish SYSTEM INTERFACE ${SQUISH_INCLUDE_DIR})
target_link_libraries(texmill_squish INTERFACE ${SQUISH_LIBRARY})
