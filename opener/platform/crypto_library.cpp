#include "platform/crypto_library.h"

#include "platform/system_library.h"

namespace {

constexpr const char* kWintrustNames[] = {"WinVerifyTrust", "WTHelperProvDataFromStateData",
                                          "WTHelperGetProvSignerFromChain", "WTHelperGetProvCertFromChain"};
constexpr const char* kCrypt32Names[] = {"CertGetNameStringA", "CryptDecodeObjectEx", "CryptImportPublicKeyInfo",
                                         "CryptStringToBinaryA"};

// Each table is a row of function pointers in the order of its names.
static_assert(sizeof(WintrustEntries) == sizeof(FARPROC) * 4);
static_assert(sizeof(Crypt32Entries) == sizeof(FARPROC) * 4);

WintrustEntries g_wintrust = {};
Crypt32Entries g_crypt32 = {};
HMODULE g_wintrust_module = nullptr;
HMODULE g_crypt32_module = nullptr;
bool g_wintrust_ready = false;
bool g_crypt32_ready = false;

// Loads `library` into `*module` (once) and fills `entries` with the exports of `names`; a
// table with a missing entry stays unused.
template <typename Table, int N>
bool load_entries(const char* library, const char* const (&names)[N], HMODULE* module, Table* table) {
  if (*module == nullptr) *module = load_system_library_safely(library);
  if (*module == nullptr) return false;
  FARPROC entries[N];
  for (int i = 0; i < N; ++i) {
    entries[i] = GetProcAddress(*module, names[i]);
    if (entries[i] == nullptr) return false;
  }
  static_assert(sizeof(entries) == sizeof(Table));
  __builtin_memcpy(table, entries, sizeof(Table));
  return true;
}

}  // namespace

const WintrustEntries* wintrust_entries() {
  if (!g_wintrust_ready)
    g_wintrust_ready = load_entries("wintrust.dll", kWintrustNames, &g_wintrust_module, &g_wintrust);
  return g_wintrust_ready ? &g_wintrust : nullptr;
}

const Crypt32Entries* crypt32_entries() {
  if (!g_crypt32_ready) g_crypt32_ready = load_entries("crypt32.dll", kCrypt32Names, &g_crypt32_module, &g_crypt32);
  return g_crypt32_ready ? &g_crypt32 : nullptr;
}

void crypto_libraries_preload() {
  wintrust_entries();
  crypt32_entries();
}
