// Progress window: progress panel, error panel and the leave confirmation.
// The window makes no decisions; the opener worker drives it. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "resources/resource.h"

// Posted by a second opener to bring the running one's window forward.
constexpr UINT kMsgActivateExisting = WM_USER + 2001;  // 3025

// Progress kinds for ui_set_progress.
constexpr int kProgressPlain = 0;
constexpr int kProgressDownload = 1;
constexpr int kProgressInstall = 2;

// Button codes reported through the callback.
constexpr uint32_t kButtonLeaveConfirmed = 2;
constexpr uint32_t kButtonRetry = 16;
constexpr uint32_t kButtonJoinFromBrowser = 64;
constexpr uint32_t kButtonGetSupport = 128;
constexpr uint32_t kButtonInternetOptions = 256;

// Control ids.
constexpr uint16_t kIdRetry = 501;
constexpr uint16_t kIdJoinFromBrowser = 504;
constexpr uint16_t kIdGetSupport = 518;
constexpr uint16_t kIdInternetOptions = 522;
constexpr uint16_t kIdLeaveNo = 510;
constexpr uint16_t kIdLeaveYes = 511;

using UiButtonCallback = void (*)(void* user_data, uint32_t button_code);

// The flags word that ui_set_state stores and ui_get_flags reads back. The window acts on none
// of its bits: they belong to the worker, which forwards progress only while kProgress is set.
enum class UiPanelFlags : uint32_t {
  kNone = 0,
  kProgress = 0x20,
};

constexpr UiPanelFlags operator|(UiPanelFlags a, UiPanelFlags b) {
  return static_cast<UiPanelFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

constexpr UiPanelFlags operator&(UiPanelFlags a, UiPanelFlags b) {
  return static_cast<UiPanelFlags>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}

// True when `flags` holds at least one of `bits`.
constexpr bool has_any(UiPanelFlags flags, UiPanelFlags bits) { return (flags & bits) != UiPanelFlags::kNone; }

struct UiHandle {
  HWND window;  // none when it could not be created
  void* user_data;
  UiButtonCallback callback;
  uint32_t reserved;   // always 0
  UiPanelFlags flags;  // the worker's own flags word
};

struct ErrorInfo {
  uint32_t message_id;
  uint32_t title_id;
  uint32_t error_code;
  uint32_t show_retry;
  uint32_t show_join_from_browser;
  uint32_t show_get_support;
  uint32_t show_internet_options;
};

UiHandle* ui_create(void* user_data, UiButtonCallback callback);
void ui_destroy(UiHandle* handle);
int ui_set_state(UiHandle* handle, int state, UiPanelFlags flags, const ErrorInfo* info);
// Writes the stored flags (and the reserved word when asked); 0 for a wrong handle.
int ui_get_flags(UiHandle* handle, UiPanelFlags* flags, uint32_t* reserved);
int ui_show(UiHandle* handle);
int ui_set_progress(UiHandle* handle, int kind, int value);
void ui_activate_existing();

// Gives the key messages of the progress window and the leave window (taken off the thread's
// queue, before they are translated) the handling a dialog gives them: Tab and Shift+Tab (and
// the arrow keys) move through the visible buttons in reading order, Enter presses the focused
// button or the window's main one (Retry on an error page, Yes in the leave window), Escape
// asks to leave (No in the leave window), Alt+F4 is the close box. 1 when the message was used
// up and must not be dispatched; 0 for every other message, which goes on as usual.
int ui_route_key(const MSG* message);
