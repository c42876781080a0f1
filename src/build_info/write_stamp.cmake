# Writes the build stamp source; leaves the file alone when nothing changed.
set(commit "unknown")
set(date "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=10 HEAD
    OUTPUT_VARIABLE _commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc ERROR_QUIET)
  if(_rc EQUAL 0 AND _commit)
    set(commit ${_commit})
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} log -1 --format=%cs HEAD
      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
set(text "// Generated at build time; do not edit.
namespace build_info::stamp {
extern const char kVersion[] = \"${VERSION}\";
extern const char kCommit[] = \"${commit}\";
extern const char kCommitDate[] = \"${date}\";
extern const char kBuildTime[] = \"${BUILD_TIME}\";
}  // namespace build_info::stamp
")
file(WRITE ${OUTPUT}.new "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${OUTPUT}.new)
