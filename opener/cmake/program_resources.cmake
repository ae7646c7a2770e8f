# Resources of QuonOpener.exe alone: the application manifest and the version resource, both
# configured into ${OPENER_GENERATED_DIR}/program.rc from resources/program.rc.in.
# Sets OPENER_PROGRAM_RC (the resource script to add to the program's sources).

# One version number for the file and the product: one to four numbers of 0 to 65535.
set(OPENER_VERSION "1.0.0.0" CACHE STRING "Version of QuonOpener.exe (file and product), e.g. 1.2.3.4")
set(OPENER_COMPANY_NAME "${OPENER_SIGNER_NAME}" CACHE STRING
    "Company name in the version resource (by default the code-signing certificate's name)")
set(OPENER_PRODUCT_NAME "Quon" CACHE STRING "Product name in the version resource")
set(OPENER_FILE_DESCRIPTION "Quon Opener" CACHE STRING
    "File description in the version resource (what Task Manager shows)")

if(NOT OPENER_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
  message(FATAL_ERROR "OPENER_VERSION must be one to four dot-separated numbers: ${OPENER_VERSION}")
endif()
string(REPLACE "." ";" _parts "${OPENER_VERSION}")
list(LENGTH _parts _count)
while(_count LESS 4)
  list(APPEND _parts 0)
  math(EXPR _count "${_count} + 1")
endwhile()
set(_numbers)
foreach(_p IN LISTS _parts)
  math(EXPR _n "${_p}")  # drops leading zeros
  if(_n GREATER 65535)
    message(FATAL_ERROR "OPENER_VERSION: each number must be at most 65535: ${OPENER_VERSION}")
  endif()
  list(APPEND _numbers ${_n})
endforeach()
list(JOIN _numbers "," OPENER_VERSION_COMMAS)
list(JOIN _numbers "." OPENER_VERSION_TEXT)

# Texts of the version resource: UTF-8 on one line; quotes and backslashes escaped for the
# resource compiler.
foreach(_v COMPANY_NAME PRODUCT_NAME FILE_DESCRIPTION)
  set(_text "${OPENER_${_v}}")
  if(_text STREQUAL "" OR _text MATCHES "[\r\n\t]")
    message(FATAL_ERROR "OPENER_${_v} must be a non-empty text on one line")
  endif()
  string(REPLACE "\\" "\\\\" _text "${_text}")
  string(REPLACE "\"" "\"\"" _text "${_text}")
  set(OPENER_${_v}_RC "${_text}")
endforeach()

# The manifest is embedded without the whitespace between its elements and without comments.
set(_manifest_source "${CMAKE_CURRENT_LIST_DIR}/../resources/opener.manifest")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_manifest_source}")
file(READ "${_manifest_source}" _manifest)
string(REGEX REPLACE "<!--([^-]|-[^-])*-->" "" _manifest "${_manifest}")
string(REGEX REPLACE ">[ \t\r\n]+" ">" _manifest "${_manifest}")
string(REGEX REPLACE "[ \t\r\n]+<" "<" _manifest "${_manifest}")
set(OPENER_MANIFEST_EMBEDDED "${OPENER_GENERATED_DIR}/opener.manifest")
file(CONFIGURE OUTPUT "${OPENER_MANIFEST_EMBEDDED}" CONTENT "${_manifest}" @ONLY)

set(OPENER_PROGRAM_RC "${OPENER_GENERATED_DIR}/program.rc")
configure_file("${CMAKE_CURRENT_LIST_DIR}/../resources/program.rc.in" "${OPENER_PROGRAM_RC}" @ONLY)
# The manifest is read by the resource compiler, which CMake does not scan for it.
set_source_files_properties("${OPENER_PROGRAM_RC}" PROPERTIES OBJECT_DEPENDS "${OPENER_MANIFEST_EMBEDDED}")
