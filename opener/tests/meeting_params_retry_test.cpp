// What the exchange reports through its event routines, in one process against the
// meeting-service double: no answer, an empty answer, an accepted one (with everything the
// flow needs), a refused one. Its own program: it owns the process's exchange module.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "steps/client_launch.h"
#include "steps/launch_params.h"
#include "steps/meeting_params.h"
#include "meeting_service_double.h"
#include "opener_settings.h"
#include "platform/byte_buffer.h"
#include "platform/log.h"
#include "support/test_support.h"

namespace {

using opener_test::buffer_text;
using opener_test::MeetingServiceDouble;
using opener_test::MeetingServiceOptions;

struct Report {
  ExchangeResult result;
  int code;
  char kind;
  std::string payload, host, link, program, package, runtime;
};

std::vector<Report> g_reports;

void record(void*, ExchangeReport* r) {
  Report out = {r->result, r->code, r->client_kind, "", "", "", "", "", ""};
  if (r->answer != nullptr) {
    out.payload = buffer_text(r->answer->payload);
    out.host = buffer_text(r->answer->host_params);
    out.link = buffer_text(r->answer->web_link);
    out.program = buffer_text(r->answer->urls.program);
    out.package = buffer_text(r->answer->urls.package);
    out.runtime = buffer_text(r->answer->urls.runtime);
  }
  g_reports.push_back(out);
}

constexpr ExchangeEvents kEvents = {nullptr, record};

class MeetingResponse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    log_dir_ = opener_test::open_test_log_and_main_sink("meeting-retry-log");
    ASSERT_TRUE(opener_test::init_mpi_module_for_test(&kEvents));
    ASSERT_TRUE(service_.Start(MeetingServiceOptions()));
    MeetingParamModule* m = mpi_module();
    buffer_free(m->params->base_address);
    m->params->base_address = opener_test::new_buffer(service_.BaseUrl());
  }

  static void Configure(std::vector<std::string> fail, const std::string& wc = "") {
    MeetingServiceOptions o;
    o.payload = "confno=42&tk=x";
    o.fail = std::move(fail);
    o.wc = wc;
    ASSERT_TRUE(service_.Configure(o));
  }

  // Asks once and waits until the answer was handled; returns what was reported.
  static Report AskAndSettle() {
    g_reports.clear();
    request_meeting_params();
    EXPECT_TRUE(opener_test::pump_main_queue_until([] { return !g_reports.empty(); }));
    opener_test::pump_main_queue_for(100);
    EXPECT_EQ(1u, g_reports.size());
    return g_reports.empty() ? Report{} : g_reports.back();
  }

  static std::string log_text() { return opener_test::test_log_text(log_dir_); }

  static inline std::string log_dir_;
  static inline MeetingServiceDouble service_;
};

// One flow, in order.
TEST_F(MeetingResponse, ReportsEachOutcomeAndKeepsOnlyItsOwnState) {
  MeetingParamModule* m = mpi_module();
  ASSERT_EQ('m', m->params->client_kind);

  // No answer (404): reported with the request's error code; nothing stored as accepted.
  Configure({"launch-404"});
  Report r = AskAndSettle();
  EXPECT_EQ(ExchangeResult::kUnanswered, r.result);
  EXPECT_EQ(1010, r.code);
  EXPECT_EQ('m', r.kind);
  EXPECT_EQ(0, m->request_in_flight);

  // An empty answer is reported as such; whether to ask again is not the exchange's decision.
  buffer_free(m->response_body);
  m->response_body = nullptr;
  Configure({"launch-empty"});
  r = AskAndSettle();
  EXPECT_EQ(ExchangeResult::kEmpty, r.result);
  EXPECT_EQ(1, service_.CountRequests("POST /conf/launch"));

  // A signed answer: payload, host parameters, web-client link and installer addresses.
  const std::string wc = "https://a." + std::string(kOpenerDomainDevelopment) + "/wc?x=1";
  Configure({}, wc);
  r = AskAndSettle();
  EXPECT_EQ(ExchangeResult::kAccepted, r.result);
  EXPECT_EQ(0, r.code);
  EXPECT_EQ("confno=42&tk=x", r.payload);
  EXPECT_EQ(std::string("h.domain=") + kOpenerDomainDevelopment + "&h.path=/j", r.host);
  EXPECT_EQ(wc, r.link);
  EXPECT_NE(std::string::npos, r.program.find("/files/Installer.exe")) << r.program;
  EXPECT_NE(std::string::npos, r.package.find("/files/Quon.msi")) << r.package;
  EXPECT_NE(std::string::npos, r.runtime.find("/files/vcredist_x86.exe")) << r.runtime;
  EXPECT_EQ(200, m->response_status);

  // An accepted answer is not asked for again.
  g_reports.clear();
  request_meeting_params();
  opener_test::pump_main_queue_for(300);
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(1, service_.CountRequests("POST /conf/launch"));

  // Once forgotten, it is; a refused answer is reported with 1106 and forgotten at once.
  meeting_params_forget_answer();
  EXPECT_EQ(nullptr, m->response_body);
  EXPECT_EQ(-1, m->response_status);
  Configure({"bad-signature"});
  size_t before = log_text().size();
  r = AskAndSettle();
  EXPECT_EQ(ExchangeResult::kRefused, r.result);
  EXPECT_EQ(1106, r.code);
  EXPECT_EQ(-1, m->response_status);
  EXPECT_EQ(nullptr, m->response_body);
  EXPECT_NE(std::string::npos, log_text().find("[parse_meeting_param_response] checkSignature error", before));

  // The exchange stores no launch record of its own.
  EXPECT_EQ(nullptr, launch_record());
}

}  // namespace
