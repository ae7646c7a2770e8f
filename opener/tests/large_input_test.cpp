// Inputs too big for the fuzz targets: a 1 MiB launch request through the work window with
// its secrets masked in the log, the largest forwarded text kept, and the largest value
// percent_decode takes (answers and file-name values go through it).
#include <gtest/gtest.h>

#include <string>

#include "flow/join_flow.h"
#include "platform/byte_buffer.h"
#include "platform/log.h"
#include "platform/message_window.h"
#include "steps/client_launch.h"
#include "steps/launch_params.h"
#include "steps/meeting_params.h"
#include "meeting_service_double.h"
#include "opener_settings.h"
#include "support/test_support.h"

namespace {

std::string text_of(const ByteBuffer* b) { return b && b->data ? std::string(b->data, b->length) : std::string(); }

void pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// Masking once looked for "--url=" in the whole rest of the text at every position: 128 KiB
// took about 10 s. The bound only catches that blow-up, not the speed.
TEST(LargeInput, MegabyteLaunchRequestIsHandledWithItsSecretsMasked) {
  const std::string dir = opener_test::make_test_dir("large-launch");
  log_open(dir.c_str());
  MessageWindowHandlers handlers = {nullptr, work_msg_copy_data_dispatch, work_msg_raw_hook};
  HWND window = work_msg_window_create(kWorkWindowClass, &handlers);
  ASSERT_NE(nullptr, window);

  const std::string link(1u << 20, 'a');
  const std::string request = "\"C:\\d\\join_kSECRETKEY_m1.exe\" \"--url=" + link + "\"";
  COPYDATASTRUCT copy = {kCopyDataLaunchRequest, static_cast<DWORD>(request.size()), const_cast<char*>(request.data())};
  const DWORD start = GetTickCount();
  EXPECT_EQ(0, SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));
  pump();
  const DWORD elapsed = GetTickCount() - start;
  DestroyWindow(window);
  log_close();

  EXPECT_LT(elapsed, 30000u);
  ASSERT_NE(nullptr, launch_record());
  EXPECT_EQ(kLaunchRecordUrlArg, launch_record()->mode);
  const std::string log = opener_test::read_file(dir + "\\" + kLogFileName);
  EXPECT_NE(std::string::npos, log.find("] \"C:\\d\\join_k<9 bytes>_m1.exe\" \"--url=<1048576 bytes>\"\n"));
  EXPECT_EQ(std::string::npos, log.find("SECRETKEY"));
  EXPECT_EQ(std::string::npos, log.find("aaaa"));
  launch_record_free();
}

// A forwarded text is kept up to 8191 bytes; a longer one is cut there.
TEST(LargeInput, ForwardedTextIsKeptUpTo8191Bytes) {
  const struct {
    uint32_t sent;
    uint32_t kept;
  } cases[] = {{8191, 8191}, {8192, 8191}, {20000, 8191}};
  for (const auto& c : cases) {
    const std::string text = "action=join&confno=" + std::string(c.sent - 19, '7');
    ByteBuffer* sent = buffer_new_from(text.data(), static_cast<uint32_t>(text.size()));
    EXPECT_TRUE(handle_forwarded_launch(sent));
    buffer_free(sent);
    ASSERT_NE(nullptr, launch_record());
    EXPECT_EQ(text.substr(0, c.kept), text_of(launch_record()->text)) << c.sent;
  }
  launch_record_free();
}

// The output room is four times the input within the 512 MiB block limit: 128 MiB is the
// largest value decoded, one byte more is refused, and a length whose room would wrap
// around is refused without a byte being read.
TEST(LargeInput, LargestValuePercentDecodeTakes) {
  const uint32_t largest = static_cast<uint32_t>(kHeapAllocMax / 4);
  ByteBuffer* value = buffer_new(largest + 1);
  ASSERT_NE(nullptr, value);
  for (uint32_t i = 0; i <= largest; ++i) value->data[i] = 'v';
  value->length = largest;
  ByteBuffer* decoded = percent_decode(value);
  ASSERT_NE(nullptr, decoded);
  EXPECT_EQ(largest, decoded->length);
  buffer_free(decoded);
  value->length = largest + 1;
  EXPECT_EQ(nullptr, percent_decode(value));
  buffer_free(value);

  const char few[] = "%41";
  ByteBuffer wrapping;
  buffer_view(few, 0x40000001u, &wrapping);  // 4 x length wraps to 4
  EXPECT_EQ(nullptr, percent_decode(&wrapping));
}

// "header=..&payload=..&signature=.." over the payload, signed with the development test key
// by openssl on the host; empty when signing failed.
std::string signed_answer(const std::string& dir, const std::string& header, const std::string& payload) {
  const std::string data = dir + "\\signed.txt";
  if (!opener_test::write_file(data, header + "." + payload)) return "";
  const std::string host_data = opener_test::windows_to_host_path(data);
  const std::string sign =
      "openssl dgst -sha256 -sign " + opener_test::shell_quote(opener_test::test_private_key("development")) + " " +
      opener_test::shell_quote(host_data) + " | base64 -w0 > " + opener_test::shell_quote(host_data + ".sig");
  if (opener_test::run_host_command(sign, 120000) != 0) return "";
  const std::string signature = opener_test::read_file(data + ".sig");
  if (signature.empty()) return "";
  return "header=" + opener_test::url_encode(header) + "&payload=" + payload +
         "&signature=" + opener_test::url_encode(signature);
}

// Every answer value goes through percent_decode, so the largest payload an answer can carry
// is 128 MiB: that answer verifies and is accepted, one with a byte more is refused.
TEST(LargeInput, LargestSignedAnswerIsAcceptedAndOneByteMoreRefused) {
  const std::string dir = opener_test::make_test_dir("large-answer");
  const std::string files = "http://127.0.0.1/files/";
  const std::string header = std::string("domain=") + kOpenerDomainDevelopment + "&path=/j&wiexe=" + files +
                             "Installer.exe&wimsi=" + files + "Quon.msi&vcred=" + files + "vcredist_x86.exe";
  const uint32_t largest = static_cast<uint32_t>(kHeapAllocMax / 4);
  const struct {
    uint32_t payload;
    int accepted;
  } cases[] = {{largest, 1}, {largest + 1, 0}};
  for (const auto& c : cases) {
    std::string body = signed_answer(dir, header, std::string(c.payload, 'p'));
    ASSERT_FALSE(body.empty());
    ByteBuffer* answer = buffer_new_from(body.data(), static_cast<uint32_t>(body.size()));
    body.clear();
    body.shrink_to_fit();
    ASSERT_NE(nullptr, answer);
    MeetingParamAnswer out = {};
    EXPECT_EQ(c.accepted, parse_meeting_param_response(answer, &out)) << c.payload;
    if (c.accepted) {
      ASSERT_NE(nullptr, out.payload);
      EXPECT_EQ(c.payload, out.payload->length);
      EXPECT_EQ(files + "vcredist_x86.exe", text_of(out.urls.runtime));
    }
    meeting_param_answer_free(&out);
    buffer_free(answer);
  }
}

}  // namespace
