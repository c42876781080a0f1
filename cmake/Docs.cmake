# The shipped manual: the guide's Markdown pages (docs/ at the top of the
# tree) made HTML pages in bin/docs beside the desktop, which opens its
# "index.html". src/manual/CMakeLists.txt defines the step (target
# korvale_docs).
set(KORVALE_DOCS_SOURCE ${CMAKE_SOURCE_DIR}/docs)
set(KORVALE_DOCS_DIR ${CMAKE_BINARY_DIR}/bin/docs)
