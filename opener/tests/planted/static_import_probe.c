/* A program that imports WinTrust and Crypt32 by its import table, as the opener once did:
   started from a folder that holds planted copies of them, it shows whether the loader picks
   those copies up (the control of the planted-library test). Exits with 0. */
#include <windows.h>
#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>

int main(void) {
  /* Referenced, never called: the references alone put both DLLs into the import table. */
  void* volatile entries[2] = {(void*)(INT_PTR)WinVerifyTrust, (void*)(INT_PTR)CertGetNameStringA};
  return entries[0] != NULL && entries[1] != NULL ? 0 : 1;
}
