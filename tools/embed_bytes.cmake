# cmake -DINPUT=file -DOUTPUT=file.cpp -DFUNCTION=ns::name -P embed_bytes.cmake
# Writes a C++ source whose function returns the bytes of INPUT.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
string(REGEX MATCH "^(.*)::([^:]+)$" ignored "${FUNCTION}")
set(namespace ${CMAKE_MATCH_1})
set(name ${CMAKE_MATCH_2})
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <cstdint>\n#include <span>\n\nnamespace ${namespace} {\nnamespace {\nconstexpr std::uint8_t kBytes[${size}] = {\n${bytes}};\n}  // namespace\n\nstd::span<const std::uint8_t> ${name}() { return kBytes; }\n\n}  // namespace ${namespace}\n")
