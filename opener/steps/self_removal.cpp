// The self-removal copy started after a finished join: a temporary copy of the opener that
// deletes the opener file once it has ended.
#include "steps/self_removal.h"

#include "platform/byte_buffer.h"
#include "platform/trust_checks.h"

namespace {

constexpr uint32_t kPathBufferSize = 1024;

}  // namespace

void spawn_self_removal() {
  char self[kPathBufferSize];
  const DWORD self_length = GetModuleFileNameA(nullptr, self, kPathBufferSize);
  if (self_length == 0 || self_length >= kPathBufferSize) return;
  char temp_folder[MAX_PATH + 1];
  const DWORD folder_length = GetTempPathA(sizeof(temp_folder), temp_folder);
  if (folder_length == 0 || folder_length > MAX_PATH) return;
  char copy[MAX_PATH + 1];
  copy[0] = 0;
  if (GetTempFileNameA(temp_folder, "qm", 0, copy) == 0 || copy[0] == 0) return;
  CopyFileA(self, copy, FALSE);
  // The check runs on the copy that is started, which the temporary folder leaves open to
  // others: it is held from its check until its process has started.
  HANDLE held = hold_file_for_start(copy);
  if (held == INVALID_HANDLE_VALUE || !verify_file_signature(copy, nullptr)) {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    DeleteFileA(copy);  // nothing will run it
    return;
  }
  ByteBuffer* line = buffer_new(2048);
  if (line != nullptr && buffer_append_text(line, "\"") && buffer_append_text(line, copy) &&
      buffer_append_text(line, "\" ") && buffer_append_text(line, kCleanupMarker) && buffer_append_text(line, self) &&
      buffer_cstr(line) != nullptr) {
    STARTUPINFOA startup;
    mem_zero(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    mem_zero(&process, sizeof(process));
    if (CreateProcessA(nullptr, buffer_cstr(line), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  CloseHandle(held);
  buffer_free(line);
}
