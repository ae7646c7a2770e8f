// The message-only work window and the cross-process messages it receives or forwards.
#include "platform/message_window.h"

#include "platform/byte_buffer.h"

namespace {

// Set by the latest successful work_msg_window_create and cleared when that window gets
// WM_NCDESTROY.
HWND g_work_window = nullptr;

// Blocks posted with message 1225 and not yet handled. Any process of the desktop can
// post 1225 with a wParam of its choosing; only a block found here is ever touched.
constexpr uint32_t kMaxPendingBlocks = 64;
DeferredCopyData* g_pending[kMaxPendingBlocks] = {};

// Fails once all 64 slots are taken; the caller still owns the block then and has to free it.
bool pending_add(DeferredCopyData* block) {
  for (DeferredCopyData*& slot : g_pending) {
    if (slot == nullptr) {
      slot = block;
      return true;
    }
  }
  return false;
}

bool pending_take(DeferredCopyData* block) {
  // Free slots hold null, so a null block would otherwise match one and count as found.
  if (block == nullptr) return false;
  for (DeferredCopyData*& slot : g_pending) {
    // Only the addresses are compared and the block is not read, so a made-up pointer is never
    // followed. Clearing the slot makes a second message with the same address fail.
    if (slot == block) {
      slot = nullptr;
      return true;
    }
  }
  return false;
}

using ChangeWindowMessageFilterFn = BOOL(WINAPI*)(UINT message, DWORD flag);
constexpr DWORD kMessageFilterAdd = 1;  // MSGFLT_ADD

// Lets WM_COPYDATA from processes of lower integrity reach the window, where the
// system knows the routine.
void allow_copy_data_from_lower_integrity() {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  if (user32 == nullptr) return;
  auto change_filter = reinterpret_cast<ChangeWindowMessageFilterFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilter")));
  if (change_filter != nullptr) change_filter(WM_COPYDATA, kMessageFilterAdd);
}

void free_block(DeferredCopyData* block) {
  if (block == nullptr) return;
  // The block holds the only pointer to its data copy, so the data goes first.
  heap_free(block->data);
  heap_free(block);
}

}  // namespace

HWND work_msg_window_create(const char* class_name, MessageWindowHandlers* handlers) {
  if (class_name == nullptr || handlers == nullptr) return nullptr;
  WNDCLASSA window_class = {};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = work_msg_window_proc;
  window_class.lpszClassName = class_name;
  RegisterClassA(&window_class);  // an existing registration is fine
  HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, class_name, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) return nullptr;
  allow_copy_data_from_lower_integrity();
  // Messages sent during CreateWindowExA arrive before this property exists and go to
  // DefWindowProcA. Only the pointer is stored, so handlers must outlive the window.
  SetPropA(window, kWorkWindowProperty, handlers);
  g_work_window = window;
  return window;
}

LRESULT CALLBACK work_msg_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* handlers = static_cast<MessageWindowHandlers*>(GetPropA(window, kWorkWindowProperty));
  if (handlers == nullptr) return DefWindowProcA(window, message, wparam, lparam);
  if (message == WM_COPYDATA && lparam != 0 && handlers->copy_data_handler != nullptr) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // lpData is valid only while this message is being handled; a handler that needs the bytes
    // later has to copy them, as work_msg_defer does.
    handlers->copy_data_handler(handlers->user_data, static_cast<uint32_t>(data->dwData), data->lpData, data->cbData);
  }
  // The hook sees WM_COPYDATA too, after its own handler, and cannot change the result.
  if (handlers->raw_message_hook != nullptr) handlers->raw_message_hook(window, message, wparam, lparam);
  // Zero is the answer that copy_data_send_within counts as accepted.
  if (message == WM_COPYDATA) return 0;
  if (message == WM_NCDESTROY) {
    RemovePropA(window, kWorkWindowProperty);
    // The pending blocks are dropped only with the current work window; the end of an older one
    // leaves them alone.
    if (window == g_work_window) {
      g_work_window = nullptr;
      for (DeferredCopyData*& slot : g_pending) {  // posts that will never be handled
        free_block(slot);
        slot = nullptr;
      }
    }
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND work_msg_window() { return g_work_window; }

HWND find_window_by_class(const char* class_name) {
  // FindWindowA takes a null class as a match for any class, so null is refused here.
  if (class_name == nullptr) return nullptr;
  return FindWindowA(class_name, nullptr);
}

int copy_data_send_within(const char* class_name, uint32_t type, const void* data, uint32_t length, UINT timeout_ms) {
  HWND window = find_window_by_class(class_name);
  if (window == nullptr) return 0;
  COPYDATASTRUCT copy = {};
  copy.dwData = type;
  copy.cbData = length;
  copy.lpData = const_cast<void*>(data);
  // A hung receiver must not freeze the opener: no answer in time counts as a refusal.
  DWORD_PTR answer = 1;
  if (!SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL | SMTO_ABORTIFHUNG,
                           timeout_ms, &answer)) {
    return 0;
  }
  return answer == 0 ? 1 : 0;
}

int copy_data_send(const char* class_name, uint32_t type, const void* data, uint32_t length) {
  return copy_data_send_within(class_name, type, data, length, kCopyDataTimeoutMs);
}

// Copies the data and posts the address of the copy, so the caller may release its own data on
// return. After true, the block belongs to the pending table until work_msg_handle_deferred or the
// window's end frees it.
bool work_msg_defer(HWND window, void* user_data, uint32_t type, const void* data, uint32_t length) {
  if (window == nullptr || data == nullptr || length == 0) return false;
  auto* block = static_cast<DeferredCopyData*>(heap_alloc_zero(sizeof(DeferredCopyData)));
  if (block == nullptr) return false;
  block->user_data = user_data;
  block->type = type;
  block->length = length;
  block->data = heap_alloc(length);
  if (block->data == nullptr) {
    free_block(block);
    return false;
  }
  mem_copy(block->data, data, length);
  // Registered before posting: the window's thread may handle the message before PostMessageA
  // returns, and would then reject an unlisted block.
  if (!pending_add(block)) {
    free_block(block);
    return false;
  }
  if (!PostMessageA(window, kMsgDeferredCopyData, reinterpret_cast<WPARAM>(block), 0)) {
    // Without this the slot would keep pointing at freed memory.
    pending_take(block);
    free_block(block);
    return false;
  }
  return true;
}

void work_msg_handle_deferred(DeferredCopyData* block, DeferredRequestHandler handler, void* user_data) {
  // The block leaves the table before the handler runs, so if the handler destroys the window, the
  // WM_NCDESTROY cleanup does not free it a second time.
  if (!pending_take(block)) return;  // not a block of ours
  // The handler gets the user_data passed to this call, not the one stored in the block, and the
  // data lives only until it returns.
  if (handler != nullptr) handler(user_data, block->type, block->data, block->length);
  free_block(block);
}
