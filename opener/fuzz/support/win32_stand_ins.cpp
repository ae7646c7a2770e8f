// Native stand-ins for the system calls that the fuzzed opener units make (see ../README.md
// for what is real and what is stood in). Single-threaded, like the fuzz targets.
#include <windows.h>
#include <wincrypt.h>
#include <wininet.h>
#include <shlobj.h>

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "stand_ins.h"

namespace {

DWORD g_last_error = 0;
std::string g_written;
std::deque<fuzz_stand_in::PostedMessage> g_posted;
int g_quit_count = 0;
bool g_post_fails = false;

// Fake handles: small distinct non-null values.
HANDLE const kProcessHeap = reinterpret_cast<HANDLE>(0x1001);
HANDLE const kFileHandle = reinterpret_cast<HANDLE>(0x1002);
HANDLE const kMutexHandle = reinterpret_cast<HANDLE>(0x1003);
HMODULE const kKernel32 = reinterpret_cast<HMODULE>(0x2001);
HMODULE const kWininet = reinterpret_cast<HMODULE>(0x2002);
HMODULE const kProgram = reinterpret_cast<HMODULE>(0x2003);
HMODULE const kCrypt32 = reinterpret_cast<HMODULE>(0x2004);
HCRYPTPROV const kProvider = 0x3001;
HCRYPTKEY const kKey = 0x3002;

constexpr size_t kStoredBytesMax = 16u << 20;  // the captured file bytes stay bounded

struct Window {
  std::string class_name;
  WNDPROC procedure;
  std::map<std::string, HANDLE> properties;
};
std::map<std::string, WNDPROC> g_classes;
std::map<HWND, Window> g_windows;
uintptr_t g_next_window = 0x4000;

[[noreturn]] void misuse(const char* what) {
  // A stand-in was used in a way the fuzzed paths never use: a broken harness, not a finding
  // in the opener. Abort loudly so the harness is mended.
  fprintf(stderr, "stand-in misuse: %s\n", what);
  abort();
}

bool equals_nocase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// ---- the hash and signature stand-ins
struct HashState {
  std::string data;
};

// ---- base64 as CRYPT_STRING_BASE64 reads it: blanks and line breaks are skipped, '='
// only as padding at the end, anything else is bad data.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool base64_decode(const char* text, DWORD length, std::string* out) {
  uint32_t bits = 0;
  int bit_count = 0;
  int padding = 0;
  for (DWORD i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = base64_value(c);
    if (value < 0 || padding > 0) return false;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out->push_back(static_cast<char>((bits >> bit_count) & 0xFF));
    }
  }
  return padding <= 2 && bit_count < 6;
}

// ---- URL cracking: scheme "://" [user[:password]@] host [:port] [/path...]
bool crack_host(const char* url, DWORD length, const char** host, DWORD* host_length) {
  const char* end = url + length;
  const char* p = url;
  while (p < end && (isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.')) ++p;
  if (p == url || end - p < 3 || memcmp(p, "://", 3) != 0) return false;
  const char* authority = p + 3;
  const char* authority_end = authority;
  while (authority_end < end && *authority_end != '/' && *authority_end != '?' && *authority_end != '#' &&
         *authority_end != '\\')
    ++authority_end;
  const char* start = authority;
  for (const char* q = authority; q < authority_end; ++q)
    if (*q == '@') start = q + 1;
  const char* stop = start;
  while (stop < authority_end && *stop != ':') ++stop;
  *host = start;
  *host_length = static_cast<DWORD>(stop - start);
  return true;
}

BOOL WINAPI stand_in_InternetCrackUrlA(LPCSTR url, DWORD length, DWORD, URL_COMPONENTSA* parts) {
  if (!url || !parts) return FALSE;
  if (length == 0) length = static_cast<DWORD>(strlen(url));
  const char* host = nullptr;
  DWORD host_length = 0;
  if (!crack_host(url, length, &host, &host_length)) {
    g_last_error = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    return FALSE;
  }
  if (parts->lpszHostName) {
    if (host_length + 1 > parts->dwHostNameLength) {
      g_last_error = ERROR_INSUFFICIENT_BUFFER;
      return FALSE;
    }
    memcpy(parts->lpszHostName, host, host_length);
    parts->lpszHostName[host_length] = 0;
  }
  parts->dwHostNameLength = host_length;
  return TRUE;
}

HMODULE WINAPI stand_in_LoadLibraryExA(LPCSTR name, HANDLE, DWORD) {
  if (equals_nocase(name, "Wininet.dll")) return kWininet;
  return equals_nocase(name, "crypt32.dll") ? kCrypt32 : nullptr;
}

HMODULE WINAPI stand_in_LoadLibraryA(LPCSTR name) { return stand_in_LoadLibraryExA(name, nullptr, 0); }

// Crypt32's entries, which the opener looks up at run time: the stand-ins below (and
// CertGetNameStringA of unreached.c, which no fuzzed path calls).
FARPROC crypt32_stand_in(const char* name) {
  if (strcmp(name, "CertGetNameStringA") == 0) return reinterpret_cast<FARPROC>(&CertGetNameStringA);
  if (strcmp(name, "CryptDecodeObjectEx") == 0) return reinterpret_cast<FARPROC>(&CryptDecodeObjectEx);
  if (strcmp(name, "CryptImportPublicKeyInfo") == 0) return reinterpret_cast<FARPROC>(&CryptImportPublicKeyInfo);
  if (strcmp(name, "CryptStringToBinaryA") == 0) return reinterpret_cast<FARPROC>(&CryptStringToBinaryA);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- harness side

namespace fuzz_stand_in {

const std::string& written_bytes() { return g_written; }
void reset_written_bytes() { g_written.clear(); }

int pump_posted_messages() {
  int handed = 0;
  while (!g_posted.empty()) {
    PostedMessage m = g_posted.front();
    g_posted.pop_front();
    if (m.message == WM_QUIT) {
      ++g_quit_count;
      continue;
    }
    auto found = g_windows.find(m.window);
    if (found == g_windows.end()) continue;  // the window is gone
    found->second.procedure(m.window, m.message, m.wparam, m.lparam);
    ++handed;
  }
  return handed;
}

bool newest_posted(PostedMessage* out) {
  if (g_posted.empty()) return false;
  *out = g_posted.back();
  return true;
}

void drop_posted_messages() { g_posted.clear(); }
int quit_count() { return g_quit_count; }
void set_post_fails(bool fails) { g_post_fails = fails; }

void reset_windows() {
  g_posted.clear();
  g_windows.clear();
  g_classes.clear();
}

}  // namespace fuzz_stand_in

// ---------------------------------------------------------------- kernel32

extern "C" {

DWORD WINAPI GetLastError(void) { return g_last_error; }
void WINAPI SetLastError(DWORD error) { g_last_error = error; }
DWORD WINAPI GetCurrentProcessId(void) { return 4120; }
DWORD WINAPI GetCurrentThreadId(void) { return 3316; }

void WINAPI GetLocalTime(SYSTEMTIME* time) { *time = SYSTEMTIME{2021, 6, 4, 3, 9, 5, 7, 42}; }

void WINAPI GetSystemTime(SYSTEMTIME* time) { GetLocalTime(time); }

// The process heap maps onto malloc, so that AddressSanitizer sees every block.
HANDLE WINAPI GetProcessHeap(void) { return kProcessHeap; }

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
  if (heap != kProcessHeap) misuse("HeapAlloc on another heap");
  return (flags & HEAP_ZERO_MEMORY) ? calloc(1, size ? size : 1) : malloc(size ? size : 1);
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID block) {
  if (heap != kProcessHeap) misuse("HeapFree on another heap");
  free(block);
  return TRUE;
}

HLOCAL WINAPI LocalFree(HLOCAL block) {
  free(block);
  return nullptr;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  if (name == nullptr) return kProgram;
  return equals_nocase(name, "kernel32.dll") ? kKernel32 : nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == kKernel32 && strcmp(name, "LoadLibraryExA") == 0)
    return reinterpret_cast<FARPROC>(stand_in_LoadLibraryExA);
  if (module == kKernel32 && strcmp(name, "LoadLibraryA") == 0) return reinterpret_cast<FARPROC>(stand_in_LoadLibraryA);
  if (module == kWininet && strcmp(name, "InternetCrackUrlA") == 0)
    return reinterpret_cast<FARPROC>(stand_in_InternetCrackUrlA);
  if (module == kCrypt32) return crypt32_stand_in(name);
  // IsWow64Process2, GetSystemWow64DirectoryA, the rest of WinINet, WinTrust: absent
  return nullptr;
}

HANDLE WINAPI CreateMutexA(SECURITY_ATTRIBUTES*, BOOL, LPCSTR) { return kMutexHandle; }
DWORD WINAPI WaitForSingleObject(HANDLE, DWORD) { return WAIT_OBJECT_0; }
BOOL WINAPI ReleaseMutex(HANDLE) { return TRUE; }
BOOL WINAPI CloseHandle(HANDLE) { return TRUE; }

// Every file is one sink in memory: the log written by the fuzzed units lands there.
HANDLE WINAPI CreateFileA(LPCSTR, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE) { return kFileHandle; }
DWORD WINAPI SetFilePointer(HANDLE, LONG, LONG*, DWORD) { return static_cast<DWORD>(g_written.size()); }
BOOL WINAPI FlushFileBuffers(HANDLE) { return TRUE; }

BOOL WINAPI WriteFile(HANDLE file, LPCVOID bytes, DWORD count, DWORD* written, OVERLAPPED*) {
  if (file != kFileHandle) misuse("WriteFile on an unknown handle");
  if (g_written.size() + count <= kStoredBytesMax) g_written.append(static_cast<const char*>(bytes), count);
  if (written) *written = count;
  return TRUE;
}

// The installed-client search of a forwarded launch finds nothing: no folders, no files.
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR, LPSTR, DWORD) { return 0; }
DWORD WINAPI GetFileAttributesA(LPCSTR) { return INVALID_FILE_ATTRIBUTES; }
HANDLE WINAPI FindFirstFileA(LPCSTR, WIN32_FIND_DATAA*) { return INVALID_HANDLE_VALUE; }
INT WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) { return strcasecmp(a, b); }
DWORD WINAPI GetTickCount(void) {
  static DWORD ticks = 0;
  return ticks += 16;
}

HRESULT WINAPI SHGetFolderPathA(HWND, int, HANDLE, DWORD, LPSTR) { return E_FAIL; }

// ---------------------------------------------------------------- user32

ATOM WINAPI RegisterClassA(const WNDCLASSA* window_class) {
  g_classes[window_class->lpszClassName] = window_class->lpfnWndProc;
  return 1;
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR class_name, LPCSTR, DWORD, INT, INT, INT, INT, HWND, HMENU, HINSTANCE,
                            LPVOID) {
  auto found = g_classes.find(class_name);
  if (found == g_classes.end()) return nullptr;
  HWND window = reinterpret_cast<HWND>(g_next_window += 0x10);
  g_windows[window] = Window{class_name, found->second, {}};
  return window;
}

BOOL WINAPI DestroyWindow(HWND window) {
  auto found = g_windows.find(window);
  if (found == g_windows.end()) return FALSE;
  found->second.procedure(window, WM_DESTROY, 0, 0);
  found->second.procedure(window, WM_NCDESTROY, 0, 0);
  g_windows.erase(window);
  return TRUE;
}

HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR) {
  for (const auto& [window, record] : g_windows)
    if (class_name && record.class_name == class_name) return window;
  return nullptr;
}

BOOL WINAPI SetPropA(HWND window, LPCSTR name, HANDLE value) {
  auto found = g_windows.find(window);
  if (found == g_windows.end()) return FALSE;
  found->second.properties[name] = value;
  return TRUE;
}

HANDLE WINAPI GetPropA(HWND window, LPCSTR name) {
  auto found = g_windows.find(window);
  if (found == g_windows.end()) return nullptr;
  auto property = found->second.properties.find(name);
  return property == found->second.properties.end() ? nullptr : property->second;
}

HANDLE WINAPI RemovePropA(HWND window, LPCSTR name) {
  HANDLE value = GetPropA(window, name);
  auto found = g_windows.find(window);
  if (found != g_windows.end()) found->second.properties.erase(name);
  return value;
}

LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_post_fails || g_windows.find(window) == g_windows.end()) return FALSE;
  g_posted.push_back({window, message, wparam, lparam});
  return TRUE;
}

void WINAPI PostQuitMessage(INT) { g_posted.push_back({nullptr, WM_QUIT, 0, 0}); }

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto found = g_windows.find(window);
  if (found == g_windows.end()) return 0;
  return found->second.procedure(window, message, wparam, lparam);
}

LRESULT WINAPI SendMessageTimeoutA(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT, UINT,
                                   PDWORD_PTR result) {
  const LRESULT answer = SendMessageA(window, message, wparam, lparam);
  if (result) *result = static_cast<DWORD_PTR>(answer);
  return 1;
}

// ---------------------------------------------------------------- crypt32 / advapi32

BOOL WINAPI CryptStringToBinaryA(LPCSTR text, DWORD length, DWORD flags, BYTE* out, DWORD* out_size, DWORD* skip,
                                 DWORD* used_flags) {
  if (flags != CRYPT_STRING_BASE64 || skip || used_flags) misuse("CryptStringToBinaryA flags");
  if (!text || !out_size) {
    g_last_error = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (length == 0) length = static_cast<DWORD>(strlen(text));
  std::string decoded;
  if (!base64_decode(text, length, &decoded)) {
    g_last_error = ERROR_INVALID_DATA;
    return FALSE;
  }
  if (out) {
    if (decoded.size() > *out_size) {
      *out_size = static_cast<DWORD>(decoded.size());
      g_last_error = ERROR_MORE_DATA;
      return FALSE;
    }
    memcpy(out, decoded.data(), decoded.size());
  }
  *out_size = static_cast<DWORD>(decoded.size());
  return TRUE;
}

// The key is only checked for the outer DER SEQUENCE; the decoded record carries no key.
BOOL WINAPI CryptDecodeObjectEx(DWORD encoding, LPCSTR type, const BYTE* encoded, DWORD encoded_size, DWORD flags,
                                PCRYPT_DECODE_PARA, void* out, DWORD* out_size) {
  if (encoding != X509_ASN_ENCODING || type != X509_PUBLIC_KEY_INFO || !(flags & CRYPT_DECODE_ALLOC_FLAG))
    misuse("CryptDecodeObjectEx arguments");
  if (!encoded || encoded_size < 2 || encoded[0] != 0x30) {
    g_last_error = static_cast<DWORD>(CRYPT_E_ASN1_BADTAG);
    return FALSE;
  }
  *static_cast<void**>(out) = calloc(1, sizeof(CERT_PUBLIC_KEY_INFO));
  if (out_size) *out_size = sizeof(CERT_PUBLIC_KEY_INFO);
  return TRUE;
}

BOOL WINAPI CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR, LPCSTR, DWORD, DWORD) {
  *provider = kProvider;
  return TRUE;
}

BOOL WINAPI CryptReleaseContext(HCRYPTPROV, DWORD) { return TRUE; }

BOOL WINAPI CryptCreateHash(HCRYPTPROV, ALG_ID algorithm, HCRYPTKEY, DWORD, HCRYPTHASH* hash) {
  if (algorithm != CALG_SHA_256) misuse("CryptCreateHash algorithm");
  *hash = reinterpret_cast<HCRYPTHASH>(new HashState);
  return TRUE;
}

BOOL WINAPI CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD) {
  reinterpret_cast<HashState*>(hash)->data.append(reinterpret_cast<const char*>(data), length);
  return TRUE;
}

BOOL WINAPI CryptDestroyHash(HCRYPTHASH hash) {
  delete reinterpret_cast<HashState*>(hash);
  return TRUE;
}

BOOL WINAPI CryptImportPublicKeyInfo(HCRYPTPROV, DWORD, PCERT_PUBLIC_KEY_INFO info, HCRYPTKEY* key) {
  if (!info) return FALSE;
  *key = kKey;
  return TRUE;
}

BOOL WINAPI CryptDestroyKey(HCRYPTKEY) { return TRUE; }

// Accepts exactly kAcceptedSignature, handed over byte-reversed as CryptoAPI wants it.
BOOL WINAPI CryptVerifySignatureA(HCRYPTHASH, const BYTE* signature, DWORD length, HCRYPTKEY key, LPCSTR, DWORD) {
  if (key != kKey) misuse("CryptVerifySignatureA key");
  const std::string expected = fuzz_stand_in::kAcceptedSignature;
  if (length != expected.size()) return FALSE;
  for (DWORD i = 0; i < length; ++i)
    if (static_cast<char>(signature[length - 1 - i]) != expected[i]) return FALSE;
  return TRUE;
}

}  // extern "C"
