# make_diff_pair: the picture pairs bench/diff_side_by_side.sh compares.
add_executable(make_diff_pair ${CMAKE_CURRENT_LIST_DIR}/make_diff_pair.cpp)
target_link_libraries(make_diff_pair PRIVATE bench_page_picture lanternix_encoders)
