// process_requst and the request runner against the scripted loopback server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_buffer.h"
#include "platform/http_request.h"
#include "platform/log.h"
#include "platform/msg_queue.h"
#include "opener_settings.h"
#include "opener_test_config.h"
#include "support/test_proxy.h"
#include "support/test_support.h"

namespace {

using opener_test::file_exists;
using opener_test::read_file;
using opener_test::write_file;

opener_test::TestHttpServer* g_server = nullptr;
std::string g_dir;

std::string pattern(size_t n) {
  std::string out;
  static const char kPattern[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) out += kPattern[i % 16];
  return out;
}

HttpRequest* new_request(const std::string& url) {
  HttpRequest* r = request_new();
  r->url = buffer_new_text(url.c_str());
  return r;
}

HttpRequest* new_download(const std::string& url, const std::string& path) {
  HttpRequest* r = new_request(url);
  r->to_file = 1;
  r->local_path = buffer_new_text(path.c_str());
  return r;
}

std::string body_of(const HttpResponse* response) {
  return response && response->body ? std::string(response->body->data, response->body->length) : std::string();
}

struct Result {
  uint32_t status = 0, error = 0;
  std::string body;
  bool has_body = false;
};

Result run(HttpRequest* request) {
  HttpResponse* response = process_requst(request);
  Result r;
  if (response) {
    r.status = response->status_code;
    r.error = response->error_code;
    r.body = body_of(response);
    r.has_body = response->body != nullptr;
  }
  response_free(response);
  request_free(request);
  return r;
}

class HttpRequestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_dir = opener_test::make_test_dir("http");
    log_open(g_dir.c_str());
    g_server = new opener_test::TestHttpServer;
    ASSERT_TRUE(g_server->Start());
  }
  static void TearDownTestSuite() {
    delete g_server;
    g_server = nullptr;
    log_close();
  }
  void TearDown() override { wininet_override_error_dlg(nullptr); }
  std::string Url(const std::string& path) { return g_server->Url(path); }
  std::string Log() { return read_file(g_dir + "\\" + kLogFileName); }
};

TEST_F(HttpRequestTest, MissingOrFileUrlFailsWith1001BeforeAnyNetworkCall) {
  HttpResponse* none = process_requst(nullptr);
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(1001u, none->error_code);
  response_free(none);
  EXPECT_EQ(1001u, run(new_request("")).error);
  EXPECT_EQ(1001u, run(new_request("file://C:/Windows/win.ini")).error);
  EXPECT_EQ(1001u, run(new_request("not a url")).error);
  EXPECT_EQ(std::string::npos, g_server->RequestLog().find("win.ini"));
}

TEST_F(HttpRequestTest, BodyIntoMemoryWithStatusAndLogLines) {
  Result r = run(new_request(Url("/mem?size=1000")));
  EXPECT_EQ(200u, r.status);
  EXPECT_EQ(0u, r.error);
  EXPECT_EQ(pattern(1000), r.body);
  std::string log = Log();
  std::string url = Url("/mem?size=1000");
  EXPECT_NE(std::string::npos, log.find("] [process_requst] start, url:" + url + "\n"));
  EXPECT_NE(std::string::npos, log.find("] [req_state_read_status_code] qHttpQueryInfo complete, status:200\n"));
  EXPECT_NE(
      std::string::npos,
      log.find("[log_response_content] Content length (1048576 as unknown):1000 , Total read: 1000 , Error No: "));
  EXPECT_NE(std::string::npos, log.find("] [log_response_content] header:\n"));
  EXPECT_NE(std::string::npos, log.find("] [process_requst] End for url:" + url +
                                        ", return code:200, Error:0, Response content size:1000\n"));
}

TEST_F(HttpRequestTest, UrlWithoutPathRequestsSlashAndQueryStaysBehindThePath) {
  run(new_request("http://127.0.0.1:" + std::to_string(g_server->port())));
  run(new_request(Url("/some/where?a=1&b=two")));
  std::string seen = g_server->RequestLog();
  EXPECT_NE(std::string::npos, seen.find("\"path\": \"/\""));
  EXPECT_NE(std::string::npos, seen.find("\"path\": \"/some/where?a=1&b=two\""));
}

TEST_F(HttpRequestTest, PostSendsBodyHeadersAndAgent) {
  HttpRequest* r = new_request(Url("/post?body=ok"));
  r->method = kHttpMethodPost;
  r->body = buffer_new_text("c=m&m=123");
  ASSERT_EQ(1, request_add_header(r, "Content-Type: application/x-www-form-urlencoded;charset=UTF-8"));
  Result result = run(r);
  EXPECT_EQ("ok", result.body);
  std::string seen = g_server->RequestLog();
  size_t at = seen.find("\"path\": \"/post?body=ok\"");
  ASSERT_NE(std::string::npos, at);
  std::string line = seen.substr(seen.rfind('\n', at) + 1);
  line = line.substr(0, line.find('\n'));
  EXPECT_NE(std::string::npos, line.find("\"method\": \"POST\""));
  EXPECT_NE(std::string::npos, line.find("\"body\": \"c=m&m=123\""));
  EXPECT_NE(std::string::npos, line.find("application/x-www-form-urlencoded;charset=UTF-8"));
  EXPECT_NE(std::string::npos, line.find("\"User-Agent\": \"Quon.Opener.Win 1.0\""));
}

TEST_F(HttpRequestTest, ClosedPortFailsAtConnectOrSend) {
  int port = opener_test::closed_loopback_port();
  ASSERT_GT(port, 0);
  Result r = run(new_request("http://127.0.0.1:" + std::to_string(port) + "/x"));
  EXPECT_TRUE(r.error == 1003u || r.error == 1006u) << r.error;
  // Both lines log the send's own error, not one that a log write left behind.
  const std::string log = Log();
  const std::string first = "[req_state_send] HttpSendRequest API failed1, error code: ";
  const std::string last = "[req_state_send] HttpSendRequest API failed, error code: ";
  size_t at = log.rfind(first);
  ASSERT_NE(std::string::npos, at);
  const std::string code = log.substr(at + first.size(), log.find('\n', at) - at - first.size());
  EXPECT_NE("0", code);
  EXPECT_NE(std::string::npos, log.find(last + code + "\n", at)) << log.substr(at);
}

TEST_F(HttpRequestTest, UnopenableLocalFileGives1005) {
  Result r = run(new_download(Url("/f?size=10"), g_dir + "\\no-such-folder\\file.bin"));
  EXPECT_EQ(1005u, r.error);
  EXPECT_NE(std::string::npos, Log().find("[req_state_open_file] CreateFile API failed, error code: 3\n"));
}

TEST_F(HttpRequestTest, ErrorStatusKeepsTheErrorPageAndDeletesThePartialFile) {
  std::string path = g_dir + "\\page.bin";
  ASSERT_TRUE(write_file(path, "partial download"));
  Result r = run(new_download(Url("/missing?status=404&body=not%20here"), path));
  EXPECT_EQ(404u, r.status);
  EXPECT_EQ(1010u, r.error);
  EXPECT_EQ("not here", r.body);
  EXPECT_FALSE(file_exists(path));
}

// A 206 appends only when the request asked for a range; unasked, it is a part of the file
// that must not pass for the whole one.
TEST_F(HttpRequestTest, PartialContentAppendsAndOkTruncates) {
  std::string path = g_dir + "\\resume.bin";
  ASSERT_TRUE(write_file(path, "HEAD-0123456789"));
  Result unasked = run(new_download(Url("/r?status=206&body=TAIL"), path));
  EXPECT_EQ(206u, unasked.status);
  EXPECT_EQ(1007u, unasked.error);
  EXPECT_FALSE(file_exists(path));
  ASSERT_TRUE(write_file(path, "HEAD-0123456789"));
  HttpRequest* ranged = new_download(Url("/r?status=206&body=TAIL"), path);
  ASSERT_EQ(1, request_add_header(ranged, "Range: bytes=15-"));
  Result partial = run(ranged);
  EXPECT_EQ(0u, partial.error);
  EXPECT_FALSE(partial.has_body);
  EXPECT_EQ("HEAD-0123456789TAIL", read_file(path));
  Result whole = run(new_download(Url("/r?body=NEW"), path));
  EXPECT_EQ(0u, whole.error);
  EXPECT_EQ("NEW", read_file(path));
  EXPECT_NE(std::string::npos,
            Log().find("] [read_response_file] Status Code:206, content length: 4, total read: 4, error code: 0\n"));
}

struct Observed {
  std::vector<uint32_t> lengths;
  std::vector<uint32_t> totals;
  uint32_t cancel_after = 0;  // chunks; 0 never
  uint32_t chunks = 0;
};

void observe_progress(void* user, uint32_t, uint32_t length, uint32_t total) {
  Observed* o = static_cast<Observed*>(user);
  o->lengths.push_back(length);
  o->totals.push_back(total);
}

uint32_t observe_cancel(void* user, uint32_t) {
  Observed* o = static_cast<Observed*>(user);
  return ++o->chunks == o->cancel_after ? 1u : 0u;
}

TEST_F(HttpRequestTest, LargeDownloadArrivesWholeWithProgress) {
  std::string path = g_dir + "\\large.bin";
  Observed o;
  HttpRequest* r = new_download(Url("/big?size=3000000"), path);
  r->callback_user_data = &o;
  r->progress_callback = observe_progress;
  r->cancel_callback = observe_cancel;
  EXPECT_EQ(0u, run(r).error);
  EXPECT_EQ(pattern(3000000), read_file(path));
  ASSERT_FALSE(o.totals.empty());
  EXPECT_EQ(3000000u, o.totals.back());
  EXPECT_EQ(3000000u, o.lengths.front());
}

TEST_F(HttpRequestTest, DownloadWithoutLengthReportsAgainstFiftyMiB) {
  std::string path = g_dir + "\\nolength.bin";
  Observed o;
  HttpRequest* r = new_download(Url("/nl?size=100000&cl=0"), path);
  r->callback_user_data = &o;
  r->progress_callback = observe_progress;
  EXPECT_EQ(0u, run(r).error);
  EXPECT_EQ(100000u, read_file(path).size());
  ASSERT_FALSE(o.lengths.empty());
  EXPECT_EQ(52428800u, o.lengths.front());
}

TEST_F(HttpRequestTest, CancelStopsAtTheNextChunkWith1011AndDeletesTheFile) {
  std::string path = g_dir + "\\cancel.bin";
  Observed o;
  o.cancel_after = 2;
  HttpRequest* r = new_download(Url("/slow?size=2000000&chunk=16384&delay_ms=5"), path);
  r->callback_user_data = &o;
  r->cancel_callback = observe_cancel;
  EXPECT_EQ(1011u, run(r).error);
  EXPECT_EQ(2u, o.chunks);
  EXPECT_FALSE(file_exists(path));
}

TEST_F(HttpRequestTest, DroppedConnectionIsAFailedDownload) {
  std::string path = g_dir + "\\dropped.bin";
  Result r = run(new_download(Url("/drop?size=1000000&drop_after=100000"), path));
  EXPECT_EQ(1007u, r.error);
  EXPECT_FALSE(file_exists(path));
  Result in_memory = run(new_request(Url("/drop?size=500000&drop_after=20000")));
  EXPECT_EQ(1007u, in_memory.error);
}

// Every way an answer can end, to a file and into memory: a body is whole, or the request
// fails with 1007, leaves no file and hands on no body.
struct CutCase {
  const char* what;
  const char* query;
  uint32_t error;
  size_t size;  // of a whole body
};

const CutCase kCutCases[] = {
    {"no length, clean close", "size=300000&cl=0", 0, 300000},
    {"chunked, whole", "size=300000&te=chunked&chunk=40000", 0, 300000},
    {"length the body does not reach", "size=300000&drop_after=120000", 1007, 0},
    {"reset under a length", "size=300000&reset_after=120000", 1007, 0},
    {"unrequested 206", "size=300000&status=206", 1007, 0},
};

TEST_F(HttpRequestTest, AnswerEndsWholeOrFailsWith1007) {
  for (const CutCase& c : kCutCases) {
    SCOPED_TRACE(c.what);
    std::string path = g_dir + "\\cut.bin";
    Result to_file = run(new_download(Url(std::string("/cut?") + c.query), path));
    EXPECT_EQ(c.error, to_file.error);
    if (c.error == 0) {
      EXPECT_TRUE(pattern(c.size) == read_file(path));
    } else {
      EXPECT_FALSE(file_exists(path));
    }
    Result in_memory = run(new_request(Url(std::string("/cut?") + c.query)));
    EXPECT_EQ(c.error, in_memory.error);
    EXPECT_TRUE((c.error == 0 ? pattern(c.size) : std::string()) == in_memory.body) << in_memory.body.size();
    EXPECT_EQ(c.error == 0, in_memory.has_body);
  }
}

// A chunked body cut before its last chunk or reset inside a chunk, and a body without a length
// that ends in a reset, are reported by Wine's WinINet as a clean end, so nothing can tell them from whole ones there
// (WinINet on Windows fails such reads). Either way no byte that did not arrive is kept, and a
// failure leaves no file.
TEST_F(HttpRequestTest, EndsWineCannotTellKeepOnlyWhatArrived) {
  const char* queries[] = {"size=100000&te=chunked&chunk=30000&last_chunk=0", "size=300000&cl=0&reset_after=120000",
                           "size=300000&te=chunked&chunk=40000&reset_after=100000"};
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    std::string path = g_dir + "\\unclear.bin";
    Result r = run(new_download(Url(std::string("/cut?") + query), path));
    if (r.error == 0) {
      std::string got = read_file(path);
      EXPECT_TRUE(pattern(got.size()) == got);
      EXPECT_LE(got.size(), 120000u);
    } else {
      EXPECT_EQ(1007u, r.error);
      EXPECT_FALSE(file_exists(path));
    }
  }
}

// A transfer that moves no byte for the stall limit ends: an exchange never answered as a
// failed send, a body that stops as a failed read, and the request returns at once.
class StallTest : public HttpRequestTest {
 protected:
  void SetUp() override { http_override_stall_limit(kLimitMs); }
  void TearDown() override {
    http_override_stall_limit(0);
    HttpRequestTest::TearDown();
  }
  static constexpr DWORD kLimitMs = 1500;
};

TEST_F(StallTest, UnansweredExchangeFailsAsASend) {
  HttpRequest* r = new_request(Url("/stall?wait_ms=30000&body=late"));
  r->method = kHttpMethodPost;
  r->body = buffer_new_text("m=1");
  const DWORD start = GetTickCount();
  Result result = run(r);
  const DWORD took = GetTickCount() - start;
  EXPECT_EQ(1006u, result.error);
  EXPECT_EQ(0u, result.status);
  EXPECT_FALSE(result.has_body);
  EXPECT_GE(took, kLimitMs);
  EXPECT_LT(took, 20000u);  // far below the server's hold
  EXPECT_NE(std::string::npos, Log().find("[process_requst] no progress, left after ms: 1500\n"));
}

TEST_F(StallTest, BodyThatStopsFailsAsAReadAndLeavesNoFile) {
  std::string path = g_dir + "\\stalled.bin";
  Result to_file = run(new_download(Url("/stall?size=400000&chunk=65536&stall_after=100000&stall_ms=30000"), path));
  EXPECT_EQ(200u, to_file.status);
  EXPECT_EQ(1007u, to_file.error);
  EXPECT_FALSE(file_exists(path));
  Result in_memory = run(new_request(Url("/stall?size=400000&chunk=65536&stall_after=100000&stall_ms=30000")));
  EXPECT_EQ(1007u, in_memory.error);
  EXPECT_FALSE(in_memory.has_body);
  // The file can be fetched again at once (nothing holds it).
  Result again = run(new_download(Url("/stall?size=1000"), path));
  EXPECT_EQ(0u, again.error);
  EXPECT_EQ(pattern(1000), read_file(path));
}

// A slow body that keeps moving is not a stall, however long it takes as a whole (here twice
// the limit, at about a 16 KiB chunk every 0.6 s).
TEST_F(StallTest, SlowBodyThatKeepsMovingIsNotAStall) {
  Result r = run(new_request(Url("/slow?size=80000&chunk=8000&delay_ms=300")));
  EXPECT_EQ(0u, r.error);
  EXPECT_TRUE(pattern(80000) == r.body) << r.body.size() << " bytes";
}

// ---- redirects: followed only to where the first address could have gone

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string location(const std::string& target) {
  std::string out = "header=Location:";
  for (char c : target) {
    if (c == '&')
      out += "%26";
    else if (c == '?')
      out += "%3F";
    else if (c == '=')
      out += "%3D";
    else
      out += c;
  }
  return out;
}

TEST_F(HttpRequestTest, RedirectToAnAllowedHostIsFollowed) {
  Result r = run(new_request(Url("/from?status=302&" + location(Url("/to?body=arrived&tag=allowed")))));
  EXPECT_EQ(200u, r.status);
  EXPECT_EQ(0u, r.error);
  EXPECT_EQ("arrived", r.body);
  Result relative = run(new_request(Url("/from?status=301&" + location("/to?body=here&tag=relative"))));
  EXPECT_EQ("here", relative.body);
  EXPECT_EQ(1u, count_of(g_server->RequestLog(), "tag=relative"));
}

TEST_F(HttpRequestTest, RedirectElsewhereFailsWith1010AndIsNotFetched) {
  const std::string port = std::to_string(g_server->port());
  const std::string targets[] = {
      "http://localhost:" + port + "/to?body=x&tag=other-host",  // a host outside the allow-list
      "ftp://127.0.0.1:" + port + "/to?tag=other-scheme",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    std::string path = g_dir + "\\redirected.bin";
    Result r = run(new_download(Url("/from?status=302&" + location(target)), path));
    EXPECT_EQ(302u, r.status);
    EXPECT_EQ(1010u, r.error);
    EXPECT_FALSE(file_exists(path));
  }
  std::string seen = g_server->RequestLog();
  EXPECT_EQ(std::string::npos, seen.find("tag=other-host"));
  EXPECT_EQ(std::string::npos, seen.find("tag=other-scheme"));
}

// What a Location may lead to, decided before anything is fetched there.
TEST(CheckedRedirect, OnlyAllowedHostsAndNeverFromHttpsToHttp) {
  struct Case {
    bool secure;
    const char* location;
    const char* followed;  // none: refused
  };
  const std::string allowed_host = kOpenerDomainProduction;
  const std::string over_https = "https://" + allowed_host + "/files/Quon.msi";
  const std::string over_http = "http://" + allowed_host + "/files/Quon.msi";
  const std::string upper = "HTTPS://" + allowed_host + "/x";
  const Case cases[] = {
      {false, "http://127.0.0.1:9/a", "http://127.0.0.1:9/a"},
      {false, over_https.c_str(), over_https.c_str()},
      {true, over_https.c_str(), over_https.c_str()},
      {true, over_http.c_str(), nullptr},  // https to http
      {true, upper.c_str(), upper.c_str()},
      {false, "/files/x?y=1", "http://127.0.0.1:8443/files/x?y=1"},
      {true, "/files/x", "https://127.0.0.1:8443/files/x"},
      {false, "//other.example/x", nullptr},
      {false, "http://other.example/x", nullptr},
      {false, "http://other.example@localhost/x", nullptr},
      {false, "ftp://127.0.0.1/x", nullptr},
      {false, "file:///C:/Windows/win.ini", nullptr},
      {false, "", nullptr},
  };
  ByteBuffer* host = buffer_new_text("127.0.0.1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    ByteBuffer* target = http_checked_redirect(c.location, cstr_length(c.location), c.secure, host, 8443);
    EXPECT_EQ(c.followed ? std::string(c.followed) : std::string("<refused>"),
              target ? std::string(target->data, target->length) : std::string("<refused>"));
    buffer_free(target);
  }
  buffer_free(host);
}

TEST_F(HttpRequestTest, RedirectsEndAfterFiveHops) {
  std::string before = g_server->RequestLog();
  Result loop = run(new_request(Url("/self?status=302&loop=1&tag=self")));
  EXPECT_EQ(302u, loop.status);
  EXPECT_EQ(1010u, loop.error);
  std::string seen = g_server->RequestLog().substr(before.size());
  EXPECT_EQ(static_cast<size_t>(kRedirectHops) + 1, count_of(seen, "tag=self"));
}

// An https address is fetched over TLS whatever its port: against a server that speaks plain
// HTTP the handshake fails, and no request in clear text reaches it.
TEST_F(HttpRequestTest, HttpsOnAnyPortUsesTls) {
  const std::string port = std::to_string(g_server->port());
  Result r = run(new_request("https://127.0.0.1:" + port + "/tls?body=clear&tag=tls-port"));
  EXPECT_NE(0u, r.error);
  EXPECT_FALSE(r.has_body);
  EXPECT_EQ(std::string::npos, g_server->RequestLog().find("tag=tls-port"));
}

TEST_F(HttpRequestTest, BodyInMemoryWithoutLengthGrowsPastOneMiB) {
  Result r = run(new_request(Url("/nl?size=3000000&cl=0")));
  EXPECT_EQ(0u, r.error);
  EXPECT_EQ(3000000u, r.body.size());
  EXPECT_EQ(pattern(3000000), r.body);
  EXPECT_NE(std::string::npos, Log().find("[read_response_content] API call qHttpQueryInfo failed, error: 12150\n"));
}

TEST_F(HttpRequestTest, LoggedHeadersHideCookieValues) {
  Result r =
      run(new_request(Url("/c?body=x&header=Set-Cookie:session%3Dsecret42%3B%20Path%3D/&header=X-Plain:visible")));
  EXPECT_EQ("x", r.body);
  std::string log = Log();
  EXPECT_EQ(std::string::npos, log.find("Set-Cookie: session"));
  EXPECT_NE(std::string::npos, log.find("Set-Cookie: " + std::string(24, '*') + "\r\n"));
  EXPECT_NE(std::string::npos, log.find("X-Plain: visible\r\n"));
}

TEST_F(HttpRequestTest, ZeroContentLengthGivesNoBody) {
  Result r = run(new_request(Url("/empty?size=0")));
  EXPECT_EQ(0u, r.error);
  EXPECT_FALSE(r.has_body);
}

struct DialogCalls {
  std::vector<DWORD> errors;
  std::vector<DWORD> answers;  // answered in order, then ERROR_CANCELLED
};
DialogCalls* g_dialog = nullptr;

DWORD WINAPI fake_error_dlg(HWND parent, HINTERNET, DWORD error, DWORD flags, LPVOID*) {
  EXPECT_EQ(GetDesktopWindow(), parent);
  EXPECT_EQ(static_cast<DWORD>(FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                               FLAGS_ERROR_UI_FLAGS_GENERATE_DATA),
            flags);
  size_t n = g_dialog->errors.size();
  g_dialog->errors.push_back(error);
  return n < g_dialog->answers.size() ? g_dialog->answers[n] : ERROR_CANCELLED;
}

TEST_F(HttpRequestTest, ProxyAuthenticationCancelledKeeps407AndEndsAs1010) {
  DialogCalls calls;
  g_dialog = &calls;
  wininet_override_error_dlg(fake_error_dlg);
  Result r = run(new_request(Url("/p?proxy_auth=1&body=denied")));
  EXPECT_EQ(407u, r.status);
  EXPECT_EQ(1010u, r.error);
  EXPECT_EQ(std::vector<DWORD>{ERROR_INTERNET_INCORRECT_PASSWORD}, calls.errors);
}

TEST_F(HttpRequestTest, AuthenticationDialogAnsweredResendsUntilCancelled) {
  DialogCalls calls;
  calls.answers = {ERROR_INTERNET_FORCE_RETRY};
  g_dialog = &calls;
  wininet_override_error_dlg(fake_error_dlg);
  std::string before = g_server->RequestLog();
  Result r = run(new_request(Url("/a?auth=1&tag=resend")));
  EXPECT_EQ(401u, r.status);
  EXPECT_EQ(1010u, r.error);
  EXPECT_EQ(2u, calls.errors.size());
  std::string seen = g_server->RequestLog().substr(before.size());
  size_t first = seen.find("tag=resend");
  ASSERT_NE(std::string::npos, first);
  EXPECT_NE(std::string::npos, seen.find("tag=resend", first + 1));
}

// A credential that the dialog keeps answering without the user (a stored one) and the server
// keeps refusing: the request is sent again a bounded number of times, and the last status stands.
TEST_F(HttpRequestTest, AuthenticationRoundsAreBounded) {
  DialogCalls calls;
  calls.answers.assign(50, ERROR_SUCCESS);  // enough to see an unbounded loop end here as well
  g_dialog = &calls;
  wininet_override_error_dlg(fake_error_dlg);
  std::string before = g_server->RequestLog();
  Result r = run(new_request(Url("/a?auth=1&tag=rounds")));
  EXPECT_EQ(401u, r.status);
  EXPECT_EQ(1010u, r.error);
  EXPECT_EQ(static_cast<size_t>(kAuthenticationRounds), calls.errors.size());
  std::string seen = g_server->RequestLog().substr(before.size());
  size_t sent = 0;
  for (size_t at = seen.find("tag=rounds"); at != std::string::npos; at = seen.find("tag=rounds", at + 1)) ++sent;
  EXPECT_EQ(static_cast<size_t>(kAuthenticationRounds) + 1, sent);
}

// ---- certificates: an error ends the request, and no dialog offers to go on

// The scripted server over HTTPS with a certificate of its own that no store trusts.
class UntrustedTlsServer {
 public:
  bool Start() {
    dir_ = opener_test::make_test_dir("tls-server");
    const std::string host = opener_test::windows_to_host_path(dir_);
    const std::string cert = host + "/cert.pem", key = host + "/key.pem";
    if (opener_test::run_host_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                                      opener_test::shell_quote(key) + " -out " + opener_test::shell_quote(cert) +
                                      " >/dev/null 2>&1") != 0)
      return false;
    const std::string script = std::string(kDoublesDirHost) + "/http_server/http_server.py";
    port_ = opener_test::start_port_file_server(
        "exec /usr/bin/python3 " + opener_test::shell_quote(script) + " --tls-cert " + opener_test::shell_quote(cert) +
            " --tls-key " + opener_test::shell_quote(key) + " --port-file " + opener_test::shell_quote(host + "/port") +
            " --pid-file " +
            opener_test::shell_quote(opener_test::host_pid_file("tls-" + std::to_string(GetTickCount()))) +
            " --log-file " + opener_test::shell_quote(host + "/requests") + " >" +
            opener_test::shell_quote(host + "/server.out") + " 2>&1",
        dir_);
    return port_ > 0;
  }
  ~UntrustedTlsServer() {
    if (port_ == 0) return;
    opener_test::run_host_command(
        "curl -sk -o /dev/null https://127.0.0.1:" + std::to_string(port_) + "/__control/stop", 10000);
  }
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::string RequestLog() const { return read_file(dir_ + "\\requests"); }

 private:
  std::string dir_;
  int port_ = 0;
};

TEST_F(HttpRequestTest, UntrustedCertificateEndsWith1006WithoutADialog) {
  UntrustedTlsServer tls;
  ASSERT_TRUE(tls.Start());
  DialogCalls calls;
  calls.answers.assign(5, ERROR_SUCCESS);  // a dialog that would say yes
  g_dialog = &calls;
  wininet_override_error_dlg(fake_error_dlg);
  std::string path = g_dir + "\\untrusted.bin";
  Result r = run(new_download(tls.Url("/files?size=1000&tag=untrusted"), path));
  EXPECT_EQ(1006u, r.error);
  EXPECT_TRUE(calls.errors.empty());
  EXPECT_FALSE(file_exists(path));
  EXPECT_EQ(std::string::npos, tls.RequestLog().find("tag=untrusted"));  // no request after the handshake
  EXPECT_NE(std::string::npos, Log().find("[req_state_send] HttpSendRequest API failed, error code: 120"));
}

// ---- through a proxy, as on a corporate network

// Each with a server of its own, started once the proxy is set: WinINet would reuse a connection
// it keeps to the shared server from the earlier tests, proxy or not.
class ProxyTest : public HttpRequestTest {
 protected:
  std::string ProxyLog() { return proxy_.RequestLog(); }
  std::string Url(const std::string& path) { return server_.Url(path); }
  opener_test::TestProxy proxy_;
  opener_test::TestHttpServer server_;
};

TEST_F(ProxyTest, RequestsAndDownloadsGoThroughTheProxy) {
  ASSERT_TRUE(proxy_.Start());
  opener_test::ProxiedPrefix proxied(proxy_);
  ASSERT_TRUE(proxied.ok());
  ASSERT_TRUE(server_.Start());
  std::string path = g_dir + "\\proxied.bin";
  for (int round = 0; round < 3; ++round) {  // each on a connection of its own: the proxy closes them
    HttpRequest* post = new_request(Url("/conf/launch?body=answer&tag=via-proxy"));
    post->method = kHttpMethodPost;
    post->body = buffer_new_text("m=4711");
    Result answer = run(post);
    EXPECT_EQ("answer", answer.body);
    Result file = run(new_download(Url("/files?size=700000&tag=via-proxy"), path));
    EXPECT_EQ(0u, file.error);
    EXPECT_TRUE(pattern(700000) == read_file(path));
  }
  EXPECT_EQ(6u, count_of(ProxyLog(), "tag=via-proxy"));
  EXPECT_EQ(6u, count_of(server_.RequestLog(), "tag=via-proxy"));
  // A cut answer stays cut on its way through.
  Result cut = run(new_download(Url("/files?size=300000&drop_after=100000&tag=cut-proxy"), path));
  EXPECT_EQ(1007u, cut.error);
  EXPECT_FALSE(file_exists(path));
}

TEST_F(ProxyTest, ProxyCredentialsAreAskedForAndACancelKeeps407) {
  ASSERT_TRUE(proxy_.Start("user:secret"));
  opener_test::ProxiedPrefix proxied(proxy_);
  ASSERT_TRUE(proxied.ok());
  ASSERT_TRUE(server_.Start());
  DialogCalls calls;
  g_dialog = &calls;
  wininet_override_error_dlg(fake_error_dlg);
  Result r = run(new_request(Url("/x?body=never&tag=proxy-407")));
  EXPECT_EQ(407u, r.status);
  EXPECT_EQ(1010u, r.error);
  EXPECT_EQ(std::vector<DWORD>{ERROR_INTERNET_INCORRECT_PASSWORD}, calls.errors);
  EXPECT_EQ(1u, count_of(ProxyLog(), "tag=proxy-407"));
  EXPECT_EQ(std::string::npos, server_.RequestLog().find("tag=proxy-407"));  // the proxy let nothing through
}

// ---- runner

struct MainInbox {
  std::vector<uintptr_t> progress;
  std::vector<HttpResponse*> done;
  std::vector<uintptr_t> done_ids;
};

void take_progress(void* user, QueuedMessage* m) {
  static_cast<MainInbox*>(user)->progress.push_back(as_word_message(m)->word_b);
  msg_release(m);
}

void take_done(void* user, QueuedMessage* m) {
  MainInbox* inbox = static_cast<MainInbox*>(user);
  inbox->done_ids.push_back(as_word_message(m)->word_a);
  inbox->done.push_back(job_done_take_response(m));
  msg_release(m);
}

class RunnerTest : public HttpRequestTest {
 protected:
  void SetUp() override {
    sink_ = msg_sink_create(nullptr, dispatch_main_message, 1);
    msg_handler_register(msg_progress, &inbox_, take_progress);
    msg_handler_register(msg_job_done, &inbox_, take_done);
    runner_ = runner_create(nullptr);
    ASSERT_NE(nullptr, runner_);
  }
  void TearDown() override {
    if (runner_ != nullptr) runner_destroy(runner_);
    main_queue_drain();
    for (HttpResponse* r : inbox_.done) response_free(r);
    msg_sink_destroy(sink_);
    msg_handler_table_free();
    HttpRequestTest::TearDown();
  }
  // Drains the main queue until a job is reported or the time is up.
  void WaitForDone(size_t count, DWORD timeout_ms) {
    for (DWORD waited = 0; inbox_.done.size() < count && waited < timeout_ms; waited += 20) {
      Sleep(20);
      main_queue_drain();
    }
  }
  MessageSink* sink_ = nullptr;
  RequestRunner* runner_ = nullptr;
  MainInbox inbox_;
};

TEST_F(RunnerTest, JobReportsProgressAndDoneWithTheResponse) {
  std::string path = g_dir + "\\runner.bin";
  HttpRequest* request = new_download(Url("/job?size=2000000&chunk=65536"), path);
  request->id = 4711;
  ASSERT_EQ(1, runner_post(runner_, word_message_new(msg_run_job, request->id, reinterpret_cast<uintptr_t>(request))));
  WaitForDone(1, 30000);
  ASSERT_EQ(1u, inbox_.done.size());
  EXPECT_EQ(4711u, inbox_.done_ids[0]);
  ASSERT_NE(nullptr, inbox_.done[0]);
  EXPECT_EQ(0u, inbox_.done[0]->error_code);
  ASSERT_FALSE(inbox_.progress.empty());
  EXPECT_EQ(100u, inbox_.progress.back());
  for (size_t i = 1; i < inbox_.progress.size(); ++i) EXPECT_LT(inbox_.progress[i - 1], inbox_.progress[i]);
  EXPECT_EQ(2000000u, read_file(path).size());
  request_free(request);  // the request stays with its owner
}

TEST_F(RunnerTest, CancelDuringDownloadGivesNoDoneAndNoFile) {
  std::string path = g_dir + "\\runner-cancel.bin";
  HttpRequest* request = new_download(Url("/job?size=4000000&chunk=16384&delay_ms=20"), path);
  EXPECT_EQ(0, runner_cancel(runner_, request->id));  // not running yet
  ASSERT_EQ(1, runner_post(runner_, word_message_new(msg_run_job, request->id, reinterpret_cast<uintptr_t>(request))));
  for (int i = 0; i < 500 && runner_->current_request_id != request->id; ++i) Sleep(10);
  Sleep(200);
  EXPECT_EQ(1, runner_cancel(runner_, request->id));
  EXPECT_EQ(1, runner_is_cancelled(runner_));
  for (int i = 0; i < 500 && runner_->current_request != nullptr; ++i) Sleep(10);
  Sleep(100);
  main_queue_drain();
  EXPECT_TRUE(inbox_.done.empty());
  EXPECT_FALSE(file_exists(path));
  EXPECT_NE(std::string::npos, Log().find("error code: 1011\n"));
  request_free(request);
}

// Stops the runner while its request waits on a server that sends nothing more: the runner
// leaves the wait, its thread ends by itself (no forced termination), and nothing is reported.
void ExpectStopLeavesTheStall(RequestRunner** runner, MainInbox* inbox, const std::string& log_dir, const char* what) {
  const DWORD start = GetTickCount();
  EXPECT_EQ(1, runner_destroy(*runner)) << what;
  const DWORD took = GetTickCount() - start;
  *runner = nullptr;
  printf("runner stopped %lu ms into a stalled %s\n", took, what);
  main_queue_drain();
  EXPECT_TRUE(inbox->done.empty()) << what;
  EXPECT_EQ(std::string::npos, read_file(log_dir + "\\" + kLogFileName).find("[worker_stop] Worker did not end"))
      << what;
}

TEST_F(RunnerTest, StopLeavesADownloadStalledMidBody) {
  std::string path = g_dir + "\\runner-stall.bin";
  HttpRequest* request = new_download(Url("/stall?size=1000000&chunk=65536&stall_after=200000&stall_ms=120000"), path);
  ASSERT_EQ(1, runner_post(runner_, word_message_new(msg_run_job, request->id, reinterpret_cast<uintptr_t>(request))));
  // Some of the body arrived, then nothing more.
  for (int i = 0; i < 1500 && (inbox_.progress.empty() || inbox_.progress.back() < 19); ++i) {
    Sleep(20);
    main_queue_drain();
  }
  ASSERT_FALSE(inbox_.progress.empty());
  ASSERT_GE(inbox_.progress.back(), 19u);
  Sleep(300);
  ExpectStopLeavesTheStall(&runner_, &inbox_, g_dir, "download");
  EXPECT_FALSE(file_exists(path));  // a failed download leaves no partial file
  request_free(request);
}

TEST_F(RunnerTest, StopLeavesARequestWhoseAnswerNeverComes) {
  HttpRequest* request = new_request(Url("/wait?wait_ms=120000&body=late"));
  request->method = kHttpMethodPost;
  request->body = buffer_new_text("c=m&m=1");
  std::string before = g_server->RequestLog();
  ASSERT_EQ(1, runner_post(runner_, word_message_new(msg_run_job, request->id, reinterpret_cast<uintptr_t>(request))));
  for (int i = 0; i < 1500 && g_server->RequestLog().size() == before.size(); ++i) Sleep(20);
  ASSERT_NE(before.size(), g_server->RequestLog().size());  // the request reached the server
  Sleep(300);
  ExpectStopLeavesTheStall(&runner_, &inbox_, g_dir, "answer");
  request_free(request);
}

TEST_F(RunnerTest, StopLeavesADownloadStalledBehindAProxy) {
  opener_test::TestProxy proxy;
  ASSERT_TRUE(proxy.Start());
  opener_test::ProxiedPrefix proxied(proxy);
  ASSERT_TRUE(proxied.ok());
  opener_test::TestHttpServer server;  // of its own, as in ProxyTest
  ASSERT_TRUE(server.Start());
  std::string path = g_dir + "\\runner-proxy-stall.bin";
  HttpRequest* request = new_download(
      server.Url("/stall?size=1000000&chunk=65536&stall_after=300000&stall_ms=120000&tag=proxy-stall"), path);
  ASSERT_EQ(1, runner_post(runner_, word_message_new(msg_run_job, request->id, reinterpret_cast<uintptr_t>(request))));
  for (int i = 0; i < 1500 && (inbox_.progress.empty() || inbox_.progress.back() < 19); ++i) {
    Sleep(20);
    main_queue_drain();
  }
  ASSERT_FALSE(inbox_.progress.empty());
  EXPECT_NE(std::string::npos, proxy.RequestLog().find("tag=proxy-stall"));
  ExpectStopLeavesTheStall(&runner_, &inbox_, g_dir, "download behind a proxy");
  EXPECT_FALSE(file_exists(path));
  request_free(request);
}

// WinINet's credential dialog cannot be ended from outside: a stop leaves the request with its
// dialog up, and the runner ends by itself at once instead of being terminated.
HANDLE g_dialog_entered = nullptr;
HANDLE g_dialog_release = nullptr;

DWORD WINAPI held_error_dlg(HWND, HINTERNET, DWORD, DWORD, LPVOID*) {
  SetEvent(g_dialog_entered);
  WaitForSingleObject(g_dialog_release, 60000);
  return ERROR_CANCELLED;
}

TEST_F(RunnerTest, StopLeavesACredentialDialog) {
  g_dialog_entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_dialog_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  wininet_override_error_dlg(held_error_dlg);
  HttpRequest* request = new_request(Url("/a?auth=1&tag=held-dialog"));
  ASSERT_EQ(1, runner_post(runner_, word_message_new(msg_run_job, request->id, reinterpret_cast<uintptr_t>(request))));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_dialog_entered, 30000));
  const DWORD start = GetTickCount();
  EXPECT_EQ(1, runner_destroy(runner_));
  runner_ = nullptr;
  EXPECT_LT(GetTickCount() - start, 2000u);
  main_queue_drain();
  EXPECT_TRUE(inbox_.done.empty());
  EXPECT_EQ(std::string::npos, Log().find("[worker_stop] Worker did not end"));
  // The user closes the dialog later: the left request ends on its own and reports nothing.
  SetEvent(g_dialog_release);
  request_free(request);  // the left request works on its own copy
  Sleep(300);
  main_queue_drain();
  EXPECT_TRUE(inbox_.done.empty());
  CloseHandle(g_dialog_entered);
  CloseHandle(g_dialog_release);
}

// A stalled transfer ends by itself on a runner too, and is reported like any failed job.
TEST_F(RunnerTest, StalledDownloadIsReportedAsAFailedRead) {
  http_override_stall_limit(1500);
  std::string path = g_dir + "\\runner-stalled.bin";
  HttpRequest* request = new_download(Url("/stall?size=500000&chunk=65536&stall_after=100000&stall_ms=30000"), path);
  ASSERT_EQ(1, runner_post(runner_, word_message_new(msg_run_job, request->id, reinterpret_cast<uintptr_t>(request))));
  WaitForDone(1, 20000);
  http_override_stall_limit(0);
  ASSERT_EQ(1u, inbox_.done.size());
  ASSERT_NE(nullptr, inbox_.done[0]);
  EXPECT_EQ(1007u, inbox_.done[0]->error_code);
  EXPECT_FALSE(file_exists(path));
  request_free(request);
}

// The process heap's blocks in use.
size_t busy_heap_blocks() {
  HANDLE heap = GetProcessHeap();
  size_t busy = 0;
  HeapLock(heap);
  PROCESS_HEAP_ENTRY entry = {};
  while (HeapWalk(heap, &entry)) {
    if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++busy;
  }
  HeapUnlock(heap);
  return busy;
}

// A finished job nobody took (the main queue went first, as at exit) takes its response with it.
TEST_F(RunnerTest, UndeliveredJobDoneReleasesItsResponse) {
  msg_sink_destroy(sink_);
  const size_t before = busy_heap_blocks();
  for (int round = 0; round < 200; ++round) {
    MessageSink* sink = msg_sink_create(nullptr, dispatch_main_message, 1);
    auto* response = static_cast<HttpResponse*>(heap_alloc_zero(sizeof(HttpResponse)));
    response->body = buffer_new_text("a body that nobody reads");
    post_message(nullptr, job_done_message_new(7, response));
    msg_sink_destroy(sink);
  }
  const size_t after = busy_heap_blocks();
  EXPECT_LT(after, before + 100) << before << " blocks before, " << after << " after 200 rounds";
  sink_ = msg_sink_create(nullptr, dispatch_main_message, 1);
}

TEST_F(RunnerTest, RequestIdsAreSerial) {
  HttpRequest* a = request_new();
  HttpRequest* b = request_new();
  EXPECT_EQ(a->id + 1, b->id);
  EXPECT_GE(a->id, 1u);
  request_free(a);
  request_free(b);
  EXPECT_EQ(1, runner_is_cancelled(nullptr));
}

}  // namespace
