// Internal steps of the launch-exchange unit, reached through answer_units.cpp.
#pragma once

struct ByteBuffer;

// Base64 body of a PEM public-key block (CR and LF removed), or none.
ByteBuffer* fuzz_pem_body(const char* pem);
// Standard base64 decoded, or none.
ByteBuffer* fuzz_base64_decode(const ByteBuffer* text);
