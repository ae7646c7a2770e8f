// Launch parameters from the opener's file name, the text rules of parameters and answers, and
// the per-user single-instance lock.
#include "steps/launch_params.h"

#include "opener_settings.h"
#include "platform/byte_buffer.h"
#include "platform/log.h"
#include "platform/trust_checks.h"

namespace {

// Holding this handle keeps the named mutex in existence, because Windows removes the name once
// its last handle is closed.
HANDLE g_instance_lock = nullptr;

constexpr uint32_t kKeyTextMax = 16;
constexpr uint32_t kPathBufferSize = 1024;

bool contains(const ByteBuffer* text, const char* needle) {
  ByteBuffer view;
  buffer_view(needle, cstr_length(needle), &view);
  return buffer_find(text, &view) >= 0;
}

// Takes ownership of the value. When a key occurs twice in the file name the later piece wins:
// "_k1_k2" leaves "2".
void replace_text(ByteBuffer** slot, ByteBuffer* value) {
  buffer_free(*slot);
  *slot = value;
}

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

uint8_t lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

// percent_decode, then '+' to '_', then cut to `max` bytes (0 = no cut). Null when the
// result is empty.
ByteBuffer* decode_value(const char* value, uint32_t length, uint32_t max) {
  ByteBuffer view;
  buffer_view(value, length, &view);
  ByteBuffer* decoded = percent_decode(&view);
  if (decoded == nullptr) return nullptr;
  buffer_replace_char(decoded, '+', '_', 0, 1);
  // The cut counts decoded bytes, so "%41" uses up one of the 16 allowed for a key. Of 20 decoded
  // bytes, those at 16 to 19 are zeroed before the length drops, so the cut text does not linger
  // in the buffer.
  if (max > 0 && decoded->length > max) {
    mem_zero(decoded->data + max, decoded->length - max);
    decoded->length = max;
  }
  // An empty result becomes null, and mpi_apply_key then keeps what the slot already held.
  if (decoded->length == 0) {
    buffer_free(decoded);
    return nullptr;
  }
  return decoded;
}

// Replaces the stored base address when the candidate passes the service allow-list.
void offer_base_address(MeetingParamInfo* info, ByteBuffer* candidate) {
  if (candidate == nullptr) return;
  // The candidate belongs to this function from the call on and is either stored or freed. A
  // refused one leaves the earlier address in place.
  if (buffer_cstr(candidate) != nullptr && is_allowed_service_url(candidate)) {
    replace_text(&info->base_address, candidate);
    return;
  }
  buffer_free(candidate);
}

const char* domain_for_letter(char letter) {
  switch (letter) {
    case 'g': return kOpenerDomainGovernment;
    case 'm': return kOpenerDomainGlobal;
    case 'n': return kOpenerDomainChina;
    default: return kOpenerDomainProduction;
  }
}

void apply_domain_letter(MeetingParamInfo* info, const char* value, uint32_t length) {
  // A 'd' piece does not override an address that is already set, while an accepted 'f' piece
  // does, so a full host wins over a domain letter in either order.
  if (info->base_address != nullptr && info->base_address->length > 0) return;
  ByteBuffer* candidate = buffer_new(64);
  if (candidate == nullptr) return;
  const char* domain = domain_for_letter(length > 0 ? value[0] : 0);
  if (!buffer_append_text(candidate, "https://") || !buffer_append_text(candidate, domain) ||
      !buffer_append_text(candidate, "/")) {
    buffer_free(candidate);
    return;
  }
  offer_base_address(info, candidate);
}

void apply_scrambled_host(MeetingParamInfo* info, const char* value, uint32_t length) {
  ByteBuffer* host = buffer_new_from(value, length);
  if (host == nullptr) return;
  unscramble_host(host);
  if (host->length == 0) {
    buffer_free(host);
    return;
  }
  ByteBuffer* candidate = buffer_new(host->length + 64);
  bool ok = candidate != nullptr;
  if (ok && !contains(host, "://")) ok = buffer_append_text(candidate, "https://");
  ok = ok && buffer_append(candidate, host);
  if (ok && buffer_find_char(host, '.', 0, 1, 0) < 0) {
    ok = buffer_append_text(candidate, ".") && buffer_append_text(candidate, kOpenerDomainProduction);
  }
  if (ok && buffer_find_char(candidate, '.', 0, 1, 0) >= 0 && candidate->data[candidate->length - 1] != '/') {
    ok = buffer_append_text(candidate, "/");
  }
  buffer_free(host);
  if (!ok) {
    buffer_free(candidate);
    return;
  }
  offer_base_address(info, candidate);
}

void free_text(ByteBuffer** slot) {
  buffer_free(*slot);
  *slot = nullptr;
}

}  // namespace

void mpi_record_free(MeetingParamInfo* info) {
  if (info == nullptr) return;
  free_text(&info->key_text);
  free_text(&info->device_id);
  free_text(&info->base_address);
  free_text(&info->meeting_text);
  free_text(&info->user_text);
  heap_free(info);
}

ByteBuffer* meeting_lookup_value(const ByteBuffer* list, const char* key, int decode) {
  if (!list || !key) return nullptr;
  ByteBuffer key_view;
  buffer_view(key, cstr_length(key), &key_view);
  int at = buffer_find(list, &key_view);
  if (at < 0) return nullptr;
  uint32_t from = static_cast<uint32_t>(at) + key_view.length;
  // The end is searched in the still encoded bytes, so a "%26" inside a value does not cut it
  // short. In "a=1&wiexe=x%20y&b=2" the key "wiexe=" is found at 4, and the value runs from 10 to
  // 15 and decodes to "x y".
  uint32_t to = from;
  while (to < list->length && list->data[to] != '&') ++to;
  ByteBuffer raw;
  buffer_view(list->data + from, to - from, &raw);
  if (decode) return percent_decode(&raw);
  return buffer_new_from(raw.data, raw.length);
}

ByteBuffer* percent_decode(const ByteBuffer* text) {
  // Four times the length is the output room; a length past a quarter of the largest block
  // would wrap that product around to a small buffer.
  if (text == nullptr || text->length > kHeapAllocMax / 4) return nullptr;
  ByteBuffer* out = buffer_new(text->length * 4);
  if (out == nullptr) return nullptr;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(text->data);
  const uint32_t length = text->length;
  uint32_t i = 0;
  while (i < length && in[i] != 0) {
    if (in[i] != '%') {
      out->data[out->length++] = static_cast<char>(in[i++]);
      continue;
    }
    if (i + 2 >= length) break;  // fewer than two bytes follow the '%'
    const uint8_t a = lower(in[i + 1]);
    const uint8_t b = lower(in[i + 2]);
    if (a == 0 || b == 0) break;
    // Stepping over the escape before its digits are judged makes a bad one vanish whole: "%zz1"
    // gives "1". A good one such as "%2F" gives 2 * 16 + 15 = 47, a '/'.
    i += 3;
    // Anything but two hexadecimal digits produces nothing.
    const int high = hex_value(a);
    const int low = hex_value(b);
    if (high < 0 || low < 0) continue;
    out->data[out->length++] = static_cast<char>(high * 16 + low);
  }
  return out;
}

void unscramble_host(ByteBuffer* text) {
  if (text == nullptr || text->data == nullptr) return;
  for (uint32_t i = 0; i < text->length; ++i) {
    for (uint32_t p = 0; kOpenerHostAlphabet[p] != 0; ++p) {
      if (kOpenerHostAlphabet[p] == text->data[i]) {
        text->data[i] = kOpenerHostCharset[p];
        // Stop at the first match; going on could map the new byte a second time.
        break;
      }
    }
  }
}

void mpi_apply_key(MeetingParamInfo* info, char key, const char* value, uint32_t length) {
  if (info == nullptr || value == nullptr) return;
  switch (key) {
    case 'c':
      if (length > 0 && (value[0] == 'm' || value[0] == 's')) info->client_kind = value[0];
      break;
    case 'd': apply_domain_letter(info, value, length); break;
    case 'f': apply_scrambled_host(info, value, length); break;
    case 'k':
    case 'm':
    case 'u': {
      ByteBuffer* decoded = decode_value(value, length, key == 'k' ? kKeyTextMax : 0);
      if (decoded == nullptr) break;
      ByteBuffer** slot = key == 'k' ? &info->key_text : key == 'm' ? &info->meeting_text : &info->user_text;
      replace_text(slot, decoded);
      break;
    }
    default: break;
  }
}

// In "C:\Opener_cs_m123.exe" (21 bytes) the name starts at 3, end is 17 and the first scan stops
// at the '_' at 9. The pieces are "cs", which gives kind 's', and "m123", which gives the meeting
// text "123". With no 'd' or 'f' piece the address comes from the default.
bool mpi_parse_path(MeetingParamInfo* info, const char* path, uint32_t length) {
  if (info == nullptr || path == nullptr) return false;
  int32_t slash = -1;
  for (uint32_t i = 0; i < length; ++i) {
    if (path[i] == '\\') slash = static_cast<int32_t>(i);
  }
  if (slash < 0) return false;
  // The name runs from behind the backslash to the last four characters of the path
  // (the ".exe", removed by length). Its first character is never a separator.
  const uint32_t name = static_cast<uint32_t>(slash) + 1;
  const uint32_t end = length >= 4 ? length - 4 : 0;
  uint32_t i = name + 1;
  while (i < end && path[i] != '_') ++i;
  while (i < end) {
    const uint32_t start = i + 1;
    uint32_t stop = start;
    while (stop < end && path[stop] != '_') ++stop;
    const uint32_t piece = stop - start;
    // Two underscores in a row end the parsing; pieces behind them are not read.
    if (piece == 0) break;
    if (piece >= 2) mpi_apply_key(info, path[start], path + start + 1, piece - 1);
    i = stop;
  }
  // The defaults take the normal route, so the default domain must pass the allow-list too. If it
  // does not, the address stays null and parsing fails.
  if (info->client_kind == 0) mpi_apply_key(info, 'c', "m", 1);
  if (info->base_address == nullptr) mpi_apply_key(info, 'd', "s", 1);
  return info->client_kind != 0 && info->base_address != nullptr;
}

bool mpi_is_stale_time(const SYSTEMTIME* file, const SYSTEMTIME* now) {
  if (file == nullptr || now == nullptr) return false;
  // Field by field, not as one date.
  return now->wYear > file->wYear || now->wMonth > file->wMonth || now->wDay > file->wDay ||
         (now->wHour > file->wHour && now->wMinute > file->wMinute);
}

bool mpi_file_is_stale(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME written;
  SYSTEMTIME file_time;
  const bool read =
      GetFileTime(file, nullptr, nullptr, &written) != 0 && FileTimeToSystemTime(&written, &file_time) != 0;
  CloseHandle(file);
  if (!read) return false;
  SYSTEMTIME now;
  GetSystemTime(&now);
  return mpi_is_stale_time(&file_time, &now);
}

bool mpi_read_own_file_name(MeetingParamInfo* info) {
  if (info == nullptr) return false;
  char path[kPathBufferSize];
  const DWORD length = GetModuleFileNameA(nullptr, path, kPathBufferSize);
  // A path too long for the buffer comes back cut, with the buffer size as its length, and a cut
  // name must not be parsed.
  if (length == 0 || length >= kPathBufferSize) return false;
  ByteBuffer* line = buffer_new(64);
  if (line != nullptr) {
    buffer_append_text(line, "[init_mpi_module] drive: ");
    buffer_append_bytes(line, path, length < 3 ? length : 3);
    log_write(line);
    buffer_free(line);
  }
  return !mpi_file_is_stale(path) && mpi_parse_path(info, path, length);
}

// The "Global\" prefix places the mutex in the namespace shared by all sessions, so two sessions
// of one user compete for the same lock, while the user name keeps different users apart.
ByteBuffer* single_instance_lock_name() {
  char user[255];
  DWORD size = sizeof(user);
  if (!GetUserNameA(user, &size)) return nullptr;
  ByteBuffer* name = buffer_new(300);
  if (name == nullptr) return nullptr;
  if (!buffer_append_text(name, "Global\\QOpener.") || !buffer_append_text(name, user) ||
      !buffer_append_text(name, ".launcher") || buffer_cstr(name) == nullptr) {
    buffer_free(name);
    return nullptr;
  }
  return name;
}

// False means that another instance has the name, but also that the name or the mutex could not be
// made; a caller cannot tell these apart.
bool acquire_single_instance_lock() {
  ByteBuffer* name = single_instance_lock_name();
  if (name == nullptr) return false;
  const char* text = buffer_cstr(name);
  bool acquired = false;
  HANDLE existing = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, text);
  if (existing != nullptr) {
    CloseHandle(existing);
  } else {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, text);
    // CreateMutexA also returns a handle when the mutex already exists, so if two processes both
    // get past OpenMutexA, this error code decides which came first. It has to be read before
    // another API call overwrites it.
    if (mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS &&
        WaitForSingleObject(mutex, 10000) == WAIT_OBJECT_0) {
      g_instance_lock = mutex;  // kept for the life of the process
      acquired = true;
    } else if (mutex != nullptr) {
      CloseHandle(mutex);
    }
  }
  buffer_free(name);
  return acquired;
}
