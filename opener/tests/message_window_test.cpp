// The work window: copy-data dispatch, deferral of types 25 and 26 through message 1225,
// forwarding of 1224, and copy_data_send / find_window_by_class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "steps/client_launch.h"
#include "steps/installer.h"
#include "flow/join_flow.h"
#include "data/o2/o2_helpers.h"
#include "platform/byte_buffer.h"
#include "platform/message_window.h"

namespace {

int g_deferred_handled = 0;
void counting_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgDeferredCopyData) ++g_deferred_handled;
  work_msg_raw_hook(window, message, wparam, lparam);
}

class WorkWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    g_deferred_handled = 0;
    window_ = work_msg_window_create(kWorkWindowClass, &handlers_);
    ASSERT_NE(nullptr, window_);
  }
  void TearDown() override {
    DestroyWindow(window_);
    launch_record_free();
  }
  LRESULT Send(uint32_t type, const void* data, uint32_t size) {
    COPYDATASTRUCT copy = {type, size, const_cast<void*>(data)};
    return SendMessageA(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
  }
  // Pumps this thread's queue; true when a quit message came by.
  static bool PumpSawQuit() {
    bool quit = false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) quit = true;
      DispatchMessageA(&message);
    }
    return quit;
  }
  MessageWindowHandlers handlers_ = {nullptr, work_msg_copy_data_dispatch, counting_hook};
  HWND window_ = nullptr;
};

// Windows leaves message-only windows out of FindWindowA; Wine finds them as well, so only
// the message-only lookup is checked here.
TEST_F(WorkWindow, IsMessageOnly) {
  EXPECT_EQ(window_, work_msg_window());
  EXPECT_EQ(window_, FindWindowExA(HWND_MESSAGE, nullptr, kWorkWindowClass, nullptr));
  EXPECT_EQ(nullptr, find_window_by_class(nullptr));
}

TEST_F(WorkWindow, LaunchRequestIsHandledAfterTheSendReturned) {
  const char request[] = "\"C:\\q.exe\" \"--url=zazerer://x\"";
  EXPECT_EQ(0, Send(kCopyDataLaunchRequest, request, sizeof(request)));
  EXPECT_EQ(nullptr, launch_record());  // deferred: nothing handled inside the send
  EXPECT_EQ(0, g_deferred_handled);
  PumpSawQuit();
  EXPECT_EQ(1, g_deferred_handled);
  ASSERT_NE(nullptr, launch_record());
  EXPECT_EQ(kLaunchRecordUrlArg, launch_record()->mode);
  EXPECT_EQ(std::string(request), std::string(launch_record()->text->data, launch_record()->text->length));
}

TEST_F(WorkWindow, QuitRequestNeedsAU) {
  EXPECT_EQ(0, Send(kCopyDataQuitRequest, "X", 2));
  EXPECT_FALSE(PumpSawQuit());
  EXPECT_EQ(0, Send(kCopyDataQuitRequest, "Up", 3));
  EXPECT_TRUE(PumpSawQuit());
  EXPECT_EQ(2, g_deferred_handled);
  EXPECT_EQ(0, Send(kCopyDataQuitRequest, nullptr, 0));  // no data: nothing deferred
  EXPECT_FALSE(PumpSawQuit());
  EXPECT_EQ(2, g_deferred_handled);
}

TEST_F(WorkWindow, InstallerReportsReachTheInstallerWithTheirSizeRules) {
  const int32_t percent = 37;
  EXPECT_EQ(0, Send(99, &percent, 4));  // other types are ignored
  EXPECT_EQ(0, Send(10, &percent, 2));
  EXPECT_FALSE(installer_progress_seen());
  EXPECT_EQ(0, Send(10, &percent, 4));
  EXPECT_TRUE(installer_progress_seen());
}

TEST_F(WorkWindow, ForeignBlockPointersAreIgnored) {
  char data[] = "U";
  DeferredCopyData block = {nullptr, kCopyDataQuitRequest, 2, data};
  PostMessageA(window_, kMsgDeferredCopyData, reinterpret_cast<WPARAM>(&block), 0);
  PostMessageA(window_, kMsgDeferredCopyData, 12345, 0);
  EXPECT_FALSE(PumpSawQuit());
  EXPECT_EQ(data, block.data);
  EXPECT_EQ('U', data[0]);
}

// Records what the receiving test window gets.
std::vector<std::string> g_received;
LRESULT g_answer = 0;
LRESULT CALLBACK receiver_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    g_received.emplace_back(std::to_string(copy->dwData) + ":" +
                            std::string(static_cast<const char*>(copy->lpData), copy->cbData));
    return g_answer;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND make_receiver(const char* class_name) {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = receiver_proc;
  window_class.lpszClassName = class_name;
  RegisterClassA(&window_class);
  return CreateWindowExA(0, class_name, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(WorkWindow, ForwardingSendsProcessIdAndValue) {
  g_received.clear();
  PostMessageA(window_, kMsgForwardToLocalhost, 0xCAFE, 0);  // no receiver: nothing happens
  PumpSawQuit();
  EXPECT_TRUE(g_received.empty());
  HWND receiver = make_receiver(kLocalhostWindowClass);
  ASSERT_NE(nullptr, receiver);
  PostMessageA(window_, kMsgForwardToLocalhost, 0xCAFE, 0);
  PumpSawQuit();
  ASSERT_EQ(1u, g_received.size());
  uint32_t expected[2] = {GetCurrentProcessId(), 0xCAFE};
  EXPECT_EQ("0:" + std::string(reinterpret_cast<const char*>(expected), 8), g_received[0]);
  DestroyWindow(receiver);
}

TEST(CopyDataSend, AnswerZeroMeansAccepted) {
  g_received.clear();
  EXPECT_EQ(0, copy_data_send("o2_no_such_window_class", 1, "x", 1));
  HWND receiver = make_receiver("o2_copy_data_receiver");
  ASSERT_NE(nullptr, receiver);
  g_answer = 0;
  EXPECT_EQ(1, copy_data_send("o2_copy_data_receiver", 7, "abc", 3));
  g_answer = 5;
  EXPECT_EQ(0, copy_data_send("o2_copy_data_receiver", 7, "abc", 3));
  EXPECT_EQ((std::vector<std::string>{"7:abc", "7:abc"}), g_received);
  DestroyWindow(receiver);
}

// A receiver whose thread never takes its messages: the send gives up after its time instead
// of freezing the sender. (DefWindowProcA: a late delivery touches nothing of the sender's.)
DWORD WINAPI hung_receiver_thread(void* events) {
  HANDLE* pair = static_cast<HANDLE*>(events);
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.lpszClassName = "o2_hung_receiver";
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, "o2_hung_receiver", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  SetEvent(pair[0]);
  WaitForSingleObject(pair[1], INFINITE);
  DestroyWindow(window);
  return 0;
}

// The hung receiver above, of the class message 1224 is forwarded to: the forward gives up
// within its bound (kCopyDataTimeoutMs, or sooner when the system sees the receiver hang)
// instead of freezing the opener's window thread.
struct ForwardCall {
  HANDLE done;
};

DWORD WINAPI forward_thread(void* call) {
  work_msg_forward_to_localhost(0xBEEF);
  SetEvent(static_cast<ForwardCall*>(call)->done);
  return 0;
}

DWORD WINAPI hung_localhost_thread(void* events) {
  HANDLE* pair = static_cast<HANDLE*>(events);
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.lpszClassName = kLocalhostWindowClass;
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, kLocalhostWindowClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  SetEvent(pair[0]);
  WaitForSingleObject(pair[1], INFINITE);
  MSG message;  // the receiver comes back: what was sent to it is taken
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  DestroyWindow(window);
  return 0;
}

TEST(CopyDataSend, ForwardToAHungLocalhostWindowGivesUp) {
  HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  HANDLE receiver = CreateThread(nullptr, 0, hung_localhost_thread, events, 0, nullptr);
  ASSERT_NE(nullptr, receiver);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events[0], 10000));
  ForwardCall call = {CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  const DWORD start = GetTickCount();
  HANDLE sender = CreateThread(nullptr, 0, forward_thread, &call, 0, nullptr);
  ASSERT_NE(nullptr, sender);
  // Twice the bound: a send without one waits until the receiver comes back below.
  const bool returned = WaitForSingleObject(call.done, 2 * kCopyDataTimeoutMs) == WAIT_OBJECT_0;
  const DWORD took = GetTickCount() - start;
  SetEvent(events[1]);
  WaitForSingleObject(sender, 30000);
  WaitForSingleObject(receiver, 30000);
  EXPECT_TRUE(returned) << "the forward waited " << took << " ms for a hung receiver";
  printf("forward to a hung receiver returned after %lu ms\n", took);
  for (HANDLE h : {sender, receiver, call.done, events[0], events[1]}) CloseHandle(h);
}

TEST(CopyDataSend, HungReceiverCountsAsRefused) {
  HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  HANDLE thread = CreateThread(nullptr, 0, hung_receiver_thread, events, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events[0], 10000));
  const DWORD start = GetTickCount();
  EXPECT_EQ(0, copy_data_send_within("o2_hung_receiver", 7, "abc", 3, 500));
  EXPECT_LT(GetTickCount() - start, 10000u);  // only catches a send that waits for ever
  SetEvent(events[1]);
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

}  // namespace
