# Reads the Material Design icon CSS (".material-icons.NAME:before { content: "\XXXX"; }")
# and writes a C++ table of {name, code point}, sorted by name for binary search.
file(READ "${CSS}" css)
string(REGEX MATCHALL "\\.material-icons\\.[a-z0-9_]+:before[ \t\r\n]*{[ \t\r\n]*content:[ \t]*\"\\\\[0-9a-fA-F]+\"" entries "${css}")
set(rows "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\.material-icons\\.([a-z0-9_]+):before.*\"\\\\([0-9a-fA-F]+)\"$" "{\"\\1\", 0x\\2}" row "${entry}")
    list(APPEND rows "${row}")
endforeach()
list(REMOVE_DUPLICATES rows)
list(SORT rows)
list(LENGTH rows count)
string(REPLACE ";" ",\n    " body "${rows}")
file(WRITE "${OUT}.tmp" "// Generated from ${CSS}; do not edit.
#include \"material_icon_entry.h\"

const MaterialIconEntry kMaterialIconTable[] = {
    ${body}
};
const int kMaterialIconCount = ${count};
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
