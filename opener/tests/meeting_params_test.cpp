// The signed launch-parameter exchange against the meeting-service double on
// loopback: request body and headers, what the exchange reports, signature checks, key
// lookup, the signature key classes and the installer address choice.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "steps/launch_params.h"
#include "steps/meeting_params.h"
#include "meeting_service_double.h"
#include "opener_settings.h"
#include "platform/byte_buffer.h"
#include "platform/http_request.h"
#include "platform/log.h"
#include "platform/signature.h"
#include "platform/system_probes.h"
#include "support/test_support.h"

namespace {

using opener_test::buffer_text;
using opener_test::MeetingServiceDouble;
using opener_test::MeetingServiceOptions;
using opener_test::new_buffer;

// Tests the launch-parameter exchange in two ways. Some tests run it whole: the fixture resets the
// module, request_meeting_params sends to a local service double, and the main queue is pumped
// until the capturing routine has been called. Others fetch a signed body from the double with a
// plain request, alter it if needed and hand it straight to the parser. The module, the double and
// the captured result are shared by the whole program, so each fixture test starts by resetting
// them. The tests of form encoding, key lookup, key classes and address choice need no service.
std::string g_log_dir;
MeetingServiceDouble* g_service = nullptr;  // one double for the whole program

std::string log_text() { return opener_test::test_log_text(g_log_dir); }

std::string service_host_url(const std::string& path) { return std::string("http://") + kOpenerDomainService + path; }

// Sets HKCU SecureProtocols (or deletes it for value < 0) and restores the
// earlier state on destruction.
class SecureProtocolsSetting {
 public:
  explicit SecureProtocolsSetting(long value) {
    RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    DWORD size = sizeof(old_);
    had_old_ = RegQueryValueExA(key_, "SecureProtocols", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) ==
               ERROR_SUCCESS;
    Set(value);
  }
  ~SecureProtocolsSetting() {
    Set(had_old_ ? static_cast<long>(old_) : -1);
    RegCloseKey(key_);
  }

 private:
  void Set(long value) {
    if (value < 0) {
      RegDeleteValueA(key_, "SecureProtocols");
      return;
    }
    DWORD v = static_cast<DWORD>(value);
    RegSetValueExA(key_, "SecureProtocols", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof(v));
  }
  static constexpr char kKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool had_old_ = false;
};

// What the module's response routine received.
struct Captured {
  // Doubles as the signal that an answer has arrived: Exchange pumps until it is above zero.
  int calls = 0;
  std::string body;
  int status = 0;
  int error = 0;
} g_captured;

// Copies the text, so the tests can compare it after the routine has returned.
void capture_response(const ByteBuffer* body, int status, int error) {
  ++g_captured.calls;
  g_captured.body = buffer_text(body);
  g_captured.status = status;
  g_captured.error = error;
}

// The slot owns its buffer, so the old one is freed before the new one takes its place.
void set_text(ByteBuffer** slot, const std::string& text) {
  buffer_free(*slot);
  *slot = new_buffer(text, true);
}

class MeetingParams : public ::testing::Test {
 protected:
  // The log and main queue sink are set up first, because answers are delivered through that
  // queue. The double stays up for the whole suite, and tests change its behaviour with Configure
  // instead of restarting it.
  static void SetUpTestSuite() {
    g_log_dir = opener_test::open_test_log_and_main_sink("meeting-params-log");
    ASSERT_TRUE(opener_test::init_mpi_module_for_test());
    g_service = new MeetingServiceDouble();
    ASSERT_TRUE(g_service->Start(MeetingServiceOptions()));
  }

  static void TearDownTestSuite() {
    delete g_service;
    g_service = nullptr;
  }

  void SetUp() override {
    MeetingParamModule* m = mpi_module();
    ASSERT_NE(nullptr, m);
    // An accepted answer left by an earlier test would keep request_meeting_params from sending
    // anything, so the body is emptied here and the status goes back to -1 below.
    set_text(&m->response_body, "");
    set_text(&m->params->meeting_text, "");
    set_text(&m->params->user_text, "");
    set_text(&m->params->key_text, "");
    m->params->client_kind = 'm';
    m->response_status = -1;
    m->request_in_flight = 0;
    // Puts the recorder in place of the module's own routine, so the tests see the raw body,
    // status and error code.
    m->response_routine = capture_response;
    g_captured = Captured();
  }

  // Runs one exchange through the module's runner and the main queue.
  void Exchange(const std::string& base) {
    MeetingParamModule* m = mpi_module();
    set_text(&m->params->base_address, base);
    request_meeting_params();
    // A fatal failure here returns from this helper, not from the calling test. A count left over
    // from an earlier exchange would end the wait at once, so a test that runs several must reset
    // g_captured in between.
    ASSERT_TRUE(opener_test::pump_main_queue_until([] { return g_captured.calls > 0; }));
  }

  // The body the double answers to a plain request with `options`.
  static std::string FetchAnswer(const MeetingServiceOptions& options) {
    // The function returns a string and so cannot use ASSERT. The marker text fails to parse later
    // and shows up in the failure output.
    if (!g_service->Configure(options)) return "configure failed";
    HttpRequest* request = request_new();
    request->url = new_buffer(g_service->BaseUrl() + "conf/launch");
    request->method = kHttpMethodPost;
    request->body = new_buffer("c=m&m=42");
    // Goes straight to the request layer, so the module's stored body and status are untouched.
    // Without a response the body is the empty string.
    HttpResponse* response = process_requst(request);
    std::string body = response ? buffer_text(response->body) : "";
    response_free(response);
    request_free(request);
    return body;
  }
};

// Domain and key are chosen separately, so a mismatched pair can be signed as well. The payload
// holds '&', '=', '+' and '/', characters that must survive the encoding of the answer and come
// back unchanged.
MeetingServiceOptions signed_by(const std::string& domain, const std::string& key) {
  MeetingServiceOptions o;
  o.domain = domain;
  o.key = key;
  o.payload = "confno=42&tk=a+b/c";
  return o;
}

// Replaces the value of `key` (with '=') in an '&' list.
std::string replace_value(const std::string& list, const std::string& key, const std::string& value) {
  // For "a=1&b=2", "a=" and "9", from is 2 and to is 3, which gives "a=9&b=2". The new value is
  // inserted as it stands, so it must already be percent-encoded. A list without the key comes
  // back unchanged, and for the last pair there is nothing to append.
  size_t at = list.find(key);
  if (at == std::string::npos) return list;
  size_t from = at + key.size();
  size_t to = list.find('&', from);
  return list.substr(0, from) + value + (to == std::string::npos ? "" : list.substr(to));
}

struct ParseResult {
  int ok;
  std::string payload, host, exe, msi, vc;
};

ParseResult parse(const std::string& body) {
  ByteBuffer* b = new_buffer(body);
  // Zeroed so that the fields can be read and freed even when parsing fails before filling them.
  MeetingParamAnswer a = {};
  ParseResult r;
  r.ok = parse_meeting_param_response(b, &a);
  r.payload = buffer_text(a.payload);
  r.host = buffer_text(a.host_params);
  r.exe = buffer_text(a.urls.program);
  r.msi = buffer_text(a.urls.package);
  r.vc = buffer_text(a.urls.runtime);
  // Called for failed parses too. The texts were copied above, so the result does not depend on
  // these buffers.
  meeting_param_answer_free(&a);
  buffer_free(b);
  return r;
}

// A null field is left out along with its name, and the order is fixed: c, m, u, k, deviceId. A
// space becomes '+' and separators become escapes, so "1&u=evil" is sent as "1%26u%3Devil" and
// stays one value. An existing "%41" is sent as "%2541", which the receiver decodes back to the
// literal text.
TEST(MeetingFormBody, FieldsInOrderAndValuesFormEncoded) {
  struct Case {
    const char *kind, *meeting, *user, *key, *device, *expected;
  } cases[] = {
      {"m", "123", "bob", "Ab0-._~", nullptr, "c=m&m=123&u=bob&k=Ab0-._~"},
      {"s", nullptr, nullptr, nullptr, "dev1", "c=s&deviceId=dev1"},
      // Values from the file name cannot add fields or change others.
      {"m", "1&u=evil", "a=b", "x y", nullptr, "c=m&m=1%26u%3Devil&u=a%3Db&k=x+y"},
      {"m", "%41+\"\xC3\xA9", nullptr, nullptr, nullptr, "c=m&m=%2541%2B%22%C3%A9"},
      {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    LaunchRequestMessage msg = {};
    msg.client_kind = c.kind ? new_buffer(c.kind) : nullptr;
    msg.meeting_text = c.meeting ? new_buffer(c.meeting) : nullptr;
    msg.user_text = c.user ? new_buffer(c.user) : nullptr;
    msg.key_text = c.key ? new_buffer(c.key) : nullptr;
    msg.device_id = c.device ? new_buffer(c.device) : nullptr;
    ByteBuffer* body = build_launch_form_body(&msg);
    EXPECT_EQ(c.expected, buffer_text(body)) << c.meeting;
    buffer_free(body);
    // Building the body does not take over the message's buffers, so they are freed here,
    // including the null ones.
    for (ByteBuffer* b : {msg.client_kind, msg.meeting_text, msg.user_text, msg.key_text, msg.device_id}) {
      buffer_free(b);
    }
  }
}

TEST_F(MeetingParams, RequestCarriesFormBodyAndContentType) {
  MeetingServiceDouble& service = *g_service;
  ASSERT_TRUE(service.Configure(signed_by(kOpenerDomainDevelopment, "development")));
  MeetingParamModule* m = mpi_module();
  set_text(&m->params->meeting_text, "12 3&x=y");
  set_text(&m->params->user_text, "Ana");
  set_text(&m->params->key_text, "k~._-Z9");
  Exchange(service.BaseUrl());

  EXPECT_EQ(1, service.CountRequests("POST /conf/launch | application/x-www-form-urlencoded;charset=UTF-8 | "
                                     "c=m&m=12+3%26x%3Dy&u=Ana&k=k~._-Z9\n"))
      << service.RequestLog();
  EXPECT_EQ(200, g_captured.status);
  EXPECT_EQ(0, g_captured.error);
  EXPECT_NE(std::string::npos, g_captured.body.find("signature="));
  EXPECT_EQ(g_captured.body, buffer_text(m->response_body));
  EXPECT_EQ(0, m->request_in_flight);

  // An accepted answer is kept: no second request.
  request_meeting_params();
  opener_test::pump_main_queue_for(300);
  EXPECT_EQ(1, g_captured.calls);
  EXPECT_EQ(1, service.CountRequests("POST /conf/launch"));
}

TEST_F(MeetingParams, EmptyAnswerKeepsTheStoredBody) {
  MeetingServiceOptions o = signed_by(kOpenerDomainDevelopment, "development");
  o.fail = {"launch-empty"};
  ASSERT_TRUE(g_service->Configure(o));
  MeetingParamModule* m = mpi_module();
  set_text(&m->response_body, "header=old");
  // With this status the stored body does not count as an accepted answer, so a request is still
  // sent. The routine then gets the new status 200 together with the old body.
  m->response_status = 500;
  Exchange(g_service->BaseUrl());
  EXPECT_EQ(200, g_captured.status);
  EXPECT_EQ("header=old", g_captured.body);
}

// The exchange hands on the request's own error code; what TLS settings make of it is the
// flow's decision (join_decisions_test).
TEST_F(MeetingParams, TransportErrorIsReportedAsItIsWhateverTheTlsSetting) {
  // A port with no listener makes the connection fail at once, without depending on an outside
  // network.
  const std::string dead = "http://127.0.0.1:" + std::to_string(opener_test::closed_loopback_port()) + "/";
  for (long value : {0xA80L, 0x880L, -1L}) {
    // Lives for one pass of the loop, so the user's setting is put back before the next value is
    // tried. The value -1 covers the case where the setting is absent.
    SecureProtocolsSetting tls(value);
    // Without this reset the second pass would see the first pass's call count and check its old
    // result.
    g_captured = Captured();
    Exchange(dead);
    EXPECT_EQ(0, g_captured.status) << value;
    EXPECT_EQ(1006, g_captured.error) << value;  // sending failed: nothing listens
  }
}

TEST_F(MeetingParams, NoBaseAddressFailsWith1001) {
  MeetingParamModule* m = mpi_module();
  set_text(&m->params->base_address, "");
  request_meeting_params();
  // Even a request that cannot be sent reports through the main queue, so the test has to pump for
  // the error. Code 1001 marks the missing address, as opposed to 1006 for a failed send.
  ASSERT_TRUE(opener_test::pump_main_queue_until([] { return g_captured.calls > 0; }));
  EXPECT_EQ(0, g_captured.status);
  EXPECT_EQ(1001, g_captured.error);
}

// Each class is tried with more than one domain, either an exact name or a subdomain such as "a."
// in front of the production domain.
TEST_F(MeetingParams, SignatureAcceptedForEachKeyClass) {
  struct Case {
    std::string domain, key;
  } cases[] = {
      {kOpenerDomainDevelopment, "development"},
      {kOpenerDomainDevGovernment, "development"},
      {std::string("a.") + kOpenerDomainProduction, "production"},
      {kOpenerDomainChina, "production"},
      {kOpenerDomainGovernment, "government"},
      {kOpenerDomainGovernmentDev, "government"},
  };
  for (const Case& c : cases) {
    std::string body = FetchAnswer(signed_by(c.domain, c.key));
    ParseResult r = parse(body);
    ASSERT_EQ(1, r.ok) << c.domain << "\n" << body;
    EXPECT_EQ("confno=42&tk=a+b/c", r.payload);
    // The host parameters are built from the domain in the signed header, so they follow the
    // domain of each row.
    EXPECT_EQ("h.domain=" + c.domain + "&h.path=/j", r.host);
    EXPECT_NE(std::string::npos, r.exe.find("/files/Installer.exe")) << r.exe;
    EXPECT_NE(std::string::npos, r.msi.find("/files/Quon.msi")) << r.msi;
    EXPECT_NE(std::string::npos, r.vc.find("/files/vcredist_x86.exe")) << r.vc;
  }
}

TEST_F(MeetingParams, AnswerWithoutPayloadVerifiesHeaderAndDot) {
  MeetingServiceOptions o = signed_by(kOpenerDomainDevelopment, "development");
  o.no_payload = true;
  std::string body = FetchAnswer(o);
  // Makes sure the double really left the field out; otherwise the test would pass on an ordinary
  // answer.
  ASSERT_EQ(std::string::npos, body.find("payload="));
  ParseResult r = parse(body);
  // With no payload the signature covers the header and the dot that follows it, and the parser
  // has to verify that same text.
  EXPECT_EQ(1, r.ok) << body;
  EXPECT_EQ("", r.payload);
}

TEST_F(MeetingParams, SignatureRejected) {
  const std::string good = FetchAnswer(signed_by(kOpenerDomainDevelopment, "development"));
  // The unchanged answer must parse first. Otherwise the altered copies could be refused for a
  // reason unrelated to their change.
  ASSERT_EQ(1, parse(good).ok) << good;
  MeetingServiceOptions bad_mode = signed_by(kOpenerDomainDevelopment, "development");
  bad_mode.fail = {"bad-signature"};
  MeetingServiceOptions unknown = signed_by(kOpenerDomainDevelopment, "development");
  unknown.fail = {"unknown-domain"};
  // Each row breaks one thing. In the tampered row confno goes from 42 to 43 under the old
  // signature; in the dropped row the signature still covers a payload that is now empty.
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"wrong key", FetchAnswer(signed_by(kOpenerDomainProduction, "development"))},
      {"tampered payload", replace_value(good, "payload=", "confno%3D43%26tk%3Da%2Bb%2Fc")},
      {"payload dropped", replace_value(good, "payload=", "")},
      {"bad base64", replace_value(good, "signature=", "%21%21%21%21")},
      {"empty signature", replace_value(good, "signature=", "")},
      {"flipped signature bit", FetchAnswer(bad_mode)},
      {"domain in no class", FetchAnswer(unknown)},
      {"no header", replace_value(good, "header=", "")},
  };
  for (const Case& c : cases) {
    // The log grows over the whole suite, so its earlier length is the starting point of the
    // search and an older error line cannot satisfy the check.
    std::string before = log_text();
    ParseResult r = parse(c.body);
    EXPECT_EQ(0, r.ok) << c.name;
    // A refused answer must leave no partial result, so the texts are joined and the sum has to be
    // empty.
    EXPECT_EQ("", r.payload + r.host + r.exe + r.msi + r.vc) << c.name;
    EXPECT_NE(std::string::npos,
              log_text().find("] [parse_meeting_param_response] checkSignature error\n", before.size()))
        << c.name;
  }
}

TEST_F(MeetingParams, AnswerWithoutRuntimeAddressIsRejected) {
  MeetingServiceOptions o = signed_by(kOpenerDomainDevelopment, "development");
  o.fail = {"no-vcred"};
  std::string before = log_text();
  EXPECT_EQ(0, parse(FetchAnswer(o)).ok);
  // The signature itself was good.
  EXPECT_EQ(std::string::npos, log_text().find("checkSignature error", before.size()));
}

TEST(MeetingKeyLookup, FirstOccurrenceAnywhereUpToAmpersand) {
  struct Case {
    const char *list, *key;
    int decode;
    const char* expected;  // nullptr: no value
  } cases[] = {
      {"a=1&b=2", "b=", 0, "2"},       {"xb=1&b=2", "b=", 0, "1"},  // no test that the key starts a pair
      {"b=1&b=2", "b=", 0, "1"},       {"a=1", "c=", 0, nullptr},         {"a=&b=2", "a=", 0, ""},
      {"a=1%262&b=3", "a=", 1, "1&2"}, {"a=1%262&b=3", "a=", 0, "1%262"}, {"a=x+y%2B", "a=", 1, "x+y+"},
      {"k=v", "k=v", 0, ""},
  };
  for (const Case& c : cases) {
    ByteBuffer* list = new_buffer(c.list);
    ByteBuffer* value = meeting_lookup_value(list, c.key, c.decode);
    if (c.expected) {
      ASSERT_NE(nullptr, value) << c.list << " " << c.key;
      EXPECT_EQ(c.expected, buffer_text(value)) << c.list << " " << c.key;
    } else {
      EXPECT_EQ(nullptr, value) << c.list << " " << c.key;
    }
    buffer_free(value);
    buffer_free(list);
  }
}

TEST(SignatureKeyClass, ClassesInOrderFirstMatchWins) {
  const std::string dev = kOpenerDomainDevelopment, prod = kOpenerDomainProduction, global = kOpenerDomainGlobal,
                    gov = kOpenerDomainGovernment, govdev = kOpenerDomainGovernmentDev,
                    devgov = kOpenerDomainDevGovernment;
  struct Case {
    std::string domain;
    int expected;
  } cases[] = {
      {dev, 1},
      {"x." + dev, 1},
      {devgov, 1},  // also ends with a production domain
      {"a." + devgov, 1},
      {prod, 2},
      {"x.y." + prod, 2},
      {global, 2},
      {kOpenerDomainChina, 2},
      {kOpenerDomainProduction4, 2},
      {kOpenerDomainProduction5, 2},
      {gov, 3},
      {"x." + govdev, 3},
      {kOpenerDomainService, 0},  // allow-listed, but signs nothing
      {"x" + prod, 0},            // no dot in front
      {prod + ".evil", 0},
      {"a." + prod + ".b." + prod, 0},  // only the first ".domain" counts
      {"", 0},
  };
  for (const Case& c : cases) {
    ByteBuffer* d = new_buffer(c.domain);
    EXPECT_EQ(c.expected, signature_key_class(d)) << c.domain;
    buffer_free(d);
  }
  std::string upper = prod;
  for (char& ch : upper) ch = static_cast<char>(toupper(ch));
  ByteBuffer* d = new_buffer(upper);
  EXPECT_EQ(0, signature_key_class(d));  // case-sensitive
  buffer_free(d);
}

TEST(InstallerAddresses, ChosenByProcessor) {
  const std::string exe = service_host_url("/x86.exe"), msi = service_host_url("/x86.msi"),
                    vc = service_host_url("/vc.exe"), exe64 = service_host_url("/x64.exe"),
                    msi64 = service_host_url("/x64.msi"), exearm = service_host_url("/arm.exe"),
                    msiarm = service_host_url("/arm.msi"), evil = "http://evil.example/x64.msi";
  auto pair = [](const char* key, const std::string& url) { return std::string(key) + opener_test::url_encode(url); };
  const std::string base = "domain=d&" + pair("wiexe=", exe) + "&" + pair("wimsi=", msi) + "&" + pair("vcred=", vc);
  const std::string x64 = "&" + pair("wiexe_x64=", exe64) + "&" + pair("wimsi_x64=", msi64);
  const std::string arm = "&" + pair("wiexe_arm64=", exearm) + "&" + pair("wimsi_arm64=", msiarm);
  struct Case {
    const char* name;
    std::string header;
    int arm64, x64, ok;
    std::string exe, msi;
  } cases[] = {
      {"32-bit", base + x64 + arm, 0, 0, 1, exe, msi},
      {"x64", base + x64 + arm, 0, 1, 1, exe64, msi64},
      {"x64 without package", base + "&" + pair("wiexe_x64=", exe64), 0, 1, 1, exe, msi},
      {"x64 package not allowed", base + "&" + pair("wiexe_x64=", exe64) + "&" + pair("wimsi_x64=", evil), 0, 1, 1, exe,
       msi},
      {"arm64 ignores x64", base + x64 + arm, 1, 1, 1, exearm, msiarm},
      {"arm64 without its pair", base + x64, 1, 1, 0, "", ""},
      {"no runtime", "domain=d&" + pair("wiexe=", exe) + "&" + pair("wimsi=", msi), 0, 0, 0, "", ""},
      {"program not allowed", "domain=d&" + pair("wiexe=", evil) + "&" + pair("wimsi=", msi) + "&" + pair("vcred=", vc),
       0, 0, 0, "", ""},
      {"upper-case host",
       "domain=d&" + pair("wiexe=", "http://" + std::string(kOpenerDomainService) + "/A") + "&" + pair("wimsi=", msi) +
           "&" + pair("vcred=", "HTTP://EVIL/"),
       0, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    ByteBuffer* header = new_buffer(c.header);
    InstallerUrls a = {};
    EXPECT_EQ(c.ok, installer_select_urls(header, c.arm64, c.x64, &a)) << c.name;
    if (c.ok) {
      EXPECT_EQ(c.exe, buffer_text(a.program)) << c.name;
      EXPECT_EQ(c.msi, buffer_text(a.package)) << c.name;
      EXPECT_EQ(vc, buffer_text(a.runtime)) << c.name;
    }
    installer_urls_free(&a);
    buffer_free(header);
  }
}

TEST(MeetingProcessor, TestsAreStableAndConsistent) {
  int arm = is_arm64_machine(), wide = is_64bit_windows();
  // Asking twice shows that the answer does not change between calls within a process.
  EXPECT_EQ(arm, is_arm64_machine());
  EXPECT_EQ(wide, is_64bit_windows());
  EXPECT_EQ(0, arm);  // this machine is x86-64
  char folder[MAX_PATH];
  // GetSystemWow64DirectoryA returns 0 on 32-bit Windows, which gives an independent answer to
  // compare with. Both sides are reduced to true or false, because the raw return values need not
  // be equal.
  EXPECT_EQ(GetSystemWow64DirectoryA(folder, MAX_PATH) != 0, wide != 0);
}

}  // namespace
