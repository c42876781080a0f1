# The servers folder: this build's korvaled and korvale under the names a
# desktop uploads to other machines, and their signed manifest, laid out in
# bin/servers beside the desktop, where it looks for its shipped servers.
# src/signing/CMakeLists.txt defines the step (target korvale_servers).
set(KORVALE_SERVER_DIR ${CMAKE_BINARY_DIR}/bin/servers)

# korvale_uses_servers(<target>): <target> is built after the servers folder
# and compiled with KORVALE_TEST_SERVER_DIR="<folder>".
function(korvale_uses_servers target)
  add_dependencies(${target} korvale_servers)
  target_compile_definitions(${target} PRIVATE KORVALE_TEST_SERVER_DIR="${KORVALE_SERVER_DIR}")
endfunction()
