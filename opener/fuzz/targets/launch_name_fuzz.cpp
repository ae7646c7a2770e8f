// Launch parameters from the program's file name: cutting into pieces, the keys, percent
// decoding, host unscrambling and the service allow-list; and the masking of the name in
// log lines. The input is the file name (the folder and ".exe" are added around it unless
// the input already holds a backslash).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "opener_settings.h"
#include "platform/byte_buffer.h"
#include "platform/log_masking.h"
#include "platform/trust_checks.h"
#include "steps/launch_params.h"

namespace {

constexpr size_t kInputMax = 4096;

void check(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "launch parameters: %s\n", what);
  abort();
}

std::string text_of(const ByteBuffer* b) { return b && b->data ? std::string(b->data, b->length) : std::string(); }

// A text of the record is either absent or a non-empty heap buffer.
void check_text(const ByteBuffer* b, const char* what) {
  if (b == nullptr) return;
  check(b->length > 0 && b->length <= b->capacity, what);
}

void check_record(const MeetingParamInfo* info) {
  check(info->client_kind == 'm' || info->client_kind == 's', "client kind other than m or s");
  check(info->base_address != nullptr, "no base address");
  const std::string base = text_of(info->base_address);
  check(!base.empty() && base.back() == '/', "base address does not end with '/'");
  check(is_allowed_service_url(info->base_address), "base address outside the allow-list");
  check_text(info->key_text, "key text");
  check(info->key_text == nullptr || info->key_text->length <= 16, "key text longer than 16 bytes");
  check_text(info->meeting_text, "meeting text");
  check_text(info->user_text, "user text");
  for (const ByteBuffer* b : {info->key_text, info->meeting_text, info->user_text})
    check(text_of(b).find('+') == std::string::npos, "'+' left in a decoded value");
}

// percent_decode never writes more than it reads, and stops at the first zero byte.
void check_percent_decode(const std::string& input) {
  ByteBuffer view;
  buffer_view(input.data(), static_cast<uint32_t>(input.size()), &view);
  ByteBuffer* decoded = percent_decode(&view);
  check(decoded != nullptr, "percent_decode failed");
  check(decoded->length <= input.find('\0'), "percent_decode longer than its input");
  buffer_free(decoded);
}

// unscramble_host keeps the length and maps each alphabet byte to the allowed character.
void check_unscramble(const std::string& input) {
  ByteBuffer* host = buffer_new_from(input.data(), static_cast<uint32_t>(input.size()));
  if (host == nullptr) return;
  unscramble_host(host);
  check(host->length == input.size(), "unscramble_host changed the length");
  for (size_t i = 0; i < input.size(); ++i) {
    const char* at = input[i] != 0 ? strchr(kOpenerHostAlphabet, input[i]) : nullptr;
    const char expected = at ? kOpenerHostCharset[at - kOpenerHostAlphabet] : input[i];
    check(host->data[i] == expected, "unscramble_host mapped a byte wrongly");
  }
  buffer_free(host);
}

// The key value never reaches a log line.
void check_masking(const std::string& path, const MeetingParamInfo* info) {
  const std::string text = path.substr(0, path.find('\0'));
  ByteBuffer* line = buffer_new(1024);
  check(line != nullptr && startup_append_masked(line, text.c_str()) == 1, "masking failed");
  const std::string masked = text_of(line);
  buffer_free(line);
  const std::string key = text_of(info->key_text);
  // Only keys that show in the name unchanged (no percent escapes) can be looked for. A
  // blank, quote or backslash ends the masked piece (the name " (1).exe" of a second
  // download shows), and '<' could match the mask's own text.
  const bool plain = key.find_first_of(" \"\\<") == std::string::npos;
  if (plain && key.size() >= 4 && text.find("_k" + key) != std::string::npos) {
    check(masked.find("_k" + key) == std::string::npos, "the key shows in the masked line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kInputMax) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string path =
      input.find('\\') != std::string::npos ? input : "C:\\Users\\me\\Downloads\\" + input + ".exe";

  auto* info = static_cast<MeetingParamInfo*>(heap_alloc_zero(sizeof(MeetingParamInfo)));
  check(info != nullptr, "no record");
  const bool parsed = mpi_parse_path(info, path.data(), static_cast<uint32_t>(path.size()));
  // With a backslash in the path the defaults always apply.
  check(parsed, "a path with a backslash was refused");
  check_record(info);
  check_masking(path, info);
  mpi_record_free(info);

  check_percent_decode(input);
  check_unscramble(input);
  ByteBuffer view;
  buffer_view(input.data(), static_cast<uint32_t>(input.size()), &view);
  (void)is_allowed_service_url(&view);
  return 0;
}
