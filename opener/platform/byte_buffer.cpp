#include "platform/byte_buffer.h"

#include <windows.h>

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

uint32_t align4(uint32_t n) { return (n & 3u) ? (n & ~3u) + 4u : n; }

// Appends a number produced by format_number; reserves first so a failure changes nothing.
int append_digits(ByteBuffer* buffer, const char* prefix, uint32_t prefix_len, uint64_t value, uint32_t radix,
                  uint32_t scratch_size) {
  if (!buffer) return 0;
  char scratch[32];
  uint32_t size = scratch_size;
  const char* digits = format_number(value, scratch, &size, radix);
  if (!digits) return 0;
  if (!buffer_reserve(buffer, buffer->length + prefix_len + size)) return 0;
  mem_copy(buffer->data + buffer->length, prefix, prefix_len);
  mem_copy(buffer->data + buffer->length + prefix_len, digits, size);
  buffer->length += prefix_len + size;
  return 1;
}

// Offset of `bytes` inside the owned storage of `buffer`, or -1 when they lie elsewhere.
int64_t own_offset(const ByteBuffer* buffer, const void* bytes) {
  // A view has capacity 0 and owns nothing, so no bytes count as its own.
  if (buffer->capacity == 0 || !buffer->data) return -1;
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer->data);
  const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
  // The first test keeps the subtraction from wrapping when the bytes lie below the storage.
  if (at < start || at - start >= buffer->capacity) return -1;
  return static_cast<int64_t>(at - start);
}

}  // namespace

void* heap_alloc(size_t count) {
  if (count == 0 || count > kHeapAllocMax) return nullptr;
  return HeapAlloc(GetProcessHeap(), 0, count);
}

void* heap_alloc_zero(size_t count) {
  void* block = heap_alloc(count);
  // A failed allocation passes through here as null, which mem_zero ignores.
  mem_zero(block, count);
  return block;
}

int heap_free(void* block) {
  if (!block) return 0;
  return HeapFree(GetProcessHeap(), 0, block) ? 1 : 0;
}

void mem_zero(void* block, size_t count) {
  if (!block) return;
  // Writes through volatile cannot be dropped or merged by the compiler, even when the block is
  // not read again.
  volatile unsigned char* p = static_cast<unsigned char*>(block);
  while (count--) *p++ = 0;
}

void* mem_copy(void* destination, const void* source, size_t count) {
  if (!destination || !source) return nullptr;
  unsigned char* d = static_cast<unsigned char*>(destination);
  const unsigned char* s = static_cast<const unsigned char*>(source);
  // Moves whole words, then the 0 to 3 bytes left over: 11 bytes are two words and three single
  // bytes.
  for (; count >= 4; count -= 4, d += 4, s += 4) {
    uint32_t word;
    __builtin_memcpy(&word, s, 4);  // unaligned-safe word move
    __builtin_memcpy(d, &word, 4);
  }
  while (count--) *d++ = *s++;
  return destination;
}

uint32_t cstr_length(const char* text) {
  if (!text) return 0;
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

ByteBuffer* buffer_new(uint32_t capacity) {
  ByteBuffer* buffer = static_cast<ByteBuffer*>(heap_alloc_zero(sizeof(ByteBuffer)));
  // Leaves with null when the record could not be allocated, or with an empty record when no
  // capacity was asked for; the latter gets storage on its first append.
  if (!buffer || capacity == 0) return buffer;
  uint32_t size = align4(capacity);
  if (size < capacity) {  // wrapped around
    heap_free(buffer);
    return nullptr;
  }
  buffer->data = static_cast<char*>(heap_alloc_zero(size));
  if (!buffer->data) {
    heap_free(buffer);
    return nullptr;
  }
  buffer->capacity = size;
  return buffer;
}

ByteBuffer* buffer_new_from(const void* bytes, uint32_t count) {
  if (!bytes || count == 0) return buffer_new(0);
  // The extra byte leaves room for a closing zero, so buffer_cstr need not grow a fresh copy: 4
  // bytes ask for 5 and get 8.
  ByteBuffer* buffer = buffer_new(count + 1);
  if (!buffer) return nullptr;
  mem_copy(buffer->data, bytes, count);
  buffer->length = count;
  return buffer;
}

ByteBuffer* buffer_new_text(const char* text) { return buffer_new_from(text, cstr_length(text)); }

// A missing or empty source gives an empty buffer, so null means that memory ran out. Copying a
// view produces a buffer that owns its bytes.
ByteBuffer* buffer_copy(const ByteBuffer* buffer) {
  if (!buffer || buffer->length == 0) return buffer_new(0);
  return buffer_new_from(buffer->data, buffer->length);
}

// Fills a record supplied by the caller. The text must outlive it, and a record on the stack must
// not go to buffer_free, which would release the record itself.
ByteBuffer* buffer_view(const char* text, uint32_t count, ByteBuffer* record) {
  if (!record) return nullptr;
  record->capacity = 0;
  record->length = count;
  record->data = const_cast<char*>(text);
  return record;
}

void buffer_free(ByteBuffer* buffer) {
  if (!buffer) return;
  if (buffer->data && buffer->capacity > 0) heap_free(buffer->data);
  heap_free(buffer);
}

// Keeps the storage for reuse and wipes all of it; a view is left as it is.
void buffer_clear(ByteBuffer* buffer) {
  if (!buffer || buffer->capacity == 0) return;
  buffer->length = 0;
  mem_zero(buffer->data, buffer->capacity);
}

int buffer_reserve(ByteBuffer* buffer, uint32_t needed) {
  if (!buffer) return 0;
  if (buffer->length > buffer->capacity) return 1;  // a view: never grown
  if (buffer->capacity >= needed) return 1;
  // Grows by more than asked so that repeated small appends seldom reallocate: capacity 8 with 9
  // needed gives 12 + 16 = 28. The sum is 64-bit so it cannot wrap before the limit check.
  uint64_t grown = static_cast<uint64_t>(align4(needed)) + 2ull * buffer->capacity;
  if (needed > 0xFFFFFFFCu || grown > kHeapAllocMax) return 0;
  char* data = static_cast<char*>(heap_alloc_zero(static_cast<size_t>(grown)));
  if (!data) return 0;
  // Copies just the content; the rest is already zero from heap_alloc_zero. A failure above this
  // point leaves the buffer unchanged.
  mem_copy(data, buffer->data, buffer->length);
  if (buffer->data && buffer->capacity > 0) heap_free(buffer->data);
  buffer->data = data;
  buffer->capacity = static_cast<uint32_t>(grown);
  return 1;
}

char* buffer_cstr(ByteBuffer* buffer) {
  if (!buffer || buffer->length == 0) return nullptr;
  if (buffer->length > buffer->capacity) return nullptr;  // a view cannot be terminated
  // A completely full buffer has no byte left for the zero, so it grows first. The zero is not
  // counted in length, and the next append overwrites it.
  if (buffer->length == buffer->capacity && !buffer_reserve(buffer, buffer->capacity + 32)) return nullptr;
  buffer->data[buffer->length] = 0;
  return buffer->data;
}

int buffer_append(ByteBuffer* buffer, const ByteBuffer* source) {
  if (!buffer) return 0;
  if (!source || source->length == 0) return 1;
  return buffer_append_bytes(buffer, source->data, source->length);
}

int buffer_append_text(ByteBuffer* buffer, const char* text) {
  if (!buffer || !text) return 0;
  // The buffer's own text would grow under the loop and move away when the storage grows.
  if (own_offset(buffer, text) >= 0) return buffer_append_bytes(buffer, text, cstr_length(text));
  for (; *text; ++text) {
    // Grows as it goes, so a failure midway leaves the bytes already added in place, unlike
    // buffer_append_bytes, which adds all or nothing.
    if (!buffer_reserve(buffer, buffer->length + 1)) return 0;
    buffer->data[buffer->length++] = *text;
  }
  return 1;
}

int buffer_append_bytes(ByteBuffer* buffer, const void* bytes, uint32_t count) {
  if (!buffer || !bytes) return 0;
  if (count == 0) return 1;
  // An unsigned sum smaller than one of its parts has wrapped past 32 bits.
  if (buffer->length + count < count) return 0;
  // Bytes of the buffer itself (buffer_append(b, b)) move with its storage when it grows.
  const int64_t own = own_offset(buffer, bytes);
  if (!buffer_reserve(buffer, buffer->length + count)) return 0;
  if (own >= 0) bytes = buffer->data + own;
  mem_copy(buffer->data + buffer->length, bytes, count);
  buffer->length += count;
  return 1;
}

int buffer_append_uint(ByteBuffer* buffer, uint32_t value) { return append_digits(buffer, "", 0, value, 10, 32); }

int buffer_append_int(ByteBuffer* buffer, int32_t value) {
  if (value >= 0) return append_digits(buffer, "", 0, static_cast<uint32_t>(value), 10, 32);
  // Unsigned negation also handles the smallest value: -2147483648 becomes 2147483648 without
  // signed overflow.
  uint32_t magnitude = 0u - static_cast<uint32_t>(value);
  return append_digits(buffer, "-", 1, magnitude, 10, 32);
}

int buffer_append_pointer(ByteBuffer* buffer, uintptr_t value) {
  if (value == 0) return 0;
  return append_digits(buffer, "0x", 2, value, 16, 16);
}

char* format_number(uint64_t value, char* scratch, uint32_t* size, uint32_t radix) {
  if (!scratch || !size || *size == 0 || radix < 2 || radix > 36) return nullptr;
  char* end = scratch + *size;
  char* p = end;
  // The body runs at least once, so 0 yields "0". 255 in radix 16 writes F, then F before it, and
  // reports size 2. If scratch is too small, just the lowest digits are kept. No closing zero is
  // written.
  do {
    *--p = kDigits[value % radix];
    value /= radix;
  } while (value != 0 && p > scratch);
  *size = static_cast<uint32_t>(end - p);
  return p;
}

// Forward search returns the match's index. Backward search ignores start and returns the index
// plus one: '/' in "a/b/c" gives 4. With whole_capacity the unused bytes after the content are
// searched too.
int buffer_find_char(const ByteBuffer* buffer, char byte, uint32_t start, int forward, int whole_capacity) {
  if (!buffer || !buffer->data) return -1;
  uint32_t end = whole_capacity ? buffer->capacity : buffer->length;
  if (end == 0) return -1;
  if (forward) {
    for (uint32_t i = start; i < end; ++i)
      if (buffer->data[i] == byte) return static_cast<int>(i);
    return -1;
  }
  for (uint32_t i = end; i > 0; --i)
    if (buffer->data[i - 1] == byte) return static_cast<int>(i);
  return -1;
}

uint32_t buffer_replace_char(ByteBuffer* buffer, char find, char replacement, uint32_t max_count, int forward) {
  if (!buffer || !buffer->data) return 0;
  uint32_t replaced = 0;
  for (uint32_t k = 0; k < buffer->length; ++k) {
    uint32_t i = forward ? k : buffer->length - 1 - k;
    if (buffer->data[i] != find) continue;
    buffer->data[i] = replacement;
    // The count is at least 1 when compared, so a max_count of 0 sets no limit.
    if (++replaced == max_count) break;
  }
  return replaced;
}

uint32_t buffer_content_length(const ByteBuffer* buffer) {
  if (!buffer || !buffer->data) return 0;
  uint32_t n = buffer->length;
  while (n > 0 && buffer->data[n - 1] == 0) --n;
  return n;
}

// Compares up to count bytes as signed values, so bytes from 0x80 up sort before ASCII. A longer
// buffer with the same beginning gives 0: "abcd" against 3 bytes of "abc". A buffer that ends
// early gives -1.
int buffer_compare(const ByteBuffer* buffer, const void* bytes, uint32_t count) {
  if (!buffer) return bytes ? -1 : 0;
  if (!bytes) return 1;
  const signed char* other = static_cast<const signed char*>(bytes);
  for (uint32_t i = 0; i < count; ++i) {
    if (i == buffer->length) return -1;
    signed char mine = static_cast<signed char>(buffer->data[i]);
    if (mine != other[i]) return mine < other[i] ? -1 : 1;  // the sign of mine - other
    if (other[i] == 0) return 1;
  }
  return 0;
}

int buffer_equals(const ByteBuffer* a, const ByteBuffer* b) {
  // Two missing buffers do not count as equal.
  if (a == b) return a ? 1 : 0;
  if (!a || !b) return 0;
  if (a->length != b->length) return 0;
  if (a->length == 0) return 1;  // two empty buffers hold the same (no) bytes
  // Byte for byte: buffer_compare stops at a zero byte in the bytes it is given, so two equal
  // buffers holding a zero byte would compare as different.
  for (uint32_t i = 0; i < a->length; ++i) {
    if (a->data[i] != b->data[i]) return 0;
  }
  return 1;
}

namespace {

// Two-Way string matching (Crochemore and Perrin): time linear in the haystack and the needle,
// no memory beyond a few counters. A search that restarts at every offset costs the product of
// both lengths, and both can come from outside.

// The maximal suffix of the needle under the byte order (`reversed`: the reverse order), as
// the index where it starts; *period gets that suffix's period.
uint32_t maximal_suffix(const unsigned char* needle, uint32_t n, bool reversed, uint32_t* period) {
  int64_t suffix = -1;
  int64_t j = 0;
  int64_t k = 1;
  int64_t p = 1;
  while (j + k < n) {
    const unsigned char a = needle[j + k];
    const unsigned char b = needle[suffix + k];
    if (reversed ? a > b : a < b) {
      j += k;
      k = 1;
      p = j - suffix;
    } else if (a == b) {
      if (k != p) {
        ++k;
      } else {
        j += p;
        k = 1;
      }
    } else {
      suffix = j++;
      k = p = 1;
    }
  }
  *period = static_cast<uint32_t>(p);
  return static_cast<uint32_t>(suffix + 1);
}

bool bytes_equal(const unsigned char* a, const unsigned char* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

int two_way_find(const unsigned char* hay, uint32_t hay_length, const unsigned char* needle, uint32_t n) {
  // The critical factorisation: the later of the two maximal suffixes.
  uint32_t period = 0;
  uint32_t period_reversed = 0;
  const uint32_t forward = maximal_suffix(needle, n, false, &period);
  const uint32_t backward = maximal_suffix(needle, n, true, &period_reversed);
  uint32_t split = forward;
  if (backward > forward) {
    split = backward;
    period = period_reversed;
  }
  const uint32_t last = hay_length - n;
  if (period <= n - split && bytes_equal(needle, needle + period, split)) {
    // A periodic needle: what matched of its right part is remembered across a shift.
    uint32_t memory = 0;
    for (uint32_t j = 0; j <= last;) {
      uint32_t i = split > memory ? split : memory;
      while (i < n && needle[i] == hay[j + i]) ++i;
      if (i < n) {
        j += i - split + 1;
        memory = 0;
        continue;
      }
      int64_t left = static_cast<int64_t>(split) - 1;
      while (left >= static_cast<int64_t>(memory) && needle[left] == hay[j + left]) --left;
      if (left < static_cast<int64_t>(memory)) return static_cast<int>(j);
      j += period;
      memory = n - period;
    }
    return -1;
  }
  const uint32_t shift = (split > n - split ? split : n - split) + 1;
  for (uint32_t j = 0; j <= last;) {
    uint32_t i = split;
    while (i < n && needle[i] == hay[j + i]) ++i;
    if (i < n) {
      j += i - split + 1;
      continue;
    }
    int64_t left = static_cast<int64_t>(split) - 1;
    while (left >= 0 && needle[left] == hay[j + left]) --left;
    if (left < 0) return static_cast<int>(j);
    j += shift;
  }
  return -1;
}

}  // namespace

int buffer_find(const ByteBuffer* haystack, const ByteBuffer* needle) {
  if (!haystack || !needle) return -1;
  if (needle->length > haystack->length) return -1;
  if (needle->length == 0) return 0;
  return two_way_find(reinterpret_cast<const unsigned char*>(haystack->data), haystack->length,
                      reinterpret_cast<const unsigned char*>(needle->data), needle->length);
}

ByteBuffer* load_string_text(uint32_t string_id, uint32_t max_chars) {
  // Storage is never smaller than max_chars, the limit passed to LoadStringA. A string that cannot
  // be loaded leaves an empty buffer, not null.
  ByteBuffer* buffer = buffer_new(max_chars > 256 ? max_chars : 256);
  if (!buffer) return nullptr;
  HMODULE module = GetModuleHandleA(nullptr);
  if (!module || max_chars == 0) return buffer;
  int n = LoadStringA(module, string_id, buffer->data, static_cast<int>(max_chars));
  if (n > 0) buffer->length = static_cast<uint32_t>(n);
  return buffer;
}

int buffer_has_text(const ByteBuffer* buffer) { return buffer != nullptr && buffer->length > 0; }

// The old buffer is freed first, so value must not be the one already in the slot.
void buffer_replace(ByteBuffer** slot, ByteBuffer* value) {
  buffer_free(*slot);
  *slot = value;
}
