# Writes a C++ source holding one file's bytes, reached through a function
# that returns them as a span. Run with -DINPUT=<file> -DOUTPUT=<source>
# -DHEADER=<include> -DNAMESPACE=<ns> -DFUNCTION=<name>.
file(READ ${INPUT} _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
set(_code "// Generated from ${INPUT}.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\nconst unsigned char kBytes[] = {${_bytes}};\n}  // namespace\n\nstd::span<const unsigned char> ${FUNCTION}() { return kBytes; }\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE ${OUTPUT}.tmp "${_code}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
