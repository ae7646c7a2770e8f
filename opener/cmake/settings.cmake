# Build settings of the opener: cache variables turned into the generated header
# <opener_settings.h>. Every unit reads its settings from that header only.
# The defaults are placeholders under the reserved ".example" names; a test build
# (OPENER_TEST_BUILD=ON) switches to test defaults under ".test" names and makes its own
# key pairs. Any value given with -D wins over either set of defaults.

option(OPENER_TEST_BUILD "Use test defaults for all settings and generate test key pairs" OFF)

if(OPENER_TEST_BUILD)
  set(_sfx "test")
  set(_signer "Opener Test Signer Corporation Ltd")
  set(_alphabet "u3mgnlvh4jto7xcr1wzd5se29apqf8k6ybi0QKVLTMUYJ")
  set(_service "127.0.0.1")
else()
  set(_sfx "example")
  set(_signer "Example Meeting Software Corporation")
  set(_alphabet "olqkgaxt2fp93smnd70bj1zi4c8yeu6vr5hwMVESOLCNR")
  set(_service "meet-service.example")
endif()

set(OPENER_SIGNER_NAME "${_signer}" CACHE STRING
    "Subject simple display name of the maker's code-signing certificate")
set(OPENER_DOMAIN_PRODUCTION "meet.${_sfx}" CACHE STRING
    "Production domain 1: the default base address (d letter other than g, m, n)")
set(OPENER_DOMAIN_GLOBAL "meet-global.${_sfx}" CACHE STRING
    "Production domain 2: the global commercial domain (d letter m)")
set(OPENER_DOMAIN_CHINA "meet-cn.${_sfx}" CACHE STRING
    "Production domain 3: the regional domain for China (d letter n)")
set(OPENER_DOMAIN_PRODUCTION_4 "meet-eu.${_sfx}" CACHE STRING "Production domain 4")
set(OPENER_DOMAIN_PRODUCTION_5 "meet-us.${_sfx}" CACHE STRING "Production domain 5")
set(OPENER_DOMAIN_SERVICE "${_service}" CACHE STRING
    "Further service domain: allow-listed, but in no signing-key class")
set(OPENER_DOMAIN_GOVERNMENT "meet-gov.${_sfx}" CACHE STRING "Government domain (d letter g)")
set(OPENER_DOMAIN_GOVERNMENT_DEV "meet-govdev.${_sfx}" CACHE STRING "Government development domain")
set(OPENER_DOMAIN_DEVELOPMENT "meet-dev.${_sfx}" CACHE STRING "Development domain")
set(OPENER_DOMAIN_DEV_GOVERNMENT "devgov.${OPENER_DOMAIN_GLOBAL}" CACHE STRING
    "Development-government subdomain of production domain 2 (signed with the development key)")
set(OPENER_HOST_ALPHABET "${_alphabet}" CACHE STRING
    "Private substitution alphabet for scrambled hosts: 36 lower-case letters and digits, then 9 upper-case letters")
set(OPENER_SUPPORT_URL "https://support.meet.${_sfx}/hc/joining-a-meeting" CACHE STRING
    "Support page opened by the Get support button")
# The test build's tests stall servers on purpose: a shorter limit keeps them quick.
if(OPENER_TEST_BUILD)
  set(_stall 20)
else()
  set(_stall 60)
endif()
set(OPENER_TRANSFER_STALL_SECONDS "${_stall}" CACHE STRING
    "Seconds a transfer may go without moving a byte before it fails (1006 or 1007)")
if(NOT OPENER_TRANSFER_STALL_SECONDS MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "OPENER_TRANSFER_STALL_SECONDS must be a whole number of seconds above 0")
endif()

if(OPENER_TEST_BUILD)
  # Test key pairs live in the build tree only; the private halves are what the meeting
  # service double signs with.
  set(OPENER_TEST_KEY_DIR "${CMAKE_BINARY_DIR}/test-keys")
  file(MAKE_DIRECTORY "${OPENER_TEST_KEY_DIR}")
  foreach(_k development production government)
    if(NOT EXISTS "${OPENER_TEST_KEY_DIR}/${_k}.pub.pem")
      execute_process(
        COMMAND openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "${OPENER_TEST_KEY_DIR}/${_k}.key.pem"
        RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "openssl could not make the test key ${_k}")
      endif()
      execute_process(
        COMMAND openssl pkey -in "${OPENER_TEST_KEY_DIR}/${_k}.key.pem" -pubout -out "${OPENER_TEST_KEY_DIR}/${_k}.pub.pem"
        RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "openssl could not write the public test key ${_k}")
      endif()
    endif()
  endforeach()
  set(_keydir "${OPENER_TEST_KEY_DIR}")
else()
  set(_keydir "${CMAKE_CURRENT_LIST_DIR}/keys")
endif()
set(OPENER_KEY_DEVELOPMENT_FILE "${_keydir}/development.pub.pem" CACHE FILEPATH
    "PEM public key 1 (development class)")
set(OPENER_KEY_PRODUCTION_FILE "${_keydir}/production.pub.pem" CACHE FILEPATH
    "PEM public key 2 (production class)")
set(OPENER_KEY_GOVERNMENT_FILE "${_keydir}/government.pub.pem" CACHE FILEPATH
    "PEM public key 3 (government class)")

# ---- checks and C string literals
function(_opener_c_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\r" "" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

set(_host_charset "abcdefghijklmnopqrstuvwxyz0123456789.-_!~*'()")
foreach(_d PRODUCTION GLOBAL CHINA PRODUCTION_4 PRODUCTION_5 SERVICE GOVERNMENT GOVERNMENT_DEV DEVELOPMENT DEV_GOVERNMENT)
  set(_v "${OPENER_DOMAIN_${_d}}")
  if(_v STREQUAL "" OR NOT _v MATCHES "^[a-z0-9._~*'()!-]+$")
    message(FATAL_ERROR "OPENER_DOMAIN_${_d} must be a non-empty host of the characters ${_host_charset}")
  endif()
endforeach()

string(LENGTH "${OPENER_HOST_ALPHABET}" _len)
string(SUBSTRING "${OPENER_HOST_ALPHABET}" 0 36 _low)
if(NOT _len EQUAL 45 OR NOT OPENER_HOST_ALPHABET MATCHES "^[a-z0-9]+[A-Z]+$")
  message(FATAL_ERROR "OPENER_HOST_ALPHABET must be 36 lower-case letters and digits followed by 9 upper-case letters")
endif()
foreach(_i RANGE 0 44)
  string(SUBSTRING "${OPENER_HOST_ALPHABET}" ${_i} 1 _c)
  string(REGEX MATCHALL "[${_c}]" _hits "${OPENER_HOST_ALPHABET}")
  list(LENGTH _hits _n)
  if(NOT _n EQUAL 1)
    message(FATAL_ERROR "OPENER_HOST_ALPHABET repeats the character '${_c}'")
  endif()
endforeach()
if(NOT _low MATCHES "^[a-z0-9]+$")
  message(FATAL_ERROR "OPENER_HOST_ALPHABET must start with the 26 letters and 10 digits")
endif()

if(OPENER_SIGNER_NAME STREQUAL "")
  message(FATAL_ERROR "OPENER_SIGNER_NAME must not be empty")
endif()
if(NOT OPENER_SUPPORT_URL MATCHES "^[Hh][Tt][Tt][Pp][Ss]?:")
  message(FATAL_ERROR "OPENER_SUPPORT_URL must be an http: or https: address")
endif()

foreach(_k DEVELOPMENT PRODUCTION GOVERNMENT)
  set(_f "${OPENER_KEY_${_k}_FILE}")
  if(NOT EXISTS "${_f}")
    message(FATAL_ERROR "OPENER_KEY_${_k}_FILE: no such file: ${_f}")
  endif()
  file(READ "${_f}" _pem)
  string(REPLACE "\r" "" _pem "${_pem}")
  string(REGEX REPLACE "\n+$" "" _pem "${_pem}")
  if(NOT _pem MATCHES "^-----BEGIN PUBLIC KEY-----\n" OR NOT _pem MATCHES "\n-----END PUBLIC KEY-----$")
    message(FATAL_ERROR "OPENER_KEY_${_k}_FILE must hold one PEM public key block: ${_f}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_f}")
  _opener_c_literal(OPENER_KEY_${_k}_LITERAL "${_pem}")
endforeach()

foreach(_v SIGNER_NAME DOMAIN_PRODUCTION DOMAIN_GLOBAL DOMAIN_CHINA DOMAIN_PRODUCTION_4 DOMAIN_PRODUCTION_5
           DOMAIN_SERVICE DOMAIN_GOVERNMENT DOMAIN_GOVERNMENT_DEV DOMAIN_DEVELOPMENT DOMAIN_DEV_GOVERNMENT
           HOST_ALPHABET SUPPORT_URL)
  _opener_c_literal(OPENER_${_v}_LITERAL "${OPENER_${_v}}")
endforeach()

set(OPENER_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/opener_settings.h.in" "${OPENER_GENERATED_DIR}/opener_settings.h" @ONLY)
