// Byte buffers: growth and alignment, C-text access, appends, number formatting, search.
#include <gtest/gtest.h>

#include <string>

#include "platform/byte_buffer.h"

namespace {

std::string text_of(const ByteBuffer* b) { return b && b->data ? std::string(b->data, b->length) : std::string(); }

struct Owned {
  ByteBuffer* b;
  explicit Owned(ByteBuffer* buffer) : b(buffer) {}
  ~Owned() { buffer_free(b); }
  ByteBuffer* operator->() const { return b; }
  operator ByteBuffer*() const { return b; }
};

TEST(HeapAlloc, RefusesZeroAndAboveTheLimit) {
  EXPECT_EQ(nullptr, heap_alloc(0));
  EXPECT_EQ(nullptr, heap_alloc(kHeapAllocMax + 1));
  void* one = heap_alloc(1);
  EXPECT_NE(nullptr, one);
  EXPECT_EQ(1, heap_free(one));
  EXPECT_EQ(0, heap_free(nullptr));
}

TEST(MemCopy, CopiesWordsThenTailAndRefusesMissingPointers) {
  const char src[] = "abcdefghijk";  // 11 bytes: two words and three bytes
  char dst[12] = {};
  EXPECT_EQ(dst, mem_copy(dst, src, 11));
  EXPECT_STREQ("abcdefghijk", dst);
  EXPECT_EQ(nullptr, mem_copy(nullptr, src, 1));
  EXPECT_EQ(nullptr, mem_copy(dst, nullptr, 1));
  EXPECT_EQ(0u, cstr_length(nullptr));
}

TEST(BufferNew, CapacityIsRaisedToAMultipleOfFour) {
  struct Case {
    uint32_t asked, capacity;
  } cases[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {1025, 1028}};
  for (const Case& c : cases) {
    Owned b(buffer_new(c.asked));
    ASSERT_NE(nullptr, b.b) << c.asked;
    EXPECT_EQ(c.capacity, b->capacity) << c.asked;
    EXPECT_EQ(0u, b->length);
    if (c.capacity == 0) EXPECT_EQ(nullptr, b->data);
    for (uint32_t i = 0; i < b->capacity; ++i) ASSERT_EQ(0, b->data[i]);
  }
}

TEST(BufferReserve, GrowsToNeedPlusTwiceTheOldCapacity) {
  Owned empty(buffer_new(0));
  ASSERT_EQ(1, buffer_reserve(empty, 5));
  EXPECT_EQ(8u, empty->capacity);

  Owned b(buffer_new(8));
  ASSERT_EQ(1, buffer_append_text(b, "12345678"));
  ASSERT_EQ(1, buffer_reserve(b, 15));
  EXPECT_EQ(32u, b->capacity);  // 16 + 2 * 8
  EXPECT_EQ("12345678", text_of(b));
  for (uint32_t i = b->length; i < b->capacity; ++i) ASSERT_EQ(0, b->data[i]);

  ASSERT_EQ(1, buffer_reserve(b, 20));  // enough room: unchanged
  EXPECT_EQ(32u, b->capacity);
  EXPECT_EQ(0, buffer_reserve(nullptr, 1));
}

TEST(BufferReserve, FailedAllocationLeavesTheBufferAsItWas) {
  Owned b(buffer_new_text("keep"));
  uint32_t capacity = b->capacity;
  char* data = b->data;
  EXPECT_EQ(0, buffer_reserve(b, 0x30000000u));  // over the 512 MiB limit with the doubling
  EXPECT_EQ(capacity, b->capacity);
  EXPECT_EQ(data, b->data);
  EXPECT_EQ(0, buffer_append_bytes(b, data, 0xFFFFFFF0u));
  EXPECT_EQ("keep", text_of(b));
}

TEST(BufferView, IsReadOnlyAndReportsRoom) {
  const char text[] = "view text";
  ByteBuffer view;
  ASSERT_EQ(&view, buffer_view(text, 4, &view));
  EXPECT_EQ(0u, view.capacity);
  EXPECT_EQ(4u, view.length);
  EXPECT_EQ(1, buffer_reserve(&view, 100));
  EXPECT_EQ(text, view.data);
  Owned copy(buffer_copy(&view));
  EXPECT_EQ("view", text_of(copy));
  EXPECT_EQ(8u, copy->capacity);  // length + 1, aligned
}

TEST(BufferCstr, EmptyGivesNoneAndFullBufferGrows) {
  Owned empty(buffer_new(16));
  EXPECT_EQ(nullptr, buffer_cstr(empty));
  EXPECT_EQ(nullptr, buffer_cstr(nullptr));

  Owned full(buffer_new(8));
  ASSERT_EQ(1, buffer_append_text(full, "abcdefgh"));
  ASSERT_EQ(full->length, full->capacity);
  const char* c = buffer_cstr(full);
  ASSERT_NE(nullptr, c);
  EXPECT_STREQ("abcdefgh", c);
  EXPECT_EQ(40u + 16u, full->capacity);  // need 40 (8 + 32), plus twice the old 8
}

TEST(BufferAppend, MissingAndEmptySources) {
  Owned b(buffer_new(0));
  EXPECT_EQ(0, buffer_append(nullptr, b));
  EXPECT_EQ(1, buffer_append(b, nullptr));
  EXPECT_EQ(0, buffer_append_text(b, nullptr));
  EXPECT_EQ(1, buffer_append_text(b, ""));
  EXPECT_EQ(0, buffer_append_bytes(b, nullptr, 3));
  EXPECT_EQ(1, buffer_append_bytes(b, "x", 0));
  EXPECT_EQ(0u, b->length);
  ASSERT_EQ(1, buffer_append_bytes(b, "a\0b", 3));
  EXPECT_EQ(std::string("a\0b", 3), text_of(b));
}

TEST(BufferAppend, Numbers) {
  struct Case {
    int kind;
    int64_t value;
    const char* text;
    int ok;
  } cases[] = {
      {0, 0, "0", 1},
      {0, 4294967295ll, "4294967295", 1},
      {0, 1234, "1234", 1},
      {1, -5, "-5", 1},
      {1, 0, "0", 1},
      {1, -2147483647ll - 1, "-2147483648", 1},
      {1, 2147483647, "2147483647", 1},
      {2, 6699, "0x1A2B", 1},
      {2, 0, "", 0},
      {2, 0xDEADBEEFll, "0xDEADBEEF", 1},
  };
  for (const Case& c : cases) {
    Owned b(buffer_new(0));
    int ok = c.kind == 0   ? buffer_append_uint(b, static_cast<uint32_t>(c.value))
             : c.kind == 1 ? buffer_append_int(b, static_cast<int32_t>(c.value))
                           : buffer_append_pointer(b, static_cast<uintptr_t>(c.value));
    EXPECT_EQ(c.ok, ok) << c.text;
    EXPECT_EQ(c.text, text_of(b));
  }
}

TEST(FormatNumber, RadixesAndTruncationToTheLowDigits) {
  char scratch[8];
  uint32_t size = 8;
  const char* p = format_number(255, scratch, &size, 2);
  EXPECT_EQ("11111111", std::string(p, size));
  size = 3;
  p = format_number(123456, scratch, &size, 10);
  EXPECT_EQ("456", std::string(p, size));
  size = 8;
  p = format_number(35, scratch, &size, 36);
  EXPECT_EQ("Z", std::string(p, size));
  size = 8;
  EXPECT_EQ(nullptr, format_number(1, nullptr, &size, 10));
}

TEST(BufferFindChar, ForwardIndexBackwardIndexPlusOne) {
  Owned b(buffer_new_text("a\\b\\c"));
  EXPECT_EQ(1, buffer_find_char(b, '\\', 0, 1, 0));
  EXPECT_EQ(3, buffer_find_char(b, '\\', 2, 1, 0));
  EXPECT_EQ(4, buffer_find_char(b, '\\', 0, 0, 0));
  EXPECT_EQ(-1, buffer_find_char(b, '\\', 5, 1, 0));
  EXPECT_EQ(-1, buffer_find_char(b, 'z', 0, 0, 0));
  EXPECT_EQ(-1, buffer_find_char(nullptr, 'a', 0, 1, 0));
  // The spare capacity is zero: found only when the whole capacity is searched.
  EXPECT_EQ(-1, buffer_find_char(b, '\0', 0, 1, 0));
  EXPECT_EQ(5, buffer_find_char(b, '\0', 0, 1, 1));
}

TEST(BufferReplaceChar, LimitAndDirection) {
  Owned b(buffer_new_text("C:\\dir\\sub\\opener.exe"));
  EXPECT_EQ(1u, buffer_replace_char(b, '\\', '\0', 1, 0));
  EXPECT_STREQ("C:\\dir\\sub", b->data);
  Owned c(buffer_new_text("a.b.c.d"));
  EXPECT_EQ(2u, buffer_replace_char(c, '.', '/', 2, 1));
  EXPECT_EQ("a/b/c.d", text_of(c));
  EXPECT_EQ(1u, buffer_replace_char(c, '.', '/', 0, 1));
}

TEST(BufferContentLength, IgnoresTrailingZeros) {
  Owned b(buffer_new_from("ab\0\0", 4));
  EXPECT_EQ(2u, buffer_content_length(b));
  Owned zeros(buffer_new_from("\0\0", 2));
  EXPECT_EQ(0u, buffer_content_length(zeros));
  EXPECT_EQ(0u, buffer_content_length(nullptr));
}

TEST(BufferCompare, PrefixTestCornerCases) {
  Owned abc(buffer_new_text("abc"));
  struct Case {
    const char* bytes;
    uint32_t n;
    int sign;
  } cases[] = {
      {"abc", 3, 0}, {"ab", 2, 0}, {"abcd", 4, -1}, {"ab\0", 3, 1}, {"abd", 3, -1}, {"abb", 3, 1}, {"", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.sign, buffer_compare(abc, c.bytes, c.n)) << c.bytes << "/" << c.n;
  EXPECT_EQ(0, buffer_compare(nullptr, nullptr, 3));
  EXPECT_EQ(-1, buffer_compare(nullptr, "a", 1));
  EXPECT_EQ(1, buffer_compare(abc, nullptr, 1));
  Owned url(buffer_new_text("file://c/x"));
  EXPECT_EQ(0, buffer_compare(url, "file://", 7));
  Owned upper(buffer_new_text("FILE://c/x"));
  EXPECT_NE(0, buffer_compare(upper, "file://", 7));
  // Bytes above 127 compare as signed values.
  Owned high(buffer_new_text("\xE9"));
  EXPECT_EQ(-1, buffer_compare(high, "a", 1));
}

TEST(BufferEquals, SameBytesSameLength) {
  Owned a(buffer_new_text("same")), b(buffer_new_text("same")), c(buffer_new_text("sam"));
  Owned e1(buffer_new(0)), e2(buffer_new(4));
  EXPECT_EQ(1, buffer_equals(a, a));
  EXPECT_EQ(1, buffer_equals(a, b));
  EXPECT_EQ(0, buffer_equals(a, c));
  EXPECT_EQ(0, buffer_equals(a, nullptr));
  EXPECT_EQ(1, buffer_equals(e1, e2));
  // Zero bytes are bytes like any other.
  Owned z1(buffer_new_from("a\0b", 3)), z2(buffer_new_from("a\0b", 3)), z3(buffer_new_from("a\0c", 3));
  EXPECT_EQ(1, buffer_equals(z1, z2));
  EXPECT_EQ(0, buffer_equals(z1, z3));
}

TEST(BufferFind, NeedleCornerCases) {
  Owned hay(buffer_new_text("abcabd"));
  Owned empty(buffer_new(0));
  Owned longer(buffer_new_text("abcabdx"));
  Owned abd(buffer_new_text("abd"));
  Owned whole(buffer_new_text("abcabd"));
  Owned none(buffer_new_text("abx"));
  EXPECT_EQ(0, buffer_find(hay, empty));
  EXPECT_EQ(-1, buffer_find(hay, longer));
  EXPECT_EQ(3, buffer_find(hay, abd));
  EXPECT_EQ(0, buffer_find(hay, whole));
  EXPECT_EQ(-1, buffer_find(hay, none));
  EXPECT_EQ(-1, buffer_find(nullptr, abd));
}

// First occurrence, against std::string::find, over needles the search treats differently:
// periodic ones (whose matched right part is remembered across a shift), aperiodic ones, bytes
// above 0x7F (compared unsigned), zero bytes, and matches at both ends.
TEST(BufferFind, FirstOccurrenceOfPeriodicAndAperiodicNeedles) {
  const std::string high = "\x80\xff\x80";
  const struct {
    std::string hay, needle;
  } cases[] = {
      {"aaaaaaaab", "aaab"},
      {"abababababc", "ababc"},
      {"abcabcabcabd", "abcabd"},
      {"aabaabaabaaab", "aabaaab"},
      {"xyzxyzxyz", "zxy"},
      {"banana", "ana"},
      {"banana", "nab"},
      {"mississippi", "issip"},
      {"mississippi", "ppi"},
      {"abcd", "abcd"},
      {"abcd", "d"},
      {"abcd", "e"},
      {"zzzzabczzzz", "abc"},
      {"\x7f" + high + "\x80\xff", high + "\xff"},
      {std::string("a\0b\0a\0b\0c", 9), std::string("b\0c", 3)},
      {"bbbbbbbbbbbbbbbbbbbba", "bba"},
      {"cbaabaabcab", "abaab"},
      {"aaaa", "aaaaa"},
  };
  for (const auto& c : cases) {
    Owned hay(buffer_new_from(c.hay.data(), static_cast<uint32_t>(c.hay.size())));
    Owned needle(buffer_new_from(c.needle.data(), static_cast<uint32_t>(c.needle.size())));
    const size_t at = c.hay.find(c.needle);
    EXPECT_EQ(at == std::string::npos ? -1 : static_cast<int>(at), buffer_find(hay, needle)) << c.needle;
  }
}

// Both long: a search that starts over at every offset compares about 3 * 10^12 bytes here
// (minutes); the opener's search stays linear in the haystack.
TEST(BufferFind, LongNeedleInALongHaystack) {
  const uint32_t n = 1u << 20;
  std::string hay(4 * n, 'a');
  std::string needle(n, 'a');
  needle += 'b';
  Owned h(buffer_new_from(hay.data(), static_cast<uint32_t>(hay.size())));
  Owned missing(buffer_new_from(needle.data(), static_cast<uint32_t>(needle.size())));
  EXPECT_EQ(-1, buffer_find(h, missing));
  hay.back() = 'b';
  Owned found_at_end(buffer_new_from(hay.data(), static_cast<uint32_t>(hay.size())));
  EXPECT_EQ(static_cast<int>(3 * n - 1), buffer_find(found_at_end, missing));
}

TEST(BufferClear, ZeroFillsAndKeepsStorage) {
  Owned b(buffer_new_text("secret"));
  char* data = b->data;
  buffer_clear(b);
  EXPECT_EQ(0u, b->length);
  EXPECT_EQ(data, b->data);
  for (uint32_t i = 0; i < b->capacity; ++i) ASSERT_EQ(0, b->data[i]);
}

TEST(LoadStringText, MissingIdGivesAnEmptyBuffer) {
  Owned b(load_string_text(65000, 100));
  ASSERT_NE(nullptr, b.b);
  EXPECT_EQ(0u, b->length);
  EXPECT_EQ(256u, b->capacity);
  Owned big(load_string_text(65000, 400));
  EXPECT_EQ(400u, big->capacity);
}

// A buffer appended to itself, or its own text, is read before its storage moves.
TEST(BufferAppend, OwnBytesSurviveTheGrowth) {
  struct Case {
    const char* start;
    int kind;
    const char* result;
  } cases[] = {
      {"abc", 0, "abcabc"},                 // buffer_append(b, b)
      {"abcdefgh", 1, "abcdefghabcdefgh"},  // buffer_append_text(b, buffer_cstr(b))
      {"abcdefgh", 2, "abcdefghcdefgh"},    // bytes from inside the buffer
  };
  for (const Case& c : cases) {
    Owned b(buffer_new_text(c.start));
    const uint32_t before = b->capacity;
    int ok = 0;
    if (c.kind == 0) ok = buffer_append(b, b);
    if (c.kind == 1) ok = buffer_append_text(b, buffer_cstr(b));
    if (c.kind == 2) ok = buffer_append_bytes(b, b->data + 2, 6);
    EXPECT_EQ(1, ok) << c.result;
    EXPECT_EQ(std::string(c.result), text_of(b));
    EXPECT_GT(b->capacity, before) << c.result;  // the storage moved
  }
}

}  // namespace
