// The signed answer of the launch exchange: parsing, key lookup, the signature key classes,
// base64, the PEM body, the installer addresses for each processor and the web-client link;
// and the request's form body.
// The input is the answer body. The RSA check itself is stood in (see ../README.md): the
// signature "stand-in signature: accepted" in base64 passes, any other fails.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/byte_buffer.h"
#include "platform/signature.h"
#include "platform/trust_checks.h"
#include "steps/client_launch.h"
#include "steps/meeting_params.h"

namespace {

// Puts one input through the handling of a signed launch answer and checks properties of the
// results, not exact values. The same bytes serve as a whole answer, as the source of a header
// lookup, as PEM and base64 text, and as five form fields. Installer choice and domain class are
// also run on the looked-up header directly, so they are exercised even when the answer as a whole
// is refused. A broken property aborts the process, which libFuzzer reports as a crash.
constexpr size_t kInputMax = 16384;

void check(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "answer: %s\n", what);
  abort();
}

// Copies by length, so zero bytes inside are kept; a null buffer or one without storage reads as
// empty text.
std::string text_of(const ByteBuffer* b) { return b && b->data ? std::string(b->data, b->length) : std::string(); }

bool allowed(const ByteBuffer* url) { return url && url->length > 0 && is_allowed_service_url(url); }

bool web_address(const ByteBuffer* link) {
  const std::string text = text_of(link);
  std::string scheme = text.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return (scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0) && allowed(link) &&
         text.find_first_of(" \"\t\r\n") == std::string::npos;
}

void check_accepted(const MeetingParamAnswer& out) {
  check(allowed(out.urls.program) && allowed(out.urls.package) && allowed(out.urls.runtime),
        "an accepted answer holds an address outside the allow-list");
  // No link at all is a valid result; a link that is returned belongs to this function and is
  // freed below.
  ByteBuffer* link = client_web_link(out.web_link);
  check(link == nullptr || web_address(link), "a web-client link kept that may not be opened");
  buffer_free(link);
  check(out.payload == nullptr || out.payload->length > 0, "empty payload handed on");
  const std::string host = text_of(out.host_params);
  check(out.host_params == nullptr || host.rfind("h.domain=", 0) == 0 || host.rfind("h.path=", 0) == 0,
        "host parameters of another shape");
}

void check_installer_choice(const ByteBuffer* header) {
  // Both flags are run in all four combinations, and the addresses are freed after a refusal too.
  for (int arm64 = 0; arm64 < 2; ++arm64) {
    for (int x64 = 0; x64 < 2; ++x64) {
      InstallerUrls out = {};
      if (installer_select_urls(header, arm64, x64, &out))
        check(allowed(out.program) && allowed(out.package) && allowed(out.runtime),
              "installer addresses outside the allow-list accepted");
      installer_urls_free(&out);
    }
  }
}

void check_domain_class(const ByteBuffer* header) {
  ByteBuffer* domain = meeting_lookup_value(header, "domain=", 1);
  const int domain_class = signature_key_class(domain);
  check(domain_class >= 0 && domain_class <= 3, "domain class out of range");
  // A header without "domain=" gives a null domain, which must fall in class 0.
  check(domain != nullptr || domain_class == 0, "a class for no domain");
  buffer_free(domain);
}

void check_pem_and_base64(const std::string& input) {
  ByteBuffer* body = signature_pem_body(input.c_str());
  const std::string text = text_of(body);
  check(text.find_first_of("\r\n") == std::string::npos, "line break left in a PEM body");
  ByteBuffer view;
  buffer_view(input.data(), static_cast<uint32_t>(input.size()), &view);
  ByteBuffer* raw = signature_base64_decode(&view);
  // Four base64 characters carry three bytes, and the 3 added covers rounding: 10 characters allow
  // 7 + 3 = 10 bytes.
  check(raw == nullptr || raw->length <= input.size() * 3 / 4 + 3, "base64 output too long");
  buffer_free(raw);
  buffer_free(body);
}

// Every value is form-encoded: the body holds one '&' between fields and no more.
void check_form_body(const std::string& input) {
  // The last piece takes the remainder: 13 bytes are cut into 2, 2, 2, 2 and 5. Below 5 bytes the
  // first four pieces are empty and the fifth holds the whole input.
  const size_t cut = input.size() / 5;
  ByteBuffer* parts[5];
  for (int i = 0; i < 5; ++i) {
    const std::string piece = input.substr(i * cut, i == 4 ? std::string::npos : cut);
    parts[i] = buffer_new_from(piece.data(), static_cast<uint32_t>(piece.size()));
  }
  LaunchRequestMessage msg = {};
  msg.client_kind = parts[0];
  msg.meeting_text = parts[1];
  msg.user_text = parts[2];
  msg.key_text = parts[3];
  msg.device_id = parts[4];
  int present = 0;
  for (ByteBuffer* b : parts) present += b && b->length > 0;
  ByteBuffer* body = build_launch_form_body(&msg);
  check(body != nullptr, "no form body");
  const std::string text = text_of(body);
  size_t ampersands = 0;
  for (char c : text) ampersands += c == '&';
  // Only non-empty values count as fields: three present need two '&', and none present needs
  // zero, not -1.
  check(ampersands == static_cast<size_t>(present > 0 ? present - 1 : 0), "a value added a field");
  buffer_free(body);
  for (ByteBuffer* b : parts) buffer_free(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kInputMax) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  ByteBuffer* body = buffer_new_from(input.data(), static_cast<uint32_t>(input.size()));
  check(body != nullptr, "no body");

  MeetingParamAnswer out = {};
  if (parse_meeting_param_response(body, &out)) {
    check_accepted(out);
  } else {
    check(out.payload == nullptr && out.host_params == nullptr && out.web_link == nullptr &&
              out.urls.program == nullptr && out.urls.package == nullptr && out.urls.runtime == nullptr,
          "a refused answer left outputs behind");
  }
  // Runs after a refusal as well, on the zeroed or refilled answer.
  meeting_param_answer_free(&out);

  ByteBuffer* header = meeting_lookup_value(body, "header=", 1);
  check_installer_choice(header);
  check_domain_class(header);
  buffer_free(header);
  buffer_free(body);

  check_pem_and_base64(input);
  check_form_body(input);
  return 0;
}
