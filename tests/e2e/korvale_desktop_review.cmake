# A layer reviewed from the command palette under Xvfb: the review's note and
# its read-only reviewer on the layer's canvas, drawn in the window.
if(TARGET korvale-desktop AND TARGET korvale AND COMMAND korvale_desktop_x_test)
  korvale_desktop_x_test(korvale_desktop_review_e2e_test ${CMAKE_CURRENT_LIST_DIR}/korvale_desktop_review_test.cpp)
  target_link_libraries(korvale_desktop_review_e2e_test PRIVATE layers)
endif()
