// The byte-buffer and text routines as a small program of operations on four buffers, each
// checked against a std::string that holds what the buffer must hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_buffer.h"

namespace {

// Reads the input as a program of up to 64 steps over four buffers and applies each step both to a
// real ByteBuffer and to a std::string beside it. Return values are compared within the step, then
// the slots it named are compared in length, capacity and bytes. The two slot numbers are drawn
// independently, so a step can name one buffer twice, which is how copying or appending a buffer
// to itself is reached. Slots keep their state between steps, so earlier growth, clearing and
// replacing shape what later steps meet.
constexpr int kSlots = 4;
constexpr uint32_t kGrowthMax = 1u << 20;  // keeps one input's buffers small

// The slot owns its buffer, which is non-null once the entry point has set it up. The model holds
// the exact expected bytes, zeros included.
struct Slot {
  ByteBuffer* buffer = nullptr;
  std::string model;
};

[[noreturn]] void fail(const char* what, int slot) {
  fprintf(stderr, "byte buffer differs from its model: %s (slot %d)\n", what, slot);
  abort();
}

void check(bool condition, const char* what, int slot = -1) {
  if (!condition) fail(what, slot);
}

void check_slot(const Slot& s, int index) {
  const ByteBuffer* b = s.buffer;
  check(b != nullptr, "missing buffer", index);
  check(b->length == s.model.size(), "length", index);
  check(b->length <= b->capacity, "length beyond capacity", index);
  check(b->capacity % 4 == 0, "capacity not a multiple of four", index);
  check(b->capacity == 0 || b->data != nullptr, "capacity without storage", index);
  // An empty buffer may have no storage, so its data pointer is not handed to memcmp.
  if (b->length > 0) check(memcmp(b->data, s.model.data(), b->length) == 0, "bytes", index);
}

std::string hex_upper(uint64_t value) {
  // The longest result is "0x", 16 digits and the terminator, 19 bytes in all.
  char text[32];
  snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// Bytes compare as signed, so 0x80 (-128) sorts below 0x01. With "ab" against "abc", count 2 gives
// 0, while count 3 runs off the end of the first text and gives -1. A zero byte equal in both ends
// the comparison with 1. The caller must keep count within the length of other.
int model_compare(const std::string& mine, const std::string& other, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (i == mine.size()) return -1;
    const signed char a = static_cast<signed char>(mine[i]);
    const signed char b = static_cast<signed char>(other[i]);
    if (a != b) return a < b ? -1 : 1;
    if (b == 0) return 1;
  }
  return 0;
}

// The two directions answer differently: forward gives a zero-based index, backward gives index
// plus one and ignores start. For 'a' in "abca", forward from 1 gives 3 and backward gives 4. A
// start at or past the end finds nothing.
int model_find_char(const std::string& text, char byte, uint32_t start, bool forward) {
  if (text.empty()) return -1;
  if (forward) {
    const size_t at = start < text.size() ? text.find(byte, start) : std::string::npos;
    return at == std::string::npos ? -1 : static_cast<int>(at);
  }
  const size_t at = text.rfind(byte);
  return at == std::string::npos ? -1 : static_cast<int>(at + 1);
}

uint32_t model_replace_char(std::string* text, char find, char replacement, uint32_t max_count, bool forward) {
  uint32_t replaced = 0;
  for (size_t k = 0; k < text->size(); ++k) {
    const size_t i = forward ? k : text->size() - 1 - k;
    if ((*text)[i] != find) continue;
    (*text)[i] = replacement;
    // The count is already at least 1 here, so a max_count of 0 never matches and means no limit.
    if (++replaced == max_count) break;
  }
  return replaced;
}

// Without a zero byte, find returns npos and substr keeps the whole text.
std::string up_to_zero(const std::string& text) { return text.substr(0, text.find('\0')); }

// First occurrence by Knuth-Morris-Pratt: linear like the routine under test (which uses
// another algorithm), where std::string::find costs the product of both lengths.
int model_find(const std::string& hay, const std::string& needle) {
  if (needle.empty()) return 0;
  std::vector<size_t> border(needle.size(), 0);
  for (size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = border[k - 1];
    if (needle[i] == needle[k]) ++k;
    border[i] = k;
  }
  for (size_t i = 0, k = 0; i < hay.size(); ++i) {
    while (k > 0 && hay[i] != needle[k]) k = border[k - 1];
    if (hay[i] == needle[k]) ++k;
    if (k == needle.size()) return static_cast<int>(i + 1 - k);
  }
  return -1;
}

void run_operation(FuzzedDataProvider& in, Slot* slots) {
  const int op = in.ConsumeIntegralInRange<int>(0, 19);
  const int i = in.ConsumeIntegralInRange<int>(0, kSlots - 1);
  const int j = in.ConsumeIntegralInRange<int>(0, kSlots - 1);
  Slot& a = slots[i];
  Slot& b = slots[j];
  if (a.model.size() > kGrowthMax) return;
  switch (op) {
    case 0: {  // a new buffer of some capacity
      const uint32_t capacity = in.ConsumeIntegralInRange<uint32_t>(0, 300);
      ByteBuffer* fresh = buffer_new(capacity);
      check(fresh != nullptr && fresh->capacity >= capacity && fresh->length == 0, "buffer_new", i);
      check(capacity > 0 || fresh->data == nullptr, "buffer_new(0) has storage", i);
      buffer_free(a.buffer);
      a.buffer = fresh;
      a.model.clear();
      break;
    }
    case 1: {  // a new buffer from bytes
      const std::string bytes = in.ConsumeRandomLengthString(64);
      buffer_free(a.buffer);
      a.buffer = buffer_new_from(bytes.data(), static_cast<uint32_t>(bytes.size()));
      a.model = bytes;
      break;
    }
    case 2: {  // a copy of another buffer
      ByteBuffer* copy = buffer_copy(b.buffer);
      const std::string model = b.model;
      buffer_free(a.buffer);
      a.buffer = copy;
      a.model = model;
      break;
    }
    case 3:  // append a buffer, itself included
      check(buffer_append(a.buffer, b.buffer) == 1, "buffer_append", i);
      a.model += (i == j ? a.model : b.model);
      break;
    case 4: {  // append a text
      const std::string text = up_to_zero(in.ConsumeRandomLengthString(64));
      check(buffer_append_text(a.buffer, text.c_str()) == 1, "buffer_append_text", i);
      a.model += text;
      break;
    }
    case 5: {  // append the buffer's own text
      const char* own = buffer_cstr(a.buffer);
      check((own == nullptr) == a.model.empty(), "buffer_cstr of own text", i);
      if (own == nullptr) break;
      check(buffer_append_text(a.buffer, own) == 1, "buffer_append_text of own text", i);
      a.model += up_to_zero(a.model);
      break;
    }
    case 6: {  // append bytes
      const std::string bytes = in.ConsumeRandomLengthString(64);
      check(buffer_append_bytes(a.buffer, bytes.data(), static_cast<uint32_t>(bytes.size())) == 1,
            "buffer_append_bytes", i);
      a.model += bytes;
      break;
    }
    case 7: {  // append a slice of the buffer's own bytes
      if (a.model.empty()) break;
      const uint32_t from = in.ConsumeIntegralInRange<uint32_t>(0, static_cast<uint32_t>(a.model.size()) - 1);
      const uint32_t count = in.ConsumeIntegralInRange<uint32_t>(0, static_cast<uint32_t>(a.model.size()) - from);
      check(buffer_append_bytes(a.buffer, a.buffer->data + from, count) == 1, "buffer_append_bytes of own bytes", i);
      a.model += a.model.substr(from, count);
      break;
    }
    case 8: {  // numbers
      const uint32_t value = in.ConsumeIntegral<uint32_t>();
      check(buffer_append_uint(a.buffer, value) == 1, "buffer_append_uint", i);
      a.model += std::to_string(value);
      const int32_t signed_value = in.ConsumeIntegral<int32_t>();
      check(buffer_append_int(a.buffer, signed_value) == 1, "buffer_append_int", i);
      a.model += std::to_string(signed_value);
      break;
    }
    case 9: {  // pointers: "0x" and upper-case hex; 0 fails and appends nothing
      const uintptr_t value = in.ConsumeIntegral<uintptr_t>();
      check(buffer_append_pointer(a.buffer, value) == (value != 0 ? 1 : 0), "buffer_append_pointer", i);
      if (value != 0) a.model += hex_upper(value);
      break;
    }
    case 10: {  // terminated text
      const char* text = buffer_cstr(a.buffer);
      check((text == nullptr) == a.model.empty(), "buffer_cstr", i);
      if (text) check(memcmp(text, a.model.c_str(), a.model.size() + 1) == 0, "buffer_cstr bytes", i);
      break;
    }
    case 11:  // clear keeps the storage
      buffer_clear(a.buffer);
      if (a.buffer->capacity > 0) a.model.clear();
      break;
    case 12: {  // reserve never changes the content
      const uint32_t needed = in.ConsumeIntegralInRange<uint32_t>(0, 5000);
      check(buffer_reserve(a.buffer, needed) == 1 && a.buffer->capacity >= needed, "buffer_reserve", i);
      break;
    }
    case 13: {  // find a byte
      const char byte = in.ConsumeIntegral<char>();
      const uint32_t start = in.ConsumeIntegralInRange<uint32_t>(0, 80);
      const bool forward = in.ConsumeBool();
      check(buffer_find_char(a.buffer, byte, start, forward, 0) == model_find_char(a.model, byte, start, forward),
            "buffer_find_char", i);
      break;
    }
    case 14: {  // replace a byte
      const char find = in.ConsumeIntegral<char>();
      const char replacement = in.ConsumeIntegral<char>();
      const uint32_t max_count = in.ConsumeIntegralInRange<uint32_t>(0, 8);
      const bool forward = in.ConsumeBool();
      check(buffer_replace_char(a.buffer, find, replacement, max_count, forward) ==
                model_replace_char(&a.model, find, replacement, max_count, forward),
            "buffer_replace_char", i);
      break;
    }
    case 15: {  // length without trailing zeros
      size_t n = a.model.size();
      while (n > 0 && a.model[n - 1] == 0) --n;
      check(buffer_content_length(a.buffer) == (a.buffer->data ? n : 0), "buffer_content_length", i);
      break;
    }
    case 16: {  // compare with bytes (never read beyond them)
      const std::string other = in.ConsumeRandomLengthString(64);
      const uint32_t count = in.ConsumeIntegralInRange<uint32_t>(0, static_cast<uint32_t>(other.size()));
      check(buffer_compare(a.buffer, other.data(), count) == model_compare(a.model, other, count), "buffer_compare", i);
      break;
    }
    case 17:  // equality of two buffers
      check(buffer_equals(a.buffer, b.buffer) == (a.model == b.model ? 1 : 0), "buffer_equals", i);
      break;
    case 18: {  // find a buffer in another
      check(buffer_find(b.buffer, a.buffer) == model_find(b.model, a.model), "buffer_find", i);
      break;
    }
    default: {  // append a view of bytes owned elsewhere
      const std::string bytes = in.ConsumeRandomLengthString(64);
      ByteBuffer view;
      buffer_view(bytes.data(), static_cast<uint32_t>(bytes.size()), &view);
      check(buffer_append(a.buffer, &view) == 1, "buffer_append of a view", i);
      a.model += bytes;
      break;
    }
  }
  check_slot(a, i);
  check_slot(b, j);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Slot slots[kSlots];
  // Starting with zero capacity makes the first append to a slot allocate its storage.
  for (Slot& s : slots) s.buffer = buffer_new(0);
  // A step begun on the last bytes still completes, as the provider then returns range minimums
  // and empty strings.
  for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) run_operation(in, slots);
  for (Slot& s : slots) buffer_free(s.buffer);
  return 0;
}
