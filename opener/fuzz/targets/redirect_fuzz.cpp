// The Location of a redirect answer, as the HTTP engine checks it before it follows it.
// The input: one byte (bit 0: the request was made over https), then the Location's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/byte_buffer.h"
#include "platform/http_request.h"
#include "platform/trust_checks.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "redirect: %s\n", what);
  abort();
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const bool secure = (data[0] & 1) != 0;
  const char* location = reinterpret_cast<const char*>(data + 1);
  const uint32_t length = static_cast<uint32_t>(size - 1);
  ByteBuffer* host = buffer_new_text("127.0.0.1");
  ByteBuffer* target = http_checked_redirect(location, length, secure, host, 8443);
  if (target) {
    const std::string text(target->data, target->length);
    const std::string scheme = lower(text.substr(0, 8));
    check(scheme.rfind("https://", 0) == 0 || (!secure && scheme.rfind("http://", 0) == 0),
          "followed to another scheme, or from https to http");
    check(is_allowed_service_url(target), "followed to a host outside the allow-list");
    check(text.size() <= length + 300, "the address grew beyond the Location and the server's prefix");
    const bool path = length > 0 && location[0] == '/' && (length == 1 || location[1] != '/');
    if (!path) check(text == std::string(location, length), "an absolute Location was changed");
  }
  buffer_free(target);
  buffer_free(host);
  return 0;
}
