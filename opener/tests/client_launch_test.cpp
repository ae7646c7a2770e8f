// Installed-client detection over install roots of the Wine prefix, the launch query, the
// web-client link, the client's arguments for each launch-record mode, and launch / hand-over
// with the fake client.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "steps/client_launch.h"
#include "data/o2/o2_helpers.h"
#include "opener_settings.h"
#include "platform/byte_buffer.h"
#include "platform/log.h"
#include "support/test_support.h"

namespace {

std::string text(const ByteBuffer* buffer) {
  return buffer == nullptr ? std::string("<none>") : std::string(buffer->data, buffer->length);
}

std::string argument(int mode, const std::string& value, bool quoted) {
  LaunchRecord record = {mode, buffer_new_from(value.data(), static_cast<uint32_t>(value.size()))};
  ByteBuffer* out = client_build_argument(&record, quoted);
  std::string result = text(out);
  buffer_free(out);
  buffer_free(record.text);
  return result;
}

void store(int mode, const std::string& value) {
  store_launch_record(mode, buffer_new_from(value.data(), static_cast<uint32_t>(value.size())));
}

TEST(ClientArguments, ByMode) {
  const struct {
    int mode;
    std::string text, quoted, unquoted;
  } cases[] = {
      {1, "h.domain=d&h.path=p&abc", "\"--url=zazerer://win.launch?h.domain=d&h.path=p&abc\"",
       "--url=zazerer://win.launch?h.domain=d&h.path=p&abc"},
      {2, "\"C:\\p\\QuonOpener.exe\" \"--url=quonmtg://x\"", "\"--url=quonmtg://x\"", "--url=quonmtg://x"},
      {2, "\"C:\\p\\QuonOpener.exe\" \"--url=quonmtg://x\" /normal.priviledge", "\"--url=quonmtg://x\"",
       "--url=quonmtg://x"},
      {3, "--action=join --data=1 localhost", " app-launched-by-opener", "<none>"},
      {1, "", "<none>", "<none>"},
      // A double quote in a query is written as %22 and cannot end the argument early.
      {1, "a\" --evil \"b", "\"--url=zazerer://win.launch?a%22 --evil %22b\"",
       "--url=zazerer://win.launch?a%22 --evil %22b"},
      // A quoted --url argument with a further quote inside is refused, not split.
      {2, "\"q.exe\" \"--url=x\" --evil \"y\"", "<none>", "<none>"},
      {2, "\"q.exe\" \"--url=x", "<none>", "<none>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.quoted, argument(c.mode, c.text, true)) << c.text;
    EXPECT_EQ(c.unquoted, argument(c.mode, c.text, false)) << c.text;
  }
  EXPECT_EQ(nullptr, client_build_argument(nullptr, true));
}

ByteBuffer* text_or_none(const char* value) {
  return value[0] == 0 ? nullptr : buffer_new_from(value, static_cast<uint32_t>(strlen(value)));
}

TEST(LaunchQuery, FromPayloadHostParametersAndClientKind) {
  const struct {
    char kind;
    const char *payload, *host, *expected;  // expected "<none>": no query
  } cases[] = {
      {'m', "confno=1&tk=2", "h.domain=d&h.path=p", "h.domain=d&h.path=p&confno=1&tk=2"},
      {'m', "confno=1", "", "confno=1"},
      {'s', "confno=1", "h.path=p", "h.path=p&confno=1"},
      {'s', "", "h.domain=d", "h.domain=d"},
      {'s', "", "", "<none>"},
      {'m', "", "h.domain=d&h.path=p", "h.domain=d&h.path=p&action=join&confno="},
      {'m', "", "", "action=join&confno="},  // the meeting text is never added
  };
  for (const auto& c : cases) {
    ByteBuffer* payload = text_or_none(c.payload);
    ByteBuffer* host = text_or_none(c.host);
    ByteBuffer* query = build_launch_query(payload, host, c.kind);
    EXPECT_EQ(c.expected, text(query)) << c.kind << c.payload << c.host;
    for (ByteBuffer* b : {payload, host, query}) buffer_free(b);
  }
}

TEST(WebClientLink, OnlyAllowListedHttpAddresses) {
  const std::string allowed = std::string("https://") + kOpenerDomainProduction + "/wc/join?x=1";
  const std::string upper_scheme = std::string("HTTP://a.") + kOpenerDomainDevelopment + "/j";
  const struct {
    std::string link;
    std::string expected;
  } cases[] = {
      {allowed, allowed},
      {upper_scheme, upper_scheme},
      {"https://evil.example/j", "<none>"},
      {"file://c:/windows/system32/calc.exe", "<none>"},
      {std::string("javascript:alert(1)//") + kOpenerDomainProduction, "<none>"},
      {std::string("ftp://") + kOpenerDomainProduction + "/", "<none>"},
      {allowed + "\" --x", "<none>"},
      {allowed + " x", "<none>"},
      {"", "<none>"},
  };
  for (const auto& c : cases) {
    ByteBuffer* link = buffer_new_from(c.link.data(), static_cast<uint32_t>(c.link.size()));
    ByteBuffer* kept = client_web_link(link);
    EXPECT_EQ(c.expected, text(kept)) << c.link;
    buffer_free(kept);
    buffer_free(link);
  }
  EXPECT_EQ(nullptr, client_web_link(nullptr));
}

TEST(ClientArguments, ForwardedModes) {
  const struct {
    std::string text;
    int mode;
  } cases[] = {
      {"\"q.exe\" \"--url=zazerer://x\"", 2},
      {"--action=join localhost --data=1", 3},
      {"\"--url=x\" --action=join localhost --data=1", 2},
      {"--action=join --data=1", 1},
      {"h.domain=d&action=join", 1},
  };
  for (const auto& c : cases) {
    ByteBuffer* buffer = buffer_new_text(c.text.c_str());
    EXPECT_EQ(c.mode, client_forwarded_mode(buffer)) << c.text;
    buffer_free(buffer);
  }
}

// Every test starts and ends without client folders in the prefix's install roots and
// without fake clients running.
class ClientInstall : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override {
    o2_test::close_windows(kClientWindowClass);
    if (running_ != nullptr) {
      if (o2_test::wait_exit(running_, 3000) == -1) TerminateProcess(running_, 0);
      CloseHandle(running_);
    }
    Clean();
    launch_record_free();
  }
  static void Clean() {
    for (int csidl : {CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
      const std::string root = o2_test::shell_folder(csidl);
      o2_test::remove_tree(root + "\\Quon");
      o2_test::remove_tree(root + "\\QuonVDI");
    }
  }
  static std::string Root(int csidl) { return o2_test::shell_folder(csidl) + "\\Quon\\"; }
  static std::string Found() {
    ByteBuffer* found = client_has_installed_app();
    std::string result = text(found);
    buffer_free(found);
    return result;
  }
  // A signed fake client that records into record_path and answers `answer`.
  static std::string FakeClient(const std::string& folder, const std::string& record_path, int answer,
                                const std::string& extra = std::string()) {
    o2_test::make_client_folder(folder, signed_client_, true);
    opener_test::write_file(folder + "\\fake_client.cfg", "record=" + record_path + "\nanswer=" +
                                                              std::to_string(answer) + "\nlifetime_ms=40000\n" + extra);
    return folder + "\\Quon.exe";
  }
  static void SetUpTestSuite() {
    const std::string dir = opener_test::make_test_dir("o2-client");
    signed_client_ = o2_test::signed_double("fake_client.exe", dir, "signed_client.exe");
    unsigned_client_ =
        o2_test::signed_double("fake_client.exe", dir, "other_client.exe", opener_test::TestSigner::kOther);
  }
  // Starts a fake client outside the install roots, as a running client, and returns its record
  // once the client's window can be found; an empty text when no client came up (the caller
  // asserts on it, so a test never goes on without the client it is about). A start that does
  // not come up is ended and tried once more: under Wine a fresh process very rarely never gets
  // to its window, and what these tests examine begins only after the client runs.
  std::string StartRunningClient(const std::string& dir, int answer, const std::string& extra = std::string()) {
    const std::string record = dir + "\\running.txt";
    const std::string program = FakeClient(dir + "\\client", record, answer, extra);
    for (int attempt = 1; attempt <= 2; ++attempt) {
      running_ = o2_test::start_process("\"" + program + "\"");
      if (running_ != nullptr && o2_test::wait_for_text(record, "ready", 30000) && find_client_window() != nullptr) {
        return record;
      }
      std::fprintf(stderr, "running client, start %d: did not come up; its record: [%s]\n", attempt,
                   opener_test::read_file(record).c_str());
      if (running_ != nullptr) {
        TerminateProcess(running_, 1);
        o2_test::wait_exit(running_, 3000);
        CloseHandle(running_);
        running_ = nullptr;
      }
      DeleteFileA(record.c_str());
    }
    return std::string();
  }
  HANDLE running_ = nullptr;
  static std::string signed_client_;
  static std::string unsigned_client_;
};
std::string ClientInstall::signed_client_;
std::string ClientInstall::unsigned_client_;

TEST_F(ClientInstall, SearchOrderOverTheRoots) {
  EXPECT_EQ("<none>", Found());
  // Roaming: bin holds Quon.exe only, bin_00 is empty, bin_01 is complete.
  o2_test::make_client_folder(Root(CSIDL_APPDATA) + "bin", "", false);
  o2_test::make_client_folder(Root(CSIDL_APPDATA) + "bin_00", "", false);
  o2_test::make_client_folder(Root(CSIDL_APPDATA) + "bin_01");
  EXPECT_EQ(Root(CSIDL_APPDATA) + "bin_01\\Quon.exe", Found());
  // Program files (x86) comes first.
  o2_test::make_client_folder(Root(CSIDL_PROGRAM_FILESX86) + "bin");
  EXPECT_EQ(Root(CSIDL_PROGRAM_FILESX86) + "bin\\Quon.exe", Found());
}

TEST_F(ClientInstall, LocalFolderFoundWithoutVdiFolder) {
  o2_test::make_client_folder(Root(CSIDL_LOCAL_APPDATA) + "bin_00");
  EXPECT_EQ(Root(CSIDL_LOCAL_APPDATA) + "bin_00\\Quon.exe", Found());
}

TEST_F(ClientInstall, VdiEditionIsTheLastChoice) {
  o2_test::make_client_folder(o2_test::shell_folder(CSIDL_PROGRAM_FILESX86) + "\\QuonVDI\\bin");
  EXPECT_EQ(o2_test::shell_folder(CSIDL_PROGRAM_FILESX86) + "\\QuonVDI\\bin\\Quon.exe", Found());
}

TEST_F(ClientInstall, AFolderNeedsAllFourFiles) {
  const std::string dir = opener_test::make_test_dir("o2-files");
  o2_test::make_client_folder(dir);
  for (const char* name : {"Quon.exe", "qChatApp.dll", "qVideoApp.dll", "Qbaselib.dll"}) {
    const std::string moved = dir + "\\" + name;
    MoveFileA(moved.c_str(), (moved + ".away").c_str());
    ByteBuffer* folder = buffer_new_text(dir.c_str());
    EXPECT_EQ(nullptr, imp_has_quon_under_path(folder)) << name;
    MoveFileA((moved + ".away").c_str(), moved.c_str());
    ByteBuffer* found = imp_has_quon_under_path(folder);
    EXPECT_EQ(dir + "\\Quon.exe", text(found));
    buffer_free(found);
    buffer_free(folder);
  }
  ByteBuffer* file = buffer_new_text((dir + "\\Quon.exe").c_str());
  EXPECT_EQ(nullptr, imp_has_quon_under_path(file));  // not a directory
  buffer_free(file);
}

TEST_F(ClientInstall, DownloadFolderIsCreatedUnderRoaming) {
  ByteBuffer* folder = param_query_local_path();
  EXPECT_EQ(Root(CSIDL_APPDATA) + "QuonDownload\\", text(folder));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((Root(CSIDL_APPDATA) + "QuonDownload").c_str()));
  buffer_free(folder);
  folder = param_query_local_path();  // an existing folder is fine
  EXPECT_EQ(Root(CSIDL_APPDATA) + "QuonDownload\\", text(folder));
  buffer_free(folder);
}

std::string launch_and_read(const std::string& client, const std::string& record_path) {
  ByteBuffer* path = buffer_new_text(client.c_str());
  const bool launched = client_launch_app(path);
  buffer_free(path);
  if (!launched) return "<not launched>";
  o2_test::wait_for_text(record_path, "ready", 20000);
  std::string record = opener_test::read_file(record_path);
  o2_test::close_windows(kClientWindowClass);
  return record.substr(0, record.find('\n'));
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(ClientInstall, LaunchPassesTheArgumentOfEachMode) {
  const std::string dir = opener_test::make_test_dir("o2-launch");
  ASSERT_FALSE(signed_client_.empty());
  const struct {
    int mode;
    std::string text, tail;
  } cases[] = {
      {1, "h.domain=d&h.path=p&abc", " \"--url=zazerer://win.launch?h.domain=d&h.path=p&abc\""},
      {2, "\"C:\\q.exe\" \"--url=quonmtg://x\"", " \"--url=quonmtg://x\""},
      {3, "--action=join localhost --data=1", " app-launched-by-opener"},
      {1, "a\" --evil \"b", " \"--url=zazerer://win.launch?a%22 --evil %22b\""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string record = dir + "\\record" + std::to_string(++n) + ".txt";
    const std::string client = FakeClient(dir + "\\client" + std::to_string(n), record, 0);
    store(c.mode, c.text);
    const std::string line = launch_and_read(client, record);
    EXPECT_TRUE(ends_with(line, c.tail)) << line;
  }
  // No record: started without arguments.
  launch_record_free();
  const std::string record = dir + "\\record-none.txt";
  const std::string line = launch_and_read(FakeClient(dir + "\\client-none", record, 0), record);
  EXPECT_TRUE(ends_with(line, "Quon.exe\"") || ends_with(line, "Quon.exe\" ") || ends_with(line, "Quon.exe")) << line;
}

TEST_F(ClientInstall, RefusedTextsStartNothing) {
  const std::string dir = opener_test::make_test_dir("o2-refuse");
  const std::string record = dir + "\\record.txt";
  store(2, "\"q.exe\" \"--url=x\" --evil \"y\"");
  EXPECT_EQ("<not launched>", launch_and_read(FakeClient(dir + "\\client", record, 0), record));
  // A client signed by someone else is never started.
  store(1, "abc");
  const std::string other = dir + "\\other";
  o2_test::make_client_folder(other, unsigned_client_);
  EXPECT_EQ("<not launched>", launch_and_read(other + "\\Quon.exe", record));
  EXPECT_FALSE(opener_test::file_exists(record));
}

TEST_F(ClientInstall, RunningClientReceivesTheLink) {
  const std::string dir = opener_test::make_test_dir("o2-running");
  const std::string record = StartRunningClient(dir, 0);
  ASSERT_FALSE(record.empty());
  store(1, "abc");
  EXPECT_TRUE(client_notify_running_app_actions());
  store(2, "\"C:\\q.exe\" \"--url=quonmtg://x\"");
  EXPECT_TRUE(notify_or_launch_client());
  store(3, "--action=join localhost --data=1");
  EXPECT_FALSE(client_notify_running_app_actions());
  const std::string seen = opener_test::read_file(record);
  EXPECT_NE(std::string::npos, seen.find("copydata 1 36 z Quon --url=zazerer://win.launch?abc\n")) << seen;
  EXPECT_NE(std::string::npos, seen.find("copydata 1 23 z Quon --url=quonmtg://x\n")) << seen;
  EXPECT_EQ(std::string::npos, seen.find("--action")) << seen;
}

TEST_F(ClientInstall, ClientAnsweringNonZeroIsStartedAfresh) {
  const std::string dir = opener_test::make_test_dir("o2-fallback");
  const std::string running = StartRunningClient(dir, 7);
  ASSERT_FALSE(running.empty());
  const std::string installed = dir + "\\installed.txt";
  FakeClient(Root(CSIDL_APPDATA) + "bin", installed, 0);
  store(1, "abc");
  EXPECT_TRUE(notify_or_launch_client());
  EXPECT_TRUE(o2_test::wait_for_text(installed, "ready", 20000));
  EXPECT_NE(std::string::npos,
            opener_test::read_file(running).find("copydata 1 36 z Quon --url=zazerer://win.launch?abc"));
  EXPECT_NE(std::string::npos, opener_test::read_file(installed).find("\"--url=zazerer://win.launch?abc\"\n"));
}

TEST_F(ClientInstall, ClientThatDoesNotAnswerIsStartedAfresh) {
  const std::string dir = opener_test::make_test_dir("o2-hung");
  ASSERT_FALSE(StartRunningClient(dir, 0, "answer_delay_ms=17000\n").empty());
  const std::string installed = dir + "\\installed.txt";
  FakeClient(Root(CSIDL_APPDATA) + "bin", installed, 0);
  store(1, "abc");
  const DWORD start = GetTickCount();
  EXPECT_TRUE(notify_or_launch_client());
  EXPECT_LT(GetTickCount() - start, 22000u);
  EXPECT_TRUE(o2_test::wait_for_text(installed, "\"--url=zazerer://win.launch?abc\"\n", 20000));
}

TEST_F(ClientInstall, ForwardedActionStartsTheClientWithoutMessaging) {
  const std::string dir = opener_test::make_test_dir("o2-forward");
  const std::string running = StartRunningClient(dir, 0);
  ASSERT_FALSE(running.empty());
  const std::string installed = dir + "\\installed.txt";
  FakeClient(Root(CSIDL_APPDATA) + "bin", installed, 0);
  const std::string request = "--action=join localhost --data=1";
  ByteBuffer* text_buffer = buffer_new_from(request.c_str(), static_cast<uint32_t>(request.size() + 1));
  EXPECT_TRUE(handle_forwarded_launch(text_buffer));
  buffer_free(text_buffer);
  EXPECT_TRUE(notify_or_launch_client());  // what the flow does when nothing is under way
  ASSERT_NE(nullptr, launch_record());
  EXPECT_EQ(3, launch_record()->mode);
  EXPECT_EQ(request, text(launch_record()->text));  // the sent terminator is not kept
  EXPECT_TRUE(o2_test::wait_for_text(installed, "app-launched-by-opener", 20000));
  EXPECT_EQ(std::string::npos, opener_test::read_file(running).find("copydata"));
}

TEST_F(ClientInstall, LogLinesKeepTheLinkMasked) {
  const std::string dir = opener_test::make_test_dir("o2-log");
  log_open(dir.c_str());
  const std::string running = StartRunningClient(dir, 0);
  ASSERT_FALSE(running.empty());
  const std::string installed = dir + "\\installed.txt";
  const std::string client = FakeClient(dir + "\\installed", installed, 0);
  ByteBuffer* none = client_has_installed_app();
  ByteBuffer* folder = param_query_local_path();
  store(1, "h.domain=d&SIGNEDPAYLOAD");
  EXPECT_TRUE(client_notify_running_app_actions());
  ByteBuffer* path = buffer_new_text(client.c_str());
  EXPECT_TRUE(client_launch_app(path));
  o2_test::wait_for_text(installed, "ready", 20000);
  log_close();
  const std::string log = opener_test::read_file(dir + "\\" + kLogFileName);
  const std::string lines[] = {
      "] [client_has_installed_app] found path:\n",
      "]  ***NULL-POINTER-PLACEHOLDER***\n",
      "] [param_query_local_path] path is: " + Root(CSIDL_APPDATA) +
          "QuonDownload dir create response : 1 system error: ",
      "] [client_notify_running_app_actions] send message return: 0\n",
      "] Quon --url=<45 bytes>\n",
      "] client_launch_app: \n",
      "] " + client + "\n",
      "] \"--url=<45 bytes>\"\n",
      "] [client_launch_app] Quon app process created, result:",
  };
  for (const std::string& line : lines) EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
  EXPECT_EQ(std::string::npos, log.find("SIGNEDPAYLOAD")) << log;
  buffer_free(path);
  buffer_free(folder);
  buffer_free(none);
}

}  // namespace
