// Code-signing test (signed at test time with the fixture's CA), service allow-list and the
// admission rules of the launch-target facade. Wine's trust check reports the signer of a
// signed file but does not prove chain trust, so nothing here claims to test chain trust.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/trust_checks.h"
#include "opener_settings.h"
#include "platform/byte_buffer.h"
#include "support/test_support.h"

namespace {

using opener_test::TestSigner;

std::string g_dir;
std::string g_unsigned;

std::string signed_copy(TestSigner signer, const char* name) {
  std::string out = g_dir + "\\" + name;
  EXPECT_TRUE(opener_test::sign_test_file(g_unsigned, out, signer)) << name;
  return out;
}

class SignatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_dir = opener_test::make_test_dir("trust");
    g_unsigned = g_dir + "\\unsigned.exe";
    ASSERT_TRUE(CopyFileA(opener_test::self_path().c_str(), g_unsigned.c_str(), FALSE));
  }
};

TEST_F(SignatureTest, MakerSignerPasses) {
  std::string path = signed_copy(TestSigner::kMaker, "maker.exe");
  EXPECT_TRUE(verify_file_signature(path.c_str(), nullptr));
  EXPECT_TRUE(verify_file_signature(path.c_str(), kOpenerSignerName));
}

TEST_F(SignatureTest, LongerNameOtherSignerUnsignedAndMissingFail) {
  std::string longer = signed_copy(TestSigner::kMakerLonger, "longer.exe");
  std::string other = signed_copy(TestSigner::kOther, "other.exe");
  EXPECT_FALSE(verify_file_signature(longer.c_str(), nullptr));
  EXPECT_FALSE(verify_file_signature(other.c_str(), nullptr));
  EXPECT_FALSE(verify_file_signature(g_unsigned.c_str(), nullptr));
  EXPECT_FALSE(verify_file_signature((g_dir + "\\missing.exe").c_str(), nullptr));
  EXPECT_FALSE(verify_file_signature(nullptr, nullptr));
  // The other signer passes when it is the name asked for.
  EXPECT_TRUE(verify_file_signature(other.c_str(), "Other Software Vendor Ltd"));
}

TEST_F(SignatureTest, RuntimePackageSignerIsCheckedByTheNameAskedFor) {
  std::string path = signed_copy(TestSigner::kMicrosoft, "vcredist.exe");
  EXPECT_TRUE(verify_file_signature(path.c_str(), "Microsoft Corporation"));
  EXPECT_FALSE(verify_file_signature(path.c_str(), nullptr));
  EXPECT_FALSE(verify_file_signature(path.c_str(), "microsoft corporation"));  // case-sensitive
}

TEST_F(SignatureTest, TamperedFileFails) {
  std::string path = signed_copy(TestSigner::kMaker, "tampered.exe");
  std::string bytes = opener_test::read_file(path);
  ASSERT_GT(bytes.size(), 4096u);
  bytes[2048] ^= 0x5A;
  ASSERT_TRUE(opener_test::write_file(path, bytes));
  EXPECT_FALSE(verify_file_signature(path.c_str(), nullptr));
}

std::wstring ansi_to_wide(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return wide;
}

// Paths reach the check from the ANSI routines: a profile folder such as "José Piña" arrives as
// code page 1252 bytes. The check passes and fails there as anywhere else, also when the file
// cannot be opened with the ANSI routines (a path longer than they take) and the check runs on
// the path alone.
TEST_F(SignatureTest, AccentedFolderInTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1252u) << "the accented names below are code page 1252 bytes";
  const std::string folder = g_dir +
                             "\\Jos\xe9 Pi\xf1"
                             "a";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  std::string maker = signed_copy(TestSigner::kMaker, "accented-maker.exe");
  std::string other = signed_copy(TestSigner::kOther, "accented-other.exe");
  ASSERT_TRUE(CopyFileA(maker.c_str(), (folder + "\\maker.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(other.c_str(), (folder + "\\other.exe").c_str(), FALSE));
  EXPECT_TRUE(verify_file_signature((folder + "\\maker.exe").c_str(), nullptr));
  EXPECT_FALSE(verify_file_signature((folder + "\\other.exe").c_str(), nullptr));

  std::string deep = folder + "\\" + std::string(150, 'd') + "\\" + std::string(150, 'e');
  ASSERT_GT(deep.size(), static_cast<size_t>(MAX_PATH));
  std::wstring deep_wide = L"\\\\?\\" + ansi_to_wide(deep);
  ASSERT_TRUE(CreateDirectoryW(deep_wide.substr(0, deep_wide.rfind(L'\\')).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(deep_wide.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(ansi_to_wide(maker).c_str(), (deep_wide + L"\\maker.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(ansi_to_wide(other).c_str(), (deep_wide + L"\\other.exe").c_str(), FALSE));
  ASSERT_EQ(GetFileAttributesA((deep + "\\maker.exe").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(verify_file_signature((deep + "\\maker.exe").c_str(), nullptr));
  EXPECT_FALSE(verify_file_signature((deep + "\\other.exe").c_str(), nullptr));
}

bool allowed(const std::string& address) {
  ByteBuffer view;
  buffer_view(address.data(), static_cast<uint32_t>(address.size()), &view);
  return is_allowed_service_url(&view);
}

TEST(AllowList, EdgeCases) {
  const std::string d = kOpenerDomainProduction;
  struct Case {
    std::string address;
    bool ok;
  } cases[] = {
      {"https://" + d + "/", true},
      {"https://" + d, true},
      {"https://zone1." + d + "/conf/launch", true},
      {"http://a.b." + d + ":8443/x?y=1", true},
      {"https://x" + d + "/", false},  // ends with the domain, no dot in front
      {"https://a." + d + ".evil.example/", false},
      {"https://a." + d + ".b." + d + "/", false},  // only the first occurrence counts
      {"https://" + d + ".evil.example/", false},
      {"https://A." + d + "/", false},  // upper case is not allowed
      {"https://a%2e" + d + "/", false},
      {"https://a;b." + d + "/", false},
      {"https://user@" + d + "/", true},
      {"https://other.example/", false},
      {"not an address", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ok, allowed(c.address)) << c.address;
  for (const char* domain : kOpenerServiceDomains) {
    EXPECT_TRUE(allowed(std::string("https://") + domain + "/")) << domain;
    EXPECT_TRUE(allowed(std::string("https://sub.") + domain + "/")) << domain;
  }
  EXPECT_FALSE(is_allowed_service_url(nullptr));
}

struct Opened {
  LaunchTargetKind kind;
  std::string target;
  bool via_desktop_shell;
};
std::vector<Opened>* g_opened = nullptr;

int record_open(LaunchTargetKind kind, const char*, const char* target, const char*, int, bool via_desktop_shell) {
  g_opened->push_back({kind, target, via_desktop_shell});
  return 42;
}

class ShellOpenTest : public SignatureTest {
 protected:
  void SetUp() override {
    g_opened = &opened_;
    shell_open_set_hook(record_open);
  }
  void TearDown() override { shell_open_set_hook(nullptr); }
  std::vector<Opened> opened_;
};

TEST_F(ShellOpenTest, AdmissionByKind) {
  std::string dir = opener_test::make_test_dir("shell-open");
  std::string file = dir + "\\tool.exe";
  ASSERT_TRUE(opener_test::write_file(file, "x"));
  std::string maker = signed_copy(TestSigner::kMaker, "launch-maker.exe");
  struct Case {
    LaunchTargetKind kind;
    std::string target;
    int code;
  } cases[] = {
      {launch_target_web_link, "https://support.example/page", 42},
      {launch_target_web_link, "HTTPS://SUPPORT.EXAMPLE/", 42},
      {launch_target_web_link, "http:x", 42},
      {launch_target_web_link, "ftp://files.example/", kShellOpenRefused},
      {launch_target_web_link, "javascript:alert(1)", kShellOpenRefused},
      {launch_target_web_link, "C:\\Windows\\notepad.exe", kShellOpenRefused},
      {launch_target_program, "control.exe", 42},
      {launch_target_program, file, 42},
      {launch_target_program, dir, kShellOpenRefused},
      {launch_target_program, dir + "\\missing.exe", kShellOpenRefused},
      {launch_target_signed_executable, maker, 42},
      {launch_target_signed_executable, g_unsigned, kShellOpenRefused},
      {launch_target_signed_executable, dir + "\\missing.exe", kShellOpenRefused},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.code, shell_open_target(c.kind, nullptr, c.target.c_str(), nullptr, SW_SHOWNORMAL)) << c.target;
  EXPECT_EQ(kShellOpenRefused, shell_open_target(launch_target_program, nullptr, nullptr, nullptr, SW_SHOW));
  ASSERT_EQ(6u, opened_.size());
  ASSERT_FALSE(is_os_older_than_vista());
  // Web links go through the desktop shell exactly when the opener runs elevated.
  EXPECT_EQ(is_running_as_admin(), opened_[0].via_desktop_shell);
  EXPECT_FALSE(opened_[3].via_desktop_shell);
}

// Between the check of a signed executable and its start, nobody can write, delete or rename
// it; it can still be read (and started). Afterwards the hold is gone.
opener_test::SwapAttempt g_swap;

int swap_at_start(LaunchTargetKind, const char*, const char* target, const char*, int, bool) {
  g_swap = opener_test::try_to_swap(target);
  return 42;
}

TEST_F(ShellOpenTest, ASignedExecutableIsHeldFromItsCheckUntilItsStart) {
  std::string maker = signed_copy(TestSigner::kMaker, "held-maker.exe");
  shell_open_set_hook(swap_at_start);
  g_swap = {};
  EXPECT_EQ(42, shell_open_target(launch_target_signed_executable, nullptr, maker.c_str(), nullptr, SW_HIDE));
  ASSERT_TRUE(g_swap.tried);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), g_swap.write_error);
  EXPECT_FALSE(g_swap.deleted);
  EXPECT_FALSE(g_swap.renamed);
  EXPECT_TRUE(g_swap.readable);
  const opener_test::SwapAttempt after = opener_test::try_to_swap(maker);
  EXPECT_EQ(0u, after.write_error);
  EXPECT_TRUE(after.deleted);
  EXPECT_TRUE(after.renamed);

  // A caller holds it before its own check: the check and the start still read it.
  HANDLE held = hold_file_for_start(maker.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_TRUE(verify_file_signature(maker.c_str(), nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), opener_test::try_to_swap(maker).write_error);
  g_swap = {};
  EXPECT_EQ(42, shell_open_target(launch_target_signed_executable, nullptr, maker.c_str(), nullptr, SW_HIDE));
  EXPECT_TRUE(g_swap.tried);
  CloseHandle(held);
  EXPECT_EQ(0u, opener_test::try_to_swap(maker).write_error);
}

// A file that someone else has open for writing could change after its check: it is not started.
TEST_F(ShellOpenTest, ASignedExecutableOpenElsewhereForWritingIsRefused) {
  std::string maker = signed_copy(TestSigner::kMaker, "written-maker.exe");
  HANDLE writer = CreateFileA(maker.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  EXPECT_EQ(INVALID_HANDLE_VALUE, hold_file_for_start(maker.c_str()));
  EXPECT_EQ(kShellOpenRefused,
            shell_open_target(launch_target_signed_executable, nullptr, maker.c_str(), nullptr, SW_HIDE));
  EXPECT_TRUE(opened_.empty());
  CloseHandle(writer);
  EXPECT_EQ(42, shell_open_target(launch_target_signed_executable, nullptr, maker.c_str(), nullptr, SW_HIDE));
  EXPECT_EQ(INVALID_HANDLE_VALUE, hold_file_for_start(nullptr));
}

}  // namespace
