# Every library comes from a Debian package (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(LibLZMA REQUIRED)
find_package(BZip2 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

find_library(UNRAR_LIBRARY NAMES unrar REQUIRED)
find_path(UNRAR_INCLUDE_DIR NAMES unrar/dll.hpp REQUIRED)
add_library(unrar::unrar UNKNOWN IMPORTED)
set_target_properties(unrar::unrar PROPERTIES
  IMPORTED_LOCATION ${UNRAR_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${UNRAR_INCLUDE_DIR}
  INTERFACE_COMPILE_DEFINITIONS "RARDLL;_UNIX")

find_package(GTest REQUIRED)
if(POCLET_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The application: Qt from Debian (widgets, the session bus, QTest for its tests).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets DBus Test)
