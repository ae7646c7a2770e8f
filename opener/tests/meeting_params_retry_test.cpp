// The module's response routine in one process, against the meeting-service
// double: the one empty-answer retry, the fallback launch query after a
// failed exchange, and the reset after a rejected answer. Its own program,
// because the empty-answer retry can be used once per process.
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

std::string launch_text() {
  const LaunchRecord* record = launch_record();
  return record ? buffer_text(record->text) : "<no record>";
}

class MeetingResponse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    log_dir_ = opener_test::open_test_log_and_main_sink("meeting-retry-log");
    ASSERT_TRUE(opener_test::init_mpi_module_for_test());
    ASSERT_TRUE(service_.Start(MeetingServiceOptions()));
    MeetingParamInfo* m = mpi_module();
    buffer_free(m->base_address);
    m->base_address = opener_test::new_buffer(service_.BaseUrl());
  }

  static void Configure(std::vector<std::string> fail) {
    MeetingServiceOptions o;
    o.payload = "confno=42&tk=x";
    o.fail = std::move(fail);
    ASSERT_TRUE(service_.Configure(o));
  }

  // Asks once and waits until `posts` requests were answered and handled.
  static void AskAndSettle(int posts) {
    request_meeting_params();
    ASSERT_TRUE(opener_test::pump_main_queue_until([posts] {
      return service_.CountRequests("POST /conf/launch") >= posts && !mpi_module()->request_in_flight;
    }));
    opener_test::pump_main_queue_for(200);
  }

  static std::string log_text() { return opener_test::test_log_text(log_dir_); }

  static inline std::string log_dir_;
  static inline MeetingServiceDouble service_;
};

// One flow, in order: the retry belongs to the process.
TEST_F(MeetingResponse, RetryFallbackAcceptanceAndReset) {
  MeetingParamInfo* m = mpi_module();
  ASSERT_EQ('m', m->client_kind);

  // Empty twice: one retry, then the exchange counts as failed. The launch
  // record still gets the fallback query for an installed client.
  Configure({"launch-empty:2"});
  AskAndSettle(2);
  EXPECT_EQ(2, service_.CountRequests("POST /conf/launch"));
  EXPECT_EQ(-1, m->response_status);
  EXPECT_EQ(nullptr, m->response_body);
  EXPECT_EQ(kLaunchRecordQuery, launch_record()->mode);
  EXPECT_EQ("action=join&confno=", launch_text());

  // Retry after the failure: a signed answer is accepted and stored.
  Configure({});
  AskAndSettle(1);
  EXPECT_EQ(1, service_.CountRequests("POST /conf/launch"));
  EXPECT_EQ(200, m->response_status);
  EXPECT_EQ("confno=42&tk=x", buffer_text(m->payload));
  const std::string host = std::string("h.domain=") + kOpenerDomainDevelopment + "&h.path=/j";
  EXPECT_EQ(host, buffer_text(m->host_params));
  EXPECT_EQ(host + "&confno=42&tk=x", launch_text());

  // An accepted answer is not asked for again.
  request_meeting_params();
  opener_test::pump_main_queue_for(300);
  EXPECT_EQ(1, service_.CountRequests("POST /conf/launch"));

  // With the answer forgotten, an empty answer no longer gets a retry.
  // (An empty answer would otherwise hand on the stored body.)
  m->response_status = -1;
  buffer_free(m->response_body);
  m->response_body = nullptr;
  Configure({"launch-empty:1"});
  AskAndSettle(1);
  opener_test::pump_main_queue_for(300);
  EXPECT_EQ(1, service_.CountRequests("POST /conf/launch"));
  EXPECT_EQ(-1, m->response_status);
  EXPECT_EQ(nullptr, m->payload);
  EXPECT_EQ(nullptr, m->host_params);

  // A rejected signature resets the module and leaves the launch record.
  store_launch_record(kLaunchRecordQuery, opener_test::new_buffer("before"));
  Configure({"bad-signature"});
  size_t before = log_text().size();
  AskAndSettle(1);
  EXPECT_EQ(-1, m->response_status);
  EXPECT_EQ(nullptr, m->response_body);
  EXPECT_EQ(nullptr, m->payload);
  EXPECT_EQ("before", launch_text());
  EXPECT_NE(std::string::npos, log_text().find("[parse_meeting_param_response] checkSignature error", before));

  // A 404 fails the exchange and stores the fallback query.
  Configure({"launch-404"});
  AskAndSettle(1);
  EXPECT_EQ(-1, m->response_status);
  EXPECT_EQ("action=join&confno=", launch_text());
}

}  // namespace
