# The fuzz targets, shared by the libFuzzer build (fuzz/CMakeLists.txt) and
# the corpus replay of the normal build (tests/fuzz/CMakeLists.txt). Each
# target NAME is fuzz/NAME_fuzz.cpp with its corpus in fuzz/corpus/NAME/;
# units of app/ and cli/ are compiled in from their sources, so that no Qt
# and no command comes along.
set(LANTERNIX_FUZZ_TARGETS bmp_reader avi_reader ini_file options png_band devtools picture_compare job_file)

set(LANTERNIX_FUZZ_bmp_reader_LIBS lanternix_raster)
set(LANTERNIX_FUZZ_avi_reader_SOURCES ${CMAKE_SOURCE_DIR}/app/AviReader.cpp)
set(LANTERNIX_FUZZ_avi_reader_LIBS lanternix_raster)
set(LANTERNIX_FUZZ_ini_file_SOURCES ${CMAKE_SOURCE_DIR}/app/IniFile.cpp)
set(LANTERNIX_FUZZ_ini_file_LIBS lanternix_raster)
set(LANTERNIX_FUZZ_options_SOURCES ${CMAKE_SOURCE_DIR}/cli/Options.cpp)
set(LANTERNIX_FUZZ_options_LIBS lanternix_l10n lanternix_raster)
find_package(ZLIB REQUIRED)
set(LANTERNIX_FUZZ_png_band_LIBS lanternix_capture ZLIB::ZLIB)
find_package(nlohmann_json 3 REQUIRED)
set(LANTERNIX_FUZZ_devtools_LIBS lanternix_capture nlohmann_json::nlohmann_json)

# Adds an executable NAME built from the target's sources and the files
# given after it.
function(lanternix_fuzz_executable name target)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/fuzz/${target}_fuzz.cpp ${LANTERNIX_FUZZ_${target}_SOURCES} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${LANTERNIX_FUZZ_${target}_LIBS})
endfunction()
set(LANTERNIX_FUZZ_picture_compare_LIBS lanternix_compare)
# The job file with the batch command's rules: the whole of cli/, no command run.
set(LANTERNIX_FUZZ_job_file_LIBS lanternix_cli)
