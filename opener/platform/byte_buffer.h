// Growable byte buffers, heap routines and text routines: the opener's only string type.
// Nothing here raises or logs; failures are answered with 0, none (nullptr) or -1.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A buffer record. capacity 0 means either an empty buffer (data none) or a read-only view
// of bytes owned elsewhere (length n, data pointing at them). Owned storage is zero-filled.
struct ByteBuffer {
  uint32_t capacity;
  uint32_t length;
  char* data;
};

// Largest block heap_alloc hands out (512 MiB).
inline constexpr size_t kHeapAllocMax = 536870912u;

// ---- memory and raw bytes
void* heap_alloc(size_t count);       // not zeroed; none for 0 or above kHeapAllocMax
void* heap_alloc_zero(size_t count);  // heap_alloc + mem_zero
int heap_free(void* block);           // 0 for none
void mem_zero(void* block, size_t count);
void* mem_copy(void* destination, const void* source, size_t count);  // non-overlapping
uint32_t cstr_length(const char* text);                               // 0 for none

// ---- life cycle
ByteBuffer* buffer_new(uint32_t capacity);
ByteBuffer* buffer_new_from(const void* bytes, uint32_t count);
ByteBuffer* buffer_new_text(const char* text);  // buffer_new_from(text, cstr_length(text))
ByteBuffer* buffer_copy(const ByteBuffer* buffer);
ByteBuffer* buffer_view(const char* text, uint32_t count, ByteBuffer* record);
void buffer_free(ByteBuffer* buffer);
void buffer_clear(ByteBuffer* buffer);
int buffer_reserve(ByteBuffer* buffer, uint32_t needed);
char* buffer_cstr(ByteBuffer* buffer);  // none for a missing or empty buffer

// ---- appending: 1 on success, 0 on failure (a missing target fails)
int buffer_append(ByteBuffer* buffer, const ByteBuffer* source);
int buffer_append_text(ByteBuffer* buffer, const char* text);
int buffer_append_bytes(ByteBuffer* buffer, const void* bytes, uint32_t count);
int buffer_append_uint(ByteBuffer* buffer, uint32_t value);
int buffer_append_int(ByteBuffer* buffer, int32_t value);
int buffer_append_pointer(ByteBuffer* buffer, uintptr_t value);  // "0x" + upper-case hex; 0 fails

// Writes the digits of value (radix 2..36, upper case) backwards from the end of scratch;
// returns the first digit and replaces *size with the digit count. None without scratch.
char* format_number(uint64_t value, char* scratch, uint32_t* size, uint32_t radix);

// ---- holding
// True when the buffer exists and holds at least one byte.
int buffer_has_text(const ByteBuffer* buffer);
// Frees what *slot holds and puts value there.
void buffer_replace(ByteBuffer** slot, ByteBuffer* value);

// ---- searching and comparing
int buffer_find_char(const ByteBuffer* buffer, char byte, uint32_t start, int forward, int whole_capacity);
uint32_t buffer_replace_char(ByteBuffer* buffer, char find, char replacement, uint32_t max_count, int forward);
uint32_t buffer_content_length(const ByteBuffer* buffer);
int buffer_compare(const ByteBuffer* buffer, const void* bytes, uint32_t count);
int buffer_equals(const ByteBuffer* a, const ByteBuffer* b);
// Index of the first occurrence of needle in haystack (0 for an empty needle), or -1. Linear
// in both lengths (Two-Way), however long and repetitive either is.
int buffer_find(const ByteBuffer* haystack, const ByteBuffer* needle);

// ---- string table of the running program
ByteBuffer* load_string_text(uint32_t string_id, uint32_t max_chars);
