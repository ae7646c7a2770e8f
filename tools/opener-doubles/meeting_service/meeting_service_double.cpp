#include "meeting_service_double.h"

#include <windows.h>

#include <cstdlib>

#include "steps/meeting_params.h"
#include "opener_settings.h"
#include "opener_test_config.h"
#include "platform/byte_buffer.h"
#include "platform/http_request.h"
#include "platform/log.h"
#include "platform/msg_queue.h"
#include "support/test_support.h"

namespace opener_test {

ByteBuffer* new_buffer(const std::string& text, bool none_for_empty) {
  if (text.empty() && none_for_empty) return nullptr;
  return buffer_new_from(text.data(), static_cast<uint32_t>(text.size()));
}

std::string buffer_text(const ByteBuffer* buffer) {
  if (!buffer || !buffer->data) return std::string();
  return std::string(buffer->data, buffer->length);
}

void ensure_main_sink() {
  if (!msg_sink_main()) msg_sink_create(nullptr, dispatch_main_message, 1);
}

std::string open_test_log_and_main_sink(const char* name) {
  std::string folder = make_test_dir(name);
  log_open(folder.c_str());
  ensure_main_sink();
  return folder;
}

std::string test_log_text(const std::string& folder) { return read_file(folder + "\\" + kLogFileName); }

bool init_mpi_module_for_test(const ExchangeEvents* events) {
  run_host_command("touch " + shell_quote(windows_to_host_path(self_path())));
  static constexpr ExchangeMessages kMessages = {kTestLaunchRequest, kTestLaunchResult};
  return init_mpi_module(events, &kMessages);
}

namespace {
std::string domain_or_default(const MeetingServiceOptions& o) {
  return o.domain.empty() ? std::string(kOpenerDomainDevelopment) : o.domain;
}
}  // namespace

bool pump_main_queue_until(const std::function<bool()>& done, DWORD timeout_ms) {
  for (DWORD waited = 0; waited < timeout_ms; waited += 10) {
    main_queue_drain();
    if (done()) return true;
    Sleep(10);
  }
  main_queue_drain();
  return done();
}

void pump_main_queue_for(DWORD ms) {
  pump_main_queue_until([] { return false; }, ms);
}

bool MeetingServiceDouble::Start(const MeetingServiceOptions& o) {
  Stop();
  dir_ = make_test_dir("meeting-service");
  const std::string host_dir = windows_to_host_path(dir_);
  const std::string script = std::string(kDoublesDirHost) + "/meeting_service/meeting_service.py";
  static int serial = 0;
  const std::string pid_file = std::string(kWineStateDirHost) + "/pids/meeting-service-" +
                               std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial) + ".pid";
  // Debian's interpreter when present: it starts far faster than a shim.
  std::string cmd = "PY=python3; [ -x /usr/bin/python3 ] && PY=/usr/bin/python3; exec \"$PY\" " + shell_quote(script) +
                    " --port-file " + shell_quote(host_dir + "/port") + " --pid-file " + shell_quote(pid_file) +
                    " --request-log " + shell_quote(host_dir + "/requests") + " --idle-exit 300" + " --key " +
                    shell_quote(test_private_key(o.key)) + " --domain " + shell_quote(domain_or_default(o)) +
                    " --path " + shell_quote(o.path);
  if (!o.files_dir.empty()) cmd += " --files " + shell_quote(windows_to_host_path(o.files_dir));
  for (const std::string& f : o.fail) cmd += " --fail " + shell_quote(f);
  if (!o.wc.empty()) cmd += " --wc " + shell_quote(o.wc);
  if (!o.payload.empty()) cmd += " --payload " + shell_quote(o.payload);
  if (o.no_payload) cmd += " --no-payload";
  if (o.with_x64) cmd += " --with-x64";
  if (o.with_arm64) cmd += " --with-arm64";
  if (o.slow_rate > 0) cmd += " --slow-rate " + std::to_string(o.slow_rate);
  cmd += " >" + shell_quote(host_dir + "/server.out") + " 2>&1";
  log_offset_ = 0;
  port_ = start_port_file_server(cmd, dir_);
  return port_ > 0;
}

void MeetingServiceDouble::Stop() {
  if (port_ == 0) return;
  stop_port_file_server(BaseUrl() + "_control/stop", dir_);
  port_ = 0;
}

std::string MeetingServiceDouble::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

bool MeetingServiceDouble::Control(const std::string& body) {
  if (port_ == 0) return false;
  HttpRequest* request = request_new();
  if (!request) return false;
  request->url = new_buffer(BaseUrl() + "_control");
  request->method = kHttpMethodPost;
  request->body = new_buffer(body);
  HttpResponse* response = process_requst(request);
  bool ok = response && response->error_code == 0 && response->status_code == 200;
  response_free(response);
  request_free(request);
  return ok;
}

bool MeetingServiceDouble::Configure(const MeetingServiceOptions& o) {
  std::string body = "reset&domain=" + url_encode(domain_or_default(o)) +
                     "&key=" + url_encode(test_private_key(o.key)) + "&path=" + url_encode(o.path) +
                     "&payload=" + url_encode(o.payload) + "&no_payload=" + (o.no_payload ? "1" : "0") +
                     "&wc=" + url_encode(o.wc) + "&with_x64=" + (o.with_x64 ? "1" : "0") +
                     "&with_arm64=" + (o.with_arm64 ? "1" : "0") +
                     "&files=" + url_encode(o.files_dir.empty() ? "" : windows_to_host_path(o.files_dir));
  if (o.slow_rate > 0) body += "&slow_rate=" + std::to_string(o.slow_rate);
  for (const std::string& f : o.fail) body += "&fail=" + url_encode(f);
  log_offset_ = read_file(dir_ + "\\requests").size();
  return Control(body);
}

std::string MeetingServiceDouble::RequestLog() const {
  std::string log = read_file(dir_ + "\\requests");
  return log.size() >= log_offset_ ? log.substr(log_offset_) : log;
}

int MeetingServiceDouble::CountRequests(const std::string& prefix) const {
  const std::string log = RequestLog();
  int count = 0;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    if (log.compare(start, prefix.size(), prefix) == 0) ++count;
    start = end + 1;
  }
  return count;
}

std::string test_private_key(const std::string& name) { return std::string(kTestKeyDirHost) + "/" + name + ".key.pem"; }

std::string url_encode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace opener_test
