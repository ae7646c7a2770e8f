// The work window's messages from other processes: WM_COPYDATA of every type (installer
// reports 10, 15 and 20; launch and quit requests 25 and 26, deferred through 1225), the
// forwarding message 1224, and forged 1225 messages (foreign numbers, blocks made by the
// sender, blocks already handled or freed with the window). The input is a small program
// of such messages; the window procedure and the join flow's handlers are the opener's own.
// The flow itself is never started here, so it stands idle: a forwarded launch request is
// handed to a running client at once, and installer reports find no join to act on.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flow/join_flow.h"
#include "platform/byte_buffer.h"
#include "platform/log.h"
#include "platform/message_window.h"
#include "steps/client_launch.h"
#include "stand_ins.h"

namespace {

constexpr uint32_t kForwardedTextMax = 8191;
constexpr size_t kDataMax = 20000;

void check(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "work window: %s\n", what);
  abort();
}

// ---- what the opener's peers see
int g_forwarded = 0;
LRESULT CALLBACK localhost_window(HWND, UINT message, WPARAM, LPARAM lparam) {
  if (message != WM_COPYDATA) return 0;
  const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  check(copy->dwData == 0 && copy->cbData == 8, "forwarded 1224 of another shape");
  ++g_forwarded;
  return 0;
}

LRESULT CALLBACK client_window(HWND, UINT message, WPARAM, LPARAM lparam) {
  if (message != WM_COPYDATA) return 0;
  const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  const char* text = static_cast<const char*>(copy->lpData);
  check(copy->cbData > 0 && text[copy->cbData - 1] == 0, "link sent to the client without its terminator");
  return 0;  // accepted
}

HWND make_window(const char* class_name, WNDPROC procedure) {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = procedure;
  window_class.lpszClassName = class_name;
  RegisterClassA(&window_class);
  return CreateWindowExA(0, class_name, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Every "--url=" and "_k" that reaches the log is followed by a mask.
void check_log_masked() {
  const std::string& log = fuzz_stand_in::written_bytes();
  for (const char* secret : {"--url=", "_k"}) {
    const size_t length = strlen(secret);
    for (size_t at = log.find(secret); at != std::string::npos; at = log.find(secret, at + 1)) {
      check(at + length < log.size() && log[at + length] == '<', "a secret reached the log unmasked");
    }
  }
}

void check_record() {
  const LaunchRecord* record = launch_record();
  if (record == nullptr || record->text == nullptr) return;
  check(record->text->length <= kForwardedTextMax, "forwarded text kept beyond its limit");
  check(record->mode >= kLaunchRecordQuery && record->mode <= kLaunchRecordAction, "launch record mode");
}

struct Run {
  MessageWindowHandlers handlers = {nullptr, work_msg_copy_data_dispatch, work_msg_raw_hook};
  HWND window = nullptr;
  std::vector<WPARAM> seen_blocks;               // 1225 numbers the opener posted itself
  std::vector<DeferredCopyData*> forged_blocks;  // blocks made by a foreign sender
};

void send_copy_data(FuzzedDataProvider& in, Run& run) {
  static const uint32_t kTypes[] = {10, 15, 20, 25, 26, 0, 1, 0xFFFFFFFFu};
  const uint32_t type = in.PickValueInArray(kTypes);
  const std::string bytes = in.ConsumeRandomLengthString(kDataMax);
  const bool no_data = in.ConsumeBool() && bytes.empty();
  COPYDATASTRUCT copy = {type, static_cast<DWORD>(bytes.size()), no_data ? nullptr : const_cast<char*>(bytes.data())};
  check(SendMessageA(run.window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)) == 0, "WM_COPYDATA answer");
  fuzz_stand_in::PostedMessage newest;
  if (fuzz_stand_in::newest_posted(&newest) && newest.message == kMsgDeferredCopyData)
    run.seen_blocks.push_back(newest.wparam);
}

void post_forged_block(FuzzedDataProvider& in, Run& run) {
  auto* block = static_cast<DeferredCopyData*>(calloc(1, sizeof(DeferredCopyData)));
  const std::string bytes = in.ConsumeRandomLengthString(64) + std::string(1, '\0');
  block->type = in.ConsumeBool() ? kCopyDataLaunchRequest : kCopyDataQuitRequest;
  block->length = static_cast<uint32_t>(bytes.size());
  block->data = malloc(bytes.size());
  memcpy(block->data, bytes.data(), bytes.size());
  run.forged_blocks.push_back(block);
  PostMessageA(run.window, kMsgDeferredCopyData, reinterpret_cast<WPARAM>(block), 0);
}

void run_step(FuzzedDataProvider& in, Run& run) {
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
    case 1: send_copy_data(in, run); break;
    case 2:  // 1224: forwarded to the local host window with this process's id
      PostMessageA(run.window, kMsgForwardToLocalhost, in.ConsumeIntegral<WPARAM>(), 0);
      break;
    case 3:  // 1225 with a number of the sender's choosing
      PostMessageA(run.window, kMsgDeferredCopyData, in.ConsumeIntegral<WPARAM>(), 0);
      break;
    case 4: post_forged_block(in, run); break;
    case 5:  // 1225 again with a block number the opener posted before
      if (!run.seen_blocks.empty())
        PostMessageA(run.window, kMsgDeferredCopyData,
                     run.seen_blocks[in.ConsumeIntegralInRange<size_t>(0, run.seen_blocks.size() - 1)], 0);
      break;
    case 6:
      fuzz_stand_in::pump_posted_messages();
      check_record();
      break;
    case 7:  // a full queue
      fuzz_stand_in::set_post_fails(in.ConsumeBool());
      break;
    case 8:  // the window goes and comes back: its waiting blocks are freed with it
      DestroyWindow(run.window);
      run.window = work_msg_window_create(kWorkWindowClass, &run.handlers);
      check(run.window != nullptr, "work window not created again");
      break;
    default:  // the local host window and a running client come and go
      if (in.ConsumeBool()) {
        if (!FindWindowA(kLocalhostWindowClass, nullptr)) make_window(kLocalhostWindowClass, localhost_window);
      } else if (!FindWindowA(kClientWindowClass, nullptr)) {
        // With a running client that accepts, the idle flow hands the link over at once.
        make_window(kClientWindowClass, client_window);
      }
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool log_ready = false;
  if (!log_ready) {
    log_open("C:\\fuzz");
    log_ready = true;
  }
  FuzzedDataProvider in(data, size);
  fuzz_stand_in::reset_written_bytes();
  fuzz_stand_in::set_post_fails(false);
  Run run;
  run.window = work_msg_window_create(kWorkWindowClass, &run.handlers);
  check(run.window != nullptr, "work window not created");
  for (int step = 0; step < 48 && in.remaining_bytes() > 0; ++step) run_step(in, run);
  fuzz_stand_in::set_post_fails(false);
  fuzz_stand_in::pump_posted_messages();
  check_record();
  check_log_masked();

  DestroyWindow(run.window);
  fuzz_stand_in::reset_windows();
  for (DeferredCopyData* block : run.forged_blocks) {
    free(block->data);
    free(block);
  }
  launch_record_free();
  return 0;
}
