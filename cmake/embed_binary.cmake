# Writes OUT: `constexpr unsigned char NAME[]` holding the bytes of SOURCE, for data built into the program.
file(READ ${SOURCE} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes a line (CMake's expressions know no counted repeats).
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
get_filename_component(file ${SOURCE} NAME)
file(WRITE ${OUT}.tmp "// Generated from ${file} at build time; do not edit.\n#pragma once\n\n"
     "alignas(4) constexpr unsigned char ${NAME}[${size}] = {\n${bytes}};\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
