// The launch-exchange unit, compiled here so that the answer target also reaches its
// internal PEM and base64 steps (the unit's path comes from CMakeLists.txt).
#include OPENER_FUZZ_ANSWER_SOURCE

#include "answer_units.h"

ByteBuffer* fuzz_pem_body(const char* pem) { return pem_body(pem); }
ByteBuffer* fuzz_base64_decode(const ByteBuffer* text) { return base64_decode(text); }
