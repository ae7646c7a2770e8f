#include "platform/system_probes.h"

#include "platform/byte_buffer.h"
#include "platform/system_library.h"

namespace {

// Processor tests: -1 until computed.
int g_is_arm64 = -1;
int g_is_64bit = -1;

constexpr DWORD kTls11 = 0x200;
constexpr DWORD kTls12 = 0x800;

constexpr const char* kVc90ProductCodes[] = {
    "{1F1C2DFC-2D24-3E06-BCB8-725134ADF989}", "{9BE518E6-ECC6-35A9-88E4-87755C07200F}",
    "{FF66E9F6-83E7-3A3E-AF14-8DE9A809A6A4}", "{9A25302D-30C0-39D9-BD6F-21E6EC160475}",
    "{A09D5493-0D9F-3211-B3BF-DD7ABBB318C1}", "{F2E0402D-AA60-32E3-8480-39AD5CE79DF2}",
    "{CC1DB186-550F-3CFE-A2A9-EBA5E5A34BC1}", "{09298F26-A95C-31E2-9D95-2C60F586F075}",
    "{31B44A9A-7CFE-3039-AEAE-A664F3C5F7BD}", "{E3F7F270-4ADD-3DA6-8B35-A924C134D49F}",
    "{9B775AA1-7B10-379A-9B16-7E373790568C}", "{DCB46B42-723F-350E-B18A-449BC6C21636}",
    "{09C0A8D5-EEC1-369D-8C7A-2E2DD17DCA5E}", "{86CE1746-9EFF-3C9C-8755-81EA8903AC34}",
    "{CA8A885F-E95B-3FC6-BB91-F4D9377C7686}", "{820B6609-4C97-3A2B-B644-573B06A0F0CC}",
    "{6AFCA4E1-9B78-3640-8F72-A7BF33448200}", "{F03CB3EF-DC16-35CE-B3C1-C68EA09E5E97}",
    "{402ED4A1-8F5B-387A-8688-997ABF58B8F2}", "{887868A2-D6DE-3255-AA92-AA0B5A59B874}",
    "{527BBE2F-1FED-3D8B-91CB-4DB0F838E69E}", "{57660847-B1F7-35BD-9118-F62EB863A598}",
};
constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char kInternetSettingsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

bool uninstall_entry_exists(const char* product_code) {
  char key_name[128];
  uint32_t n = 0;
  for (const char* p = kUninstallKey; *p != 0;) key_name[n++] = *p++;
  for (const char* p = product_code; *p != 0 && n + 1 < sizeof(key_name);) key_name[n++] = *p++;
  key_name[n] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_name, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// Any "x86_microsoft.vc90.crt_*" entry in the side-by-side folder. Without a Windows
// directory or a working buffer the runtime counts as installed.
bool side_by_side_runtime_present() {
  char windows[MAX_PATH];
  const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return true;
  ByteBuffer* pattern = buffer_new(MAX_PATH + 64);
  if (pattern == nullptr || !buffer_append_text(pattern, windows) ||
      !buffer_append_text(pattern, "\\winsxs\\x86_microsoft.vc90.crt_*") || buffer_cstr(pattern) == nullptr) {
    buffer_free(pattern);
    return true;
  }
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(buffer_cstr(pattern), &found);
  buffer_free(pattern);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

}  // namespace

bool is_vc90_runtime_installed() {
  for (const char* code : kVc90ProductCodes) {
    if (uninstall_entry_exists(code)) return true;
  }
  return side_by_side_runtime_present();
}

bool is_tls11_and_12_enabled() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LONG read = RegQueryValueExA(key, "SecureProtocols", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS && type == REG_DWORD && (value & (kTls11 | kTls12)) == (kTls11 | kTls12);
}

int is_arm64_machine(void) {
  if (g_is_arm64 >= 0) return g_is_arm64;
  using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  auto fn = proc_as<IsWow64Process2Fn>(resolve_system_export("IsWow64Process2"));
  USHORT process_machine = 0;
  USHORT native_machine = 0;
  g_is_arm64 = fn && fn(GetCurrentProcess(), &process_machine, &native_machine) && (native_machine & 0xAA64) == 0xAA64;
  return g_is_arm64;
}

int is_64bit_windows(void) {
  if (g_is_64bit >= 0) return g_is_64bit;
  using GetSystemWow64DirectoryFn = UINT(WINAPI*)(LPSTR, UINT);
  auto fn = proc_as<GetSystemWow64DirectoryFn>(resolve_system_export("GetSystemWow64DirectoryA"));
  char folder[260];
  g_is_64bit = fn && fn(folder, sizeof(folder)) != 0;
  return g_is_64bit;
}
