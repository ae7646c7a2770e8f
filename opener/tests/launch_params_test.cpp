// File-name parameters, percent decoding, host unscrambling, the freshness rule and the
// per-user single-instance lock.
#include <gtest/gtest.h>

#include <string>

#include "steps/launch_params.h"
#include "steps/meeting_params.h"
#include "data/o2/o2_helpers.h"
#include "opener_settings.h"
#include "platform/byte_buffer.h"

namespace {

std::string text(const ByteBuffer* buffer) {
  return buffer == nullptr ? std::string("<none>") : std::string(buffer->data, buffer->length);
}

// The inverse of unscramble_host: what a server writes into an f piece.
std::string scramble(const std::string& host) {
  std::string out = host;
  for (char& c : out) {
    // The two tables run in parallel: a character found at position i of the charset is written as
    // position i of the alphabet. Characters missing from the charset stay as they are.
    for (int i = 0; kOpenerHostCharset[i] != 0; ++i) {
      if (kOpenerHostCharset[i] == c) {
        c = kOpenerHostAlphabet[i];
        // Without this exit the replaced character would be compared with the later charset
        // entries and could be mapped a second time.
        break;
      }
    }
  }
  return out;
}

// Holds copies of the record's texts, so the results stay usable after the record is freed.
struct Parsed {
  std::string key, meeting, user, base;
  char kind = 0;
};

Parsed parse(const std::string& file_name) {
  const std::string path = "C:\\Users\\someone\\Downloads\\" + file_name;
  auto* info = static_cast<MeetingParamInfo*>(heap_alloc_zero(sizeof(MeetingParamInfo)));
  Parsed out;
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. After a failure the fields are still copied and the record is still freed.
  EXPECT_TRUE(mpi_parse_path(info, path.c_str(), static_cast<uint32_t>(path.size()))) << file_name;
  out.key = text(info->key_text);
  out.meeting = text(info->meeting_text);
  out.user = text(info->user_text);
  out.base = text(info->base_address);
  out.kind = info->client_kind;
  mpi_record_free(info);
  return out;
}

// The base address expected when the name gives no usable d or f piece.
const std::string kProduction = std::string("https://") + kOpenerDomainProduction + "/";
const std::string kGovernment = std::string("https://") + kOpenerDomainGovernment + "/";

struct NameCase {
  std::string name, key, meeting, user, base;
  char kind;
};

// Pieces are split at underscores. In x_m12%2B3 the %2B decodes to '+', which then becomes '_',
// giving 12_3; in x_m12%4 the cut-off escape yields nothing, giving 12. A later m replaces an
// earlier one, while in x_dg_dm the earlier d holds. An empty piece, as in x__m123, leaves the m
// behind it unread.
TEST(LaunchParams, FileNameTable) {
  const std::string eu = kOpenerDomainProduction4;
  const std::string good_f = scramble(eu);
  // In the f rows an accepted host wins over a d piece, and a bare label such as meet-eu gets the
  // production domain appended. A host that is not accepted is ignored, so the d piece or the
  // production default applies.
  const NameCase cases[] = {
      {"QuonOpener.exe", "<none>", "<none>", "<none>", kProduction, 'm'},
      {"x_m123_m456.exe", "<none>", "456", "<none>", kProduction, 'm'},
      {"x_kABCDEFGHIJKLMNOPQRS.exe", "ABCDEFGHIJKLMNOP", "<none>", "<none>", kProduction, 'm'},
      {"x_m12%2B3.exe", "<none>", "12_3", "<none>", kProduction, 'm'},
      {"x_m12%4.exe", "<none>", "12", "<none>", kProduction, 'm'},
      {"x__m123.exe", "<none>", "<none>", "<none>", kProduction, 'm'},
      {"x_m123 (1).exe", "<none>", "123 (1)", "<none>", kProduction, 'm'},
      {"Prefix_cs_m123_uXYZ.exe", "<none>", "123", "XYZ", kProduction, 's'},
      {"x_cx_ua+b.exe", "<none>", "<none>", "a_b", kProduction, 'm'},
      {"x_m_u1.exe", "<none>", "<none>", "1", kProduction, 'm'},
      {"x_ma%zzb_k%41%62.exe", "Ab", "ab", "<none>", kProduction, 'm'},
      {"x_dg.exe", "<none>", "<none>", "<none>", kGovernment, 'm'},
      {"x_dm.exe", "<none>", "<none>", "<none>", std::string("https://") + kOpenerDomainGlobal + "/", 'm'},
      {"x_dn.exe", "<none>", "<none>", "<none>", std::string("https://") + kOpenerDomainChina + "/", 'm'},
      {"x_dzz.exe", "<none>", "<none>", "<none>", kProduction, 'm'},
      {"x_dg_dm.exe", "<none>", "<none>", "<none>", kGovernment, 'm'},
      {"x_dg_f" + good_f + ".exe", "<none>", "<none>", "<none>", "https://" + eu + "/", 'm'},
      {"x_f" + scramble("meet-eu") + ".exe", "<none>", "<none>", "<none>",
       std::string("https://meet-eu.") + kOpenerDomainProduction + "/", 'm'},
      {"x_dg_f" + scramble("evil.example") + ".exe", "<none>", "<none>", "<none>", kGovernment, 'm'},
      {"x_f" + scramble("evil.example") + ".exe", "<none>", "<none>", "<none>", kProduction, 'm'},
  };
  for (const NameCase& c : cases) {
    Parsed p = parse(c.name);
    EXPECT_EQ(c.key, p.key) << c.name;
    EXPECT_EQ(c.meeting, p.meeting) << c.name;
    EXPECT_EQ(c.user, p.user) << c.name;
    EXPECT_EQ(c.base, p.base) << c.name;
    EXPECT_EQ(c.kind, p.kind) << c.name;
  }
}

TEST(LaunchParams, PathWithoutBackslashFails) {
  auto* info = static_cast<MeetingParamInfo*>(heap_alloc_zero(sizeof(MeetingParamInfo)));
  // 8 is the length of the name without its terminator. The caller still owns the record after a
  // failed parse and has to free it.
  EXPECT_FALSE(mpi_parse_path(info, "x_m1.exe", 8));
  mpi_record_free(info);
}

TEST(LaunchParams, PercentDecode) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"%41%2b%2B", "A++"},
      {"a+b", "a+b"},
      {"ab%4", "ab"},
      {"ab%", "ab"},
      {"%g1x", "x"},
      {"%1gx", "x"},
      {"%4A", "J"},
      {"", ""},
      {std::string("a\0b", 3), "a"},
      // '%' and a pair that is not two hexadecimal digits (letters or not): the three bytes
      // produce nothing and decoding goes on behind them, even when the pair holds a '%'.
      {"%-1x", "x"},
      {"%%41", "1"},
      {"%2 x", "x"},
      {"%/zx", "x"},
      {"a%.%41", "a41"},
  };
  for (const auto& c : cases) {
    ByteBuffer view;
    buffer_view(c.in.data(), static_cast<uint32_t>(c.in.size()), &view);
    ByteBuffer* out = percent_decode(&view);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(c.out, std::string(out->data ? out->data : "", out->length)) << c.in;
    buffer_free(out);
  }
  EXPECT_EQ(nullptr, percent_decode(nullptr));
}

TEST(LaunchParams, UnscrambleHostMapsAlphabetAndKeepsOthers) {
  // The suffix is added after scrambling, so it reaches unscramble_host as plain text and has to
  // come out unchanged. The buffer is rewritten in place.
  ByteBuffer* host = buffer_new_text((scramble("meet-eu.test") + ":/?X").c_str());
  unscramble_host(host);
  EXPECT_EQ("meet-eu.test:/?X", text(host));
  buffer_free(host);
  // Sending the whole alphabet through must give the charset in order, which checks each position
  // of the mapping at once.
  ByteBuffer* all = buffer_new_text(kOpenerHostAlphabet);
  unscramble_host(all);
  EXPECT_EQ(kOpenerHostCharset, text(all));
  buffer_free(all);
}

SYSTEMTIME at(int year, int month, int day, int hour, int minute) {
  SYSTEMTIME t = {};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  return t;
}

// The rule does not measure elapsed time. From 10:50 to 11:20 the hour is greater but 20 is not
// greater than 50, so the copy is fresh; at 11:51 both are greater and it is stale. A change of
// day, month or year is enough by itself, so 23:00 to midnight is already stale.
TEST(LaunchParams, FreshnessComparesFieldByField) {
  const struct {
    SYSTEMTIME file, now;
    bool stale;
  } cases[] = {
      {at(2026, 6, 3, 10, 50), at(2026, 6, 3, 11, 20), false},  // hour greater, minute not
      {at(2026, 6, 3, 10, 50), at(2026, 6, 3, 11, 51), true},   // both greater
      {at(2026, 5, 31, 23, 0), at(2026, 6, 1, 0, 0), true},     // month greater
      {at(2026, 12, 31, 23, 0), at(2027, 1, 1, 0, 0), true},    // year greater
      {at(2026, 6, 3, 10, 50), at(2026, 6, 4, 9, 0), true},     // day greater
      {at(2026, 6, 3, 10, 50), at(2026, 6, 3, 10, 59), false},  // same hour
  };
  for (const auto& c : cases) EXPECT_EQ(c.stale, mpi_is_stale_time(&c.file, &c.now));
}

TEST(LaunchParams, StaleAndFreshCopiesByFileTime) {
  const std::string dir = opener_test::make_test_dir("o2-fresh");
  const std::string file = dir + "\\x_m1.exe";
  ASSERT_TRUE(opener_test::write_file(file, "x"));
  o2_test::set_file_time(file, o2_test::utc_days_ago(0));
  EXPECT_FALSE(mpi_file_is_stale(file.c_str()));
  // Exactly one day back makes the day, month or year field differ whatever the time of the run,
  // so the result does not depend on the clock.
  o2_test::set_file_time(file, o2_test::utc_days_ago(1));
  EXPECT_TRUE(mpi_file_is_stale(file.c_str()));
  EXPECT_FALSE(mpi_file_is_stale((dir + "\\missing.exe").c_str()));  // unreadable counts as fresh
}

// --- init_mpi_module in a renamed copy of this program -----------------------------

// Runs in the renamed copy only: writes what init_mpi_module made of the copy's name.
TEST(LaunchParamsChild, ReportModule) {
  const std::string out = o2_test::env("O2_CHILD_OUT");
  if (out.empty()) GTEST_SKIP() << "runs only as a child";
  std::string report;
  const ExchangeMessages messages = {205, 206};
  if (init_mpi_module(nullptr, &messages)) {
    MeetingParamModule* module = mpi_module();
    const MeetingParamInfo* info = module->params;
    report = "ok kind=" + std::string(1, info->client_kind) + " m=" + text(info->meeting_text) +
             " k=" + text(info->key_text) + " base=" + text(info->base_address) +
             " runner=" + (module->runner != nullptr ? "yes" : "no");
    // A second initialisation must succeed and leave the same module in place. The && makes sure
    // the pointer is compared after that second call.
    report += init_mpi_module(nullptr, &messages) && mpi_module() == module ? " again=same" : " again=other";
    mpi_module_destroy();
  } else {
    report = "failed";
  }
  // Written on success and on failure alike, so the parent can tell a refused start from a child
  // that never got this far.
  opener_test::write_file(out, report);
}

std::string run_renamed_copy(const std::string& name, int days_back) {
  const std::string dir = opener_test::make_test_dir("o2-renamed");
  const std::string copy = dir + "\\" + name;
  EXPECT_TRUE(CopyFileA(opener_test::self_path().c_str(), copy.c_str(), FALSE));
  // CopyFileA carries over the source's modification time, so the age has to be set after copying
  // and before the child starts.
  o2_test::set_file_time(copy, o2_test::utc_days_ago(days_back));
  const std::string out = dir + "\\report.txt";
  HANDLE child = o2_test::start_child(copy, "LaunchParamsChild.ReportModule", out);
  // A skipped test also exits with 0, so the exit code alone proves little; the report text is the
  // real evidence.
  EXPECT_EQ(0, o2_test::wait_exit(child, 60000));
  CloseHandle(child);
  return opener_test::read_file(out);
}

TEST(LaunchParams, InitModuleReadsTheRenamedProgram) {
  const struct {
    std::string name, report;
  } cases[] = {
      {"join_dg_cs_m4711_kABCDEFGHIJKLMNOPQRS.exe", "kind=s m=4711 k=ABCDEFGHIJKLMNOP base=" + kGovernment},
      {"QuonOpener.exe", "kind=m m=<none> k=<none> base=" + kProduction},
      {"x_m123_m456.exe", "kind=m m=456 k=<none> base=" + kProduction},
      {"x__m123.exe", "kind=m m=<none> k=<none> base=" + kProduction},
      {"x_m12%2B3.exe", "kind=m m=12_3 k=<none> base=" + kProduction},
      {"x_m123 (1).exe", "kind=m m=123 (1) k=<none> base=" + kProduction},
  };
  for (const auto& c : cases) {
    EXPECT_EQ("ok " + c.report + " runner=yes again=same", run_renamed_copy(c.name, 0)) << c.name;
  }
}

TEST(LaunchParams, InitModuleRefusesAStaleCopy) { EXPECT_EQ("failed", run_renamed_copy("join_m4711.exe", 1)); }

// --- single-instance lock -------------------------------------------------------------

TEST(LaunchParams, LockNameHoldsTheUser) {
  char user[256];
  // Goes in as the buffer's capacity and comes back as the length including the terminator. The
  // Global prefix makes the lock name common to all sessions, so two sessions of one user meet on
  // the same lock.
  DWORD size = sizeof(user);
  ASSERT_TRUE(GetUserNameA(user, &size));
  ByteBuffer* name = single_instance_lock_name();
  EXPECT_EQ(std::string("Global\\QOpener.") + user + ".launcher", text(name));
  buffer_free(name);
}

TEST(LaunchParamsChild, HoldLock) {
  const std::string out = o2_test::env("O2_CHILD_OUT");
  if (out.empty()) GTEST_SKIP() << "runs only as a child";
  const bool first = acquire_single_instance_lock();
  // Even the process that already holds the lock is refused a second time.
  const bool second = acquire_single_instance_lock();
  opener_test::write_file(out, std::string(first ? "first=yes" : "first=no") + (second ? " second=yes" : " second=no"));
  // Keeps the process, and with it the lock, alive while the parent makes its own attempt.
  Sleep(3000);
}

TEST(LaunchParams, SecondHolderOfTheUserIsRefused) {
  const std::string dir = opener_test::make_test_dir("o2-lock");
  const std::string out = dir + "\\report.txt";
  HANDLE child = o2_test::start_child(opener_test::self_path(), "LaunchParamsChild.HoldLock", out);
  // Waits for the report and not for the exit, because the lock is free again once the child has
  // ended.
  ASSERT_TRUE(o2_test::wait_for_text(out, "second", 30000));
  EXPECT_EQ("first=yes second=no", opener_test::read_file(out));
  EXPECT_FALSE(acquire_single_instance_lock());  // held by the child
  EXPECT_EQ(0, o2_test::wait_exit(child, 30000));
  CloseHandle(child);
}

}  // namespace
