# The artwork program draws the window's pictures and the waiting animation
# into the data folder at build time.
find_package(Qt6 REQUIRED COMPONENTS Gui)

add_executable(lanternix_artwork ${CMAKE_CURRENT_LIST_DIR}/make_artwork.cpp)
target_link_libraries(lanternix_artwork PRIVATE Qt6::Gui lanternix_l10n lanternix_encoders lanternix_raster)
target_include_directories(lanternix_artwork PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(lanternix_artwork PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(LANTERNIX_ARTWORK_NAMES
  banner.jpg loading.jpg sidebar.jpg workarea.jpg panel.jpg
  1_1.jpg 1_2.jpg 2_1.jpg 2_2.jpg 3_1.jpg
  address.png address_hot.png widths.png w1280.png w1024.png w800.png
  frame.png view_page.png save_page.png view_thumb.png save_thumb.png
  thumb_border.png thumb_size.png lock.png logo.png about.png
  lanternix.png lanternix-16.png lanternix-24.png lanternix-32.png lanternix-48.png
  lanternix-64.png lanternix-128.png lanternix-256.png
  radio_off.png radio_off_hot.png radio_off_disabled.png
  radio_on.png radio_on_hot.png radio_on_disabled.png
  check_off.png check_off_hot.png check_off_disabled.png
  check_on.png check_on_hot.png check_on_disabled.png
  wait.avi)
# The pictures that carry words are drawn again in English into "en".
set(LANTERNIX_WORDED_NAMES
  banner.jpg loading.jpg sidebar.jpg 1_1.jpg 1_2.jpg 2_1.jpg 2_2.jpg 3_1.jpg
  address.png address_hot.png widths.png w1280.png w1024.png w800.png
  frame.png view_page.png save_page.png view_thumb.png save_thumb.png
  thumb_border.png thumb_size.png lock.png logo.png about.png)
list(TRANSFORM LANTERNIX_WORDED_NAMES PREPEND en/)
list(APPEND LANTERNIX_ARTWORK_NAMES ${LANTERNIX_WORDED_NAMES})
list(TRANSFORM LANTERNIX_ARTWORK_NAMES PREPEND ${LANTERNIX_DATA_DIR}/ OUTPUT_VARIABLE LANTERNIX_ARTWORK_FILES)

add_custom_command(OUTPUT ${LANTERNIX_ARTWORK_FILES}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:lanternix_artwork> ${LANTERNIX_DATA_DIR}
  DEPENDS lanternix_artwork
  COMMENT "Drawing the window's pictures")
