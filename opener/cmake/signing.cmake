# Authenticode signing of QuonOpener.exe, done by the build right after linking.
#   Release: -DOPENER_SIGN_CERT=<PEM chain> -DOPENER_SIGN_KEY=<PEM key or PKCS#11 URI> (see README)
#   Tests:   -DOPENER_SIGN_THROWAWAY=ON signs with a throwaway identity made in the build tree
# Without either the program stays unsigned. Defines opener_sign_program(target).

set(OPENER_SIGN_CERT "" CACHE FILEPATH
    "PEM file: the code-signing certificate, then its intermediate certificates")
set(OPENER_SIGN_KEY "" CACHE STRING
    "The signing key: a PEM private key file, or the PKCS#11 URI of a key on a token")
set(OPENER_SIGN_PKCS11_MODULE "" CACHE FILEPATH "PKCS#11 module of the token holding the key")
set(OPENER_SIGN_PASS_FILE "" CACHE FILEPATH "File holding the key's password or the token's PIN")
set(OPENER_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping authority (http or https)")
option(OPENER_SIGN_THROWAWAY "Sign with a throwaway identity made in the build tree (tests)" OFF)

get_filename_component(_repo_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)

# Secrets stay out of the repository's working tree (its ignored build/ folder excepted).
function(_opener_outside_repository variable)
  set(_path "${${variable}}")
  if(_path STREQUAL "" OR _path MATCHES "^pkcs11:")
    return()
  endif()
  get_filename_component(_real "${_path}" REALPATH)
  file(RELATIVE_PATH _relative "${_repo_root}" "${_real}")
  if(NOT _relative MATCHES "^\\.\\./" AND NOT _relative MATCHES "^build/")
    message(FATAL_ERROR "${variable} lies inside the repository (${_real}): keep signing keys and "
                        "passwords outside it, so they can never be committed")
  endif()
endfunction()

set(OPENER_SIGNING OFF)
if(OPENER_SIGN_THROWAWAY)
  if(NOT OPENER_SIGN_CERT STREQUAL "" OR NOT OPENER_SIGN_KEY STREQUAL "")
    message(FATAL_ERROR "OPENER_SIGN_THROWAWAY and OPENER_SIGN_CERT/OPENER_SIGN_KEY exclude each other")
  endif()
  set(OPENER_SIGNING ON)
  set(OPENER_THROWAWAY_SIGNER_DIR "${CMAKE_BINARY_DIR}/signing")
  set(_certs "${OPENER_THROWAWAY_SIGNER_DIR}/chain.pem")
  set(_key "${OPENER_THROWAWAY_SIGNER_DIR}/leaf.key")
  set(_options --tsa-certs "${OPENER_THROWAWAY_SIGNER_DIR}/tsa-chain.pem"
               --tsa-key "${OPENER_THROWAWAY_SIGNER_DIR}/tsa.key")
  add_custom_command(
    OUTPUT ${_certs} ${_key} "${OPENER_THROWAWAY_SIGNER_DIR}/tsa-chain.pem"
           "${OPENER_THROWAWAY_SIGNER_DIR}/tsa.key" "${OPENER_THROWAWAY_SIGNER_DIR}/ca.crt"
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/make-throwaway-signer.sh" "${OPENER_THROWAWAY_SIGNER_DIR}"
            "${OPENER_SIGNER_NAME}"
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/make-throwaway-signer.sh"
    COMMENT "Making a throwaway code-signing identity for ${OPENER_SIGNER_NAME}")
  add_custom_target(opener_throwaway_signer DEPENDS ${_certs} ${_key})
elseif(NOT OPENER_SIGN_CERT STREQUAL "" OR NOT OPENER_SIGN_KEY STREQUAL "")
  if(OPENER_SIGN_CERT STREQUAL "" OR OPENER_SIGN_KEY STREQUAL "")
    message(FATAL_ERROR "Signing needs both OPENER_SIGN_CERT and OPENER_SIGN_KEY")
  endif()
  if(NOT EXISTS "${OPENER_SIGN_CERT}")
    message(FATAL_ERROR "OPENER_SIGN_CERT: no such file: ${OPENER_SIGN_CERT}")
  endif()
  if(NOT OPENER_SIGN_KEY MATCHES "^pkcs11:" AND NOT EXISTS "${OPENER_SIGN_KEY}")
    message(FATAL_ERROR "OPENER_SIGN_KEY: no such file: ${OPENER_SIGN_KEY}")
  endif()
  _opener_outside_repository(OPENER_SIGN_KEY)
  _opener_outside_repository(OPENER_SIGN_PASS_FILE)
  set(OPENER_SIGNING ON)
  set(_certs "${OPENER_SIGN_CERT}")
  set(_key "${OPENER_SIGN_KEY}")
  set(_options)
  if(NOT OPENER_SIGN_PKCS11_MODULE STREQUAL "")
    list(APPEND _options --pkcs11-module "${OPENER_SIGN_PKCS11_MODULE}")
  endif()
  if(NOT OPENER_SIGN_PASS_FILE STREQUAL "")
    list(APPEND _options --pass-file "${OPENER_SIGN_PASS_FILE}")
  endif()
  if(NOT OPENER_SIGN_TIMESTAMP_URL STREQUAL "")
    if(NOT OPENER_SIGN_TIMESTAMP_URL MATCHES "^[Hh][Tt][Tt][Pp][Ss]?://")
      message(FATAL_ERROR "OPENER_SIGN_TIMESTAMP_URL must be an http or https address")
    endif()
    list(APPEND _options --timestamp-url "${OPENER_SIGN_TIMESTAMP_URL}")
  endif()
endif()

if(OPENER_SIGNING)
  find_program(OPENER_OSSLSIGNCODE osslsigncode REQUIRED)
endif()

function(opener_sign_program target)
  if(NOT OPENER_SIGNING)
    return()
  endif()
  if(TARGET opener_throwaway_signer)
    add_dependencies(${target} opener_throwaway_signer)
  endif()
  # Signing runs when the program is linked: a new certificate links it again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${_certs}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sign-program.sh" "$<TARGET_FILE:${target}>"
            "${OPENER_FILE_DESCRIPTION}" "${_certs}" "${_key}" ${_options}
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()
