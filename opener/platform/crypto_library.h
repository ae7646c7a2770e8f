// WinTrust and Crypt32, loaded at run time from the system folder only. Neither is a KnownDLL:
// imported by the program, each would be looked for in the program's own folder first (the
// user's Downloads folder, where any web page can leave a file of that name) before any code
// of ours runs. So the import table names neither, and their entry points live here.
#pragma once

#include <windows.h>
#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>

struct WintrustEntries {
  decltype(&WinVerifyTrust) verify_trust;
  decltype(&WTHelperProvDataFromStateData) provider_data;
  decltype(&WTHelperGetProvSignerFromChain) signer;
  decltype(&WTHelperGetProvCertFromChain) certificate;
};

struct Crypt32Entries {
  decltype(&CertGetNameStringA) certificate_name;
  decltype(&CryptDecodeObjectEx) decode_object;
  decltype(&CryptImportPublicKeyInfo) import_public_key;
  decltype(&CryptStringToBinaryA) string_to_binary;
};

// The entry points, the library loaded on first use (load_system_library_safely) and kept for
// the rest of the run; none when the library or any of its entries is missing (a later call
// tries again). Main thread only, like every signature check.
const WintrustEntries* wintrust_entries();
const Crypt32Entries* crypt32_entries();

// Loads both at start-up, right after the library search is limited to the system folder.
// Where the system cannot limit it (Windows 7 and Vista without KB2533623), and where a
// system DLL's delayed import does not honour the limit (seen under Wine: its TLS provider
// loads Crypt32 by name from the program's folder first), a load by name gets the copy that is
// already loaded, so loading them from the system folder first keeps a planted copy out.
void crypto_libraries_preload();
