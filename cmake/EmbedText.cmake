# Writes OUTPUT, a C++ source that defines one std::string_view for each
# file of INPUTS, named by NAMES in the same order, in NAMESPACE. Run with
# cmake -P at build time, so that the program carries the files (scripts and
# rule sets it hands to the browser) and finds them wherever it is installed.
# The assembler copies the bytes in (.incbin); each file's hash is written
# beside it, so that a compiler cache sees a changed file as a new source.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" inputs "${INPUTS}")
string(REPLACE "|" ";" names "${NAMES}")
set(text "// Made at build time by cmake/EmbedText.cmake; do not edit.\n#include <string_view>\n\n")
set(views "")
foreach(input name IN ZIP_LISTS inputs names)
  file(SIZE "${input}" size)
  file(SHA256 "${input}" hash)
  set(symbol "lanternix_embedded_${name}")
  string(APPEND text "// ${input}: ${size} bytes, SHA-256 ${hash}\n"
                     "extern \"C\" const char ${symbol}[];\n"
                     "__asm__(\".section .rodata\\n\"\n"
                     "        \".global ${symbol}\\n\"\n"
                     "        \".type ${symbol}, @object\\n\"\n"
                     "        \".balign 16\\n\"\n"
                     "        \"${symbol}:\\n\"\n"
                     "        \".incbin \\\"${input}\\\"\\n\"\n"
                     "        \".byte 0\\n\"\n"
                     "        \".previous\\n\");\n\n")
  string(APPEND views "extern const std::string_view ${name}{${symbol}, ${size}};\n")
endforeach()
string(APPEND text "namespace ${NAMESPACE} {\n${views}}\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
