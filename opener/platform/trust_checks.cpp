#include "platform/trust_checks.h"

#include <windows.h>
#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlobj.h>

#include "opener_settings.h"
#include "platform/crypto_library.h"
#include "platform/http_request.h"

namespace {

ShellOpenHook g_shell_open_hook = nullptr;

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (!*text || lower_ascii(*text) != *prefix) return false;
  return true;
}

bool text_equals(const char* a, const char* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// ---- code signing

wchar_t* to_wide(const char* text, UINT code_page) {
  int n = MultiByteToWideChar(code_page, 0, text, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  wchar_t* wide = static_cast<wchar_t*>(heap_alloc_zero(sizeof(wchar_t) * static_cast<size_t>(n)));
  if (wide && MultiByteToWideChar(code_page, 0, text, -1, wide, n) <= 0) {
    heap_free(wide);
    return nullptr;
  }
  return wide;
}

LONG verify_trust(const WintrustEntries* wintrust, WINTRUST_DATA* data, DWORD state_action) {
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  data->dwStateAction = state_action;
  return wintrust->verify_trust(nullptr, &action, data);
}

// The simple display name of the leaf certificate of signer 0 equals expected.
bool first_signer_is(const WintrustEntries* wintrust, const Crypt32Entries* crypt32, HANDLE state,
                     const char* expected) {
  CRYPT_PROVIDER_DATA* provider = wintrust->provider_data(state);
  if (!provider || provider->csSigners == 0) return false;
  CRYPT_PROVIDER_SGNR* signer = wintrust->signer(provider, 0, FALSE, 0);
  CRYPT_PROVIDER_CERT* leaf = signer ? wintrust->certificate(signer, 0) : nullptr;
  if (!leaf || !leaf->pCert) return false;
  DWORD size = crypt32->certificate_name(leaf->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  ByteBuffer* name = size > 1 ? buffer_new(size + 1) : nullptr;
  if (!name) return false;
  crypt32->certificate_name(leaf->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name->data, size);
  bool same = text_equals(name->data, expected);
  buffer_free(name);
  return same;
}

// ---- launch targets

bool is_absolute_path(const char* path) {
  return path[0] == '\\' || path[0] == '/' || (path[0] != 0 && path[1] == ':');
}

bool admits(LaunchTargetKind kind, const char* target) {
  if (!target) return false;
  switch (kind) {
    case launch_target_web_link: return starts_with_nocase(target, "http:") || starts_with_nocase(target, "https:");
    case launch_target_program: {
      if (!is_absolute_path(target)) return true;
      DWORD attributes = GetFileAttributesA(target);
      return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    case launch_target_signed_executable: return is_os_older_than_vista() || verify_file_signature(target, nullptr);
  }
  return false;
}

template <typename T>
void release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

BSTR bstr_from(const char* text) {
  wchar_t* wide = to_wide(text ? text : "", CP_UTF8);
  BSTR result = wide ? SysAllocString(wide) : nullptr;
  heap_free(wide);
  return result;
}

// Asks the desktop window's shell application object to run the target, so that it starts
// with the rights of the desktop user rather than ours.
bool open_via_desktop_shell(const char* verb, const char* target, const char* arguments, int show_command) {
  HRESULT init = CoInitialize(nullptr);
  IShellWindows* windows = nullptr;
  IDispatch* desktop = nullptr;
  IServiceProvider* services = nullptr;
  IShellBrowser* browser = nullptr;
  IShellView* view = nullptr;
  IDispatch* background = nullptr;
  IShellFolderViewDual* folder_view = nullptr;
  IDispatch* application = nullptr;
  IShellDispatch2* shell = nullptr;
  bool ok = false;

  VARIANT location, empty;
  VariantInit(&location);
  VariantInit(&empty);
  location.vt = VT_I4;
  location.lVal = CSIDL_DESKTOP;
  LONG hwnd = 0;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                 reinterpret_cast<void**>(&windows))) &&
      windows->FindWindowSW(&location, &empty, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, &desktop) == S_OK && desktop &&
      SUCCEEDED(desktop->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services))) &&
      SUCCEEDED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, reinterpret_cast<void**>(&browser))) &&
      SUCCEEDED(browser->QueryActiveShellView(&view)) &&
      SUCCEEDED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(&background))) &&
      SUCCEEDED(background->QueryInterface(IID_IShellFolderViewDual, reinterpret_cast<void**>(&folder_view))) &&
      SUCCEEDED(folder_view->get_Application(&application)) &&
      SUCCEEDED(application->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void**>(&shell)))) {
    VARIANT args, dir, operation, show;
    VariantInit(&args);
    VariantInit(&dir);
    VariantInit(&operation);
    VariantInit(&show);
    args.vt = dir.vt = operation.vt = VT_BSTR;
    args.bstrVal = bstr_from(arguments);
    dir.bstrVal = bstr_from("");
    operation.bstrVal = bstr_from(verb);
    show.vt = VT_UI4;
    show.ulVal = static_cast<ULONG>(show_command);
    BSTR file = bstr_from(target);
    ok = file && SUCCEEDED(shell->ShellExecute(file, args, dir, operation, show));
    SysFreeString(file);
    VariantClear(&args);
    VariantClear(&dir);
    VariantClear(&operation);
  }
  release(shell);
  release(application);
  release(folder_view);
  release(background);
  release(view);
  release(browser);
  release(services);
  release(desktop);
  release(windows);
  if (SUCCEEDED(init)) CoUninitialize();
  return ok;
}

}  // namespace

bool verify_file_signature(const char* path, const char* expected_signer) {
  if (!path) return false;
  const char* expected = expected_signer ? expected_signer : kOpenerSignerName;
  const WintrustEntries* wintrust = wintrust_entries();
  const Crypt32Entries* crypt32 = crypt32_entries();
  if (!wintrust || !crypt32) return false;
  // The path comes from the ANSI routines (module, temporary and profile folders, the
  // installer's report) and the file is opened below with CreateFileA: the wide path must name
  // that same file, so it is converted from the ANSI code page. Read as UTF-8, an accented
  // folder such as "José" turns into a replacement character and names no file, which fails
  // the check wherever it has only the path to go by.
  wchar_t* wide_path = to_wide(path, CP_ACP);
  if (!wide_path) return false;
  // A file that cannot be opened is not an error here: the check then runs on the path alone.
  // Nobody may write, rename or delete the file while it is read for the check (it may be
  // held for its start already: that handle shares reading too).
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);

  WINTRUST_FILE_INFO file_info;
  mem_zero(&file_info, sizeof file_info);
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = wide_path;
  file_info.hFile = file != INVALID_HANDLE_VALUE ? file : nullptr;

  WINTRUST_DATA data;
  mem_zero(&data, sizeof data);
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
  data.dwUIContext = WTD_UICONTEXT_EXECUTE;

  LONG result = verify_trust(wintrust, &data, WTD_STATEACTION_VERIFY);
  if (result == static_cast<LONG>(CERT_E_REVOCATION_FAILURE)) {
    verify_trust(wintrust, &data, WTD_STATEACTION_CLOSE);
    data.hWVTStateData = nullptr;
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    result = verify_trust(wintrust, &data, WTD_STATEACTION_VERIFY);
  }
  bool valid = result == 0 && first_signer_is(wintrust, crypt32, data.hWVTStateData, expected);
  verify_trust(wintrust, &data, WTD_STATEACTION_CLOSE);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  heap_free(wide_path);
  return valid;
}

bool is_allowed_service_url(const ByteBuffer* address) {
  if (!address || !address->data || address->length == 0 || !wininet_load()) return false;
  char host[256];
  URL_COMPONENTSA parts;
  mem_zero(&parts, sizeof parts);
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host;
  if (!qInternetCrackUrlA(address->data, address->length, 0, &parts)) return false;
  uint32_t host_length = parts.dwHostNameLength;
  if (host_length == 0 || host_length >= sizeof host) return false;
  for (uint32_t i = 0; i < host_length; ++i) {
    bool allowed = false;
    for (const char* c = kOpenerHostCharset; *c && !allowed; ++c) allowed = host[i] == *c;
    if (!allowed) return false;
  }
  for (const char* domain : kOpenerServiceDomains) {
    if (host_in_domain(host, host_length, domain)) return true;
  }
  return false;
}

bool host_in_domain(const char* host, uint32_t length, const char* domain) {
  const uint32_t n = cstr_length(domain);
  if (!host || n == 0 || length < n) return false;
  ByteBuffer view;
  buffer_view(host, length, &view);
  if (length == n) return buffer_compare(&view, domain, n) == 0;
  // Only the first occurrence of '.' + domain counts, and it must end the host.
  for (uint32_t i = 0; i + n < length; ++i) {
    ByteBuffer rest;
    buffer_view(host + i + 1, length - i - 1, &rest);
    if (host[i] == '.' && buffer_compare(&rest, domain, n) == 0) return i + 1 + n == length;
  }
  return false;
}

HANDLE hold_file_for_start(const char* path) {
  if (!path) return INVALID_HANDLE_VALUE;
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

namespace {

int open_admitted_target(LaunchTargetKind kind, const char* verb, const char* target, const char* arguments,
                         int show_command) {
  if (!admits(kind, target)) return kShellOpenRefused;
  bool via_desktop_shell = kind == launch_target_web_link && !is_os_older_than_vista() && is_running_as_admin();
  if (g_shell_open_hook) return g_shell_open_hook(kind, verb, target, arguments, show_command, via_desktop_shell);
  if (via_desktop_shell)
    return open_via_desktop_shell(verb, target, arguments, show_command) ? kShellOpenViaDesktopShell
                                                                         : kShellOpenDesktopShellFailed;
  HINSTANCE result = ShellExecuteA(nullptr, verb, target, arguments, nullptr, show_command);
  return static_cast<int>(reinterpret_cast<INT_PTR>(result));
}

}  // namespace

int shell_open_target(LaunchTargetKind kind, const char* verb, const char* target, const char* arguments,
                      int show_command) {
  if (kind != launch_target_signed_executable) return open_admitted_target(kind, verb, target, arguments, show_command);
  // The file that was checked is the file that runs: it is held from its check until its
  // process has started. A file that cannot be held (open elsewhere for writing) is refused.
  HANDLE held = hold_file_for_start(target);
  if (held == INVALID_HANDLE_VALUE) return kShellOpenRefused;
  const int code = open_admitted_target(kind, verb, target, arguments, show_command);
  CloseHandle(held);
  return code;
}

bool is_running_as_admin() {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                0, &administrators))
    return false;
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member != FALSE;
}

bool is_os_older_than_vista() {
  OSVERSIONINFOEXA version;
  mem_zero(&version, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 0;
  version.wServicePackMajor = 0;
  version.wServicePackMinor = 0;
  ULONGLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMINOR, VER_GREATER_EQUAL);
  if (VerifyVersionInfoA(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR,
                         mask))
    return false;
  return GetLastError() == ERROR_OLD_WIN_VERSION;
}

void shell_open_set_hook(ShellOpenHook hook) { g_shell_open_hook = hook; }
