# Writes OUTPUT, a C++ source that defines one std::string_view for each
# file of INPUTS, named by NAMES in the same order, in NAMESPACE. Run with
# cmake -P at build time, so that the program carries the files (scripts and
# rule sets it hands to the browser) and finds them wherever it is installed.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" inputs "${INPUTS}")
string(REPLACE "|" ";" names "${NAMES}")
set(text "// Made at build time by cmake/EmbedText.cmake; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
foreach(input name IN ZIP_LISTS inputs names)
  file(READ "${input}" bytes HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
  file(SIZE "${input}" size)
  string(APPEND text "namespace { const char ${name}Bytes[] = {${bytes}}; }\n"
                     "extern const std::string_view ${name}{${name}Bytes, ${size}};\n")
endforeach()
string(APPEND text "}\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
