// A message-only work window for messages from other processes, the deferral of WM_COPYDATA
// requests to a later posted message, and WM_COPYDATA sending with a bounded wait. The window's
// class, the request types and what they mean are the caller's.
#pragma once

#include <windows.h>

#include <cstdint>

// Routine (user data, type, data, length) for every WM_COPYDATA of the work window.
typedef void (*CopyDataHandler)(void* user_data, uint32_t type, const void* data, uint32_t length);
// Routine (window, message, wParam, lParam) for every message of the work window.
typedef void (*RawMessageHook)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Stored on the work window as the property "MESSAGEWNDOBJ".
struct MessageWindowHandlers {
  void* user_data;
  CopyDataHandler copy_data_handler;
  RawMessageHook raw_message_hook;
};

// Heap block that carries a deferred WM_COPYDATA to message 1225.
struct DeferredCopyData {
  void* user_data;  // the copy-data handler's user data (pointer-sized)
  uint32_t type;
  uint32_t length;
  void* data;  // heap copy of the data
};

inline constexpr char kWorkWindowProperty[] = "MESSAGEWNDOBJ";
inline constexpr UINT kMsgDeferredCopyData = WM_USER + 201;  // 1225

// How long a WM_COPYDATA sent to another process may take before it counts as refused.
inline constexpr UINT kCopyDataTimeoutMs = 15000;

// Routine (user data, type, data, length) for a deferred request taken from message 1225.
typedef void (*DeferredRequestHandler)(void* user_data, uint32_t type, const void* data, uint32_t length);

// Creates the work window of class `class_name` with the handlers record (which must outlive
// the window).
HWND work_msg_window_create(const char* class_name, MessageWindowHandlers* handlers);

// Window procedure of the work window.
LRESULT CALLBACK work_msg_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The work window created by this process, or null.
HWND work_msg_window();

// FindWindowA with the class and no title; null for a missing name.
HWND find_window_by_class(const char* class_name);

// Sends WM_COPYDATA {type, length, data} to the top-level window of the class, waiting at
// most kCopyDataTimeoutMs (a hung receiver counts as refused). 1 when the receiver answered 0;
// 0 when no window, another answer or no answer in time.
int copy_data_send(const char* class_name, uint32_t type, const void* data, uint32_t length);
int copy_data_send_within(const char* class_name, uint32_t type, const void* data, uint32_t length, UINT timeout_ms);

// Copies a WM_COPYDATA into a DeferredCopyData block and posts 1225 to `window`.
// The block is freed at once when the post fails. Returns true when posted.
bool work_msg_defer(HWND window, void* user_data, uint32_t type, const void* data, uint32_t length);

// Message 1225: hands a block this process posted to `handler` and frees it; a pointer that
// this process did not post is ignored.
void work_msg_handle_deferred(DeferredCopyData* block, DeferredRequestHandler handler, void* user_data);
