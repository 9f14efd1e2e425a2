# The page picture the benchmarks work on: a library for the in-process
# benchmarks and make_page, which writes it as a BMP file for the
# side-by-side scripts.
add_library(bench_page_picture STATIC ${CMAKE_CURRENT_LIST_DIR}/PagePicture.cpp)
target_link_libraries(bench_page_picture PUBLIC lanternix_raster)
target_include_directories(bench_page_picture PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_executable(make_page ${CMAKE_CURRENT_LIST_DIR}/make_page.cpp)
target_link_libraries(make_page PRIVATE bench_page_picture)

foreach(source ${bench_sources})
  get_filename_component(name ${source} NAME_WE)
  target_link_libraries(${name} PRIVATE bench_page_picture)
endforeach()
