korvale_fuzz_target(canvas_edit_rows SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/canvas_edit_rows.cpp DEPS korvale_desktop)
