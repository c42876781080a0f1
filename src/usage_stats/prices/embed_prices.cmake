# Writes bundled_prices.cpp: prices.json as a byte array behind
# usage_stats::prices::bundled_text(). Run with -DINPUT=... -DOUTPUT=...
file(READ ${INPUT} _hex HEX)
string(LENGTH "${_hex}" _digits)
math(EXPR _size "${_digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
set(_code "// Generated from prices.json at build time.\n#include \"usage_stats/prices/price_table.h\"\n\nnamespace usage_stats::prices {\nnamespace {\nconst unsigned char kText[] = {${_bytes}0x00};\n}  // namespace\n\nstd::string_view bundled_text() { return std::string_view(reinterpret_cast<const char*>(kText), ${_size}); }\n\n}  // namespace usage_stats::prices\n")
file(WRITE ${OUTPUT}.tmp "${_code}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
