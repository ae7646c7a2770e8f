// Signatures of the meeting service's answers: the mechanism (a PEM public key, base64, an RSA
// PKCS #1 v1.5 signature over SHA-256, checked with CryptoAPI) and the policy of which of the
// three built-in keys speaks for which domain (the key classes). What is signed is the caller's.
#pragma once

#include <stdint.h>

struct ByteBuffer;

// Key classes, tested in this order, the first match winning: a domain equal to one of the
// class's domains, or ending with '.' and one of them (the service domain rule).
enum SignatureKeyClass : int {
  kKeyClassNone = 0,
  kKeyClassDevelopment = 1,  // the development domain and the development-government subdomain
  kKeyClassProduction = 2,   // the five production domains
  kKeyClassGovernment = 3,   // the government domain and the government development domain
};

// The class of a domain (case-sensitive); none for an empty or unknown domain.
int signature_key_class(const ByteBuffer* domain);

// The PEM public-key block of a class, or none.
const char* signature_key_pem(int key_class);

// 1 when `signature_base64` (standard base64) is a valid signature of the bytes of `text` by
// the key in `pem`.
int signature_verify(const char* pem, const ByteBuffer* text, const ByteBuffer* signature_base64);

// Steps of signature_verify, exposed for tests and fuzzing.
// The base64 body of a PEM block (between its header line, which starts the text or follows a
// line feed, and its footer line), CR and LF removed; none when the block is bad.
ByteBuffer* signature_pem_body(const char* pem);
// Standard base64 decoded; none on bad or empty input.
ByteBuffer* signature_base64_decode(const ByteBuffer* text);
