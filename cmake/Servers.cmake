# The servers folder: this build's korvaled and korvale under the names a
# desktop uploads to other machines, and their signed manifest, laid out in
# bin/servers beside the desktop, where it looks for its shipped servers.
# src/signing/CMakeLists.txt defines the step (target korvale_servers).
set(KORVALE_SERVER_DIR ${CMAKE_BINARY_DIR}/bin/servers)
# Written once the folder is laid out.
set(KORVALE_SERVERS_STAMP ${CMAKE_BINARY_DIR}/signing/servers.stamp)

# korvale_uses_servers(<target>): <target> links after the servers folder is
# laid out (its sources compile without waiting, as with korvale_runs) and
# compiles with KORVALE_TEST_SERVER_DIR="<folder>".
function(korvale_uses_servers target)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${KORVALE_SERVERS_STAMP})
  target_compile_definitions(${target} PRIVATE KORVALE_TEST_SERVER_DIR="${KORVALE_SERVER_DIR}")
endfunction()
