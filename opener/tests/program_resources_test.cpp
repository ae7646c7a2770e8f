// What Windows reads from QuonOpener.exe before running it, read back from every program this
// build makes or checks: the application manifest as the system's own manifest parser reads it
// (activation contexts), the version resource as the file's Properties read it, and the
// signature as the opener's signature check reads it. The i686 programs are signed by their
// builds; the x86_64 test build is not (the scenarios sign copies of it).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "opener_test_config.h"
#include "platform/trust_checks.h"
#include "support/test_support.h"

namespace {

using opener_test::file_exists;
using opener_test::host_to_windows_path;

struct Program {
  std::string name;
  std::string path;
  bool deliverable;  // production settings: its texts are not this build's
  bool signed_by_build;
};

std::vector<Program> programs() {
  std::vector<Program> out = {
      {"x86_64_test_build", host_to_windows_path(std::string(kBinaryDirHost) + "/QuonOpener.exe"), false, false},
      {"i686_test_build", host_to_windows_path(kI686OpenerHost), false, true},
  };
  if (kDeliverableHost[0] != 0) {
    out.push_back({"deliverable", host_to_windows_path(kDeliverableHost), true, true});
  }
  return out;
}

std::wstring wide(const std::string& utf8) {
  std::wstring out(utf8.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

std::string narrow(const std::wstring& text) {
  std::string out(text.size() * 3 + 1, '\0');
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

// The activation context Windows makes from the program's manifest (resource 1).
class ManifestContext {
 public:
  explicit ManifestContext(const std::string& path) {
    std::wstring source = wide(path);
    ACTCTXW request{};
    request.cbSize = sizeof(request);
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = source.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    context_ = CreateActCtxW(&request);
  }
  ~ManifestContext() {
    if (valid()) ReleaseActCtx(context_);
  }
  bool valid() const { return context_ != INVALID_HANDLE_VALUE; }
  std::string setting(const wchar_t* name_space, const wchar_t* name) const {
    wchar_t value[256] = {};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context_, name_space, name, value, 256, &written)) return "(none)";
    return narrow(value);
  }
  bool query(ULONG what, std::string* bytes) const {
    bytes->assign(4096, '\0');
    SIZE_T written = 0;
    if (!QueryActCtxW(0, context_, nullptr, what, bytes->data(), bytes->size(), &written)) {
      return false;
    }
    bytes->resize(written);
    return true;
  }

 private:
  HANDLE context_ = INVALID_HANDLE_VALUE;
};

// The version resource, as GetFileVersionInfo reads it.
class VersionInfo {
 public:
  explicit VersionInfo(const std::string& path) {
    std::wstring file = wide(path);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data_.data())) data_.clear();
  }
  bool valid() const { return !data_.empty(); }
  const VS_FIXEDFILEINFO* fixed() const {
    return static_cast<const VS_FIXEDFILEINFO*>(value(L"\\", sizeof(VS_FIXEDFILEINFO)));
  }
  const WORD* translation() const {
    return static_cast<const WORD*>(value(L"\\VarFileInfo\\Translation", 2 * sizeof(WORD)));
  }
  std::string text(const char* name) const {
    std::wstring query = L"\\StringFileInfo\\040904B0\\" + wide(name);
    const auto* text = static_cast<const wchar_t*>(value(query.c_str(), 1));
    return text != nullptr ? narrow(text) : "(none)";
  }

 private:
  // `least`: the shortest length accepted, in bytes for a block and characters for a text.
  const void* value(const wchar_t* query, UINT least) const {
    void* at = nullptr;
    UINT length = 0;
    if (!valid() || !VerQueryValueW(data_.data(), query, &at, &length)) return nullptr;
    return length >= least ? at : nullptr;
  }
  std::vector<char> data_;
};

class ProgramResources : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override { ASSERT_TRUE(file_exists(GetParam().path)) << GetParam().path; }
};

TEST_P(ProgramResources, ManifestAsksForTheInvokersRightsNamesTheSystemsAndScalesItself) {
  ManifestContext manifest(GetParam().path);
  ASSERT_TRUE(manifest.valid()) << "no valid manifest: " << GetLastError();

  std::string bytes;
  ASSERT_TRUE(manifest.query(RunlevelInformationInActivationContext, &bytes));
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level{};
  ASSERT_GE(bytes.size(), sizeof(run_level));
  memcpy(&run_level, bytes.data(), sizeof(run_level));
  EXPECT_EQ(run_level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(run_level.UiAccess, 0u);

  // Vista, 7, 8, 8.1 and 10/11, found by their identifiers (the record's layout has grown
  // between system versions).
  ASSERT_TRUE(manifest.query(CompatibilityInformationInActivationContext, &bytes));
  DWORD count = 0;
  memcpy(&count, bytes.data(), sizeof(count));
  EXPECT_EQ(count, 5u);
  const GUID systems[] = {
      {0xe2011457, 0x1546, 0x43c5, {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}},
      {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}},
      {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}},
      {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}},
      {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}},
  };
  for (const GUID& system : systems) {
    std::string id(reinterpret_cast<const char*>(&system), sizeof(system));
    EXPECT_NE(bytes.find(id), std::string::npos) << std::hex << system.Data1;
  }

  EXPECT_EQ(manifest.setting(nullptr, L"dpiAware"), "true");
  EXPECT_EQ(manifest.setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
            "PerMonitorV2, System");
}

TEST_P(ProgramResources, VersionResourceNamesTheProgram) {
  VersionInfo version(GetParam().path);
  ASSERT_TRUE(version.valid()) << "no version resource";
  const VS_FIXEDFILEINFO* fixed = version.fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const DWORD ms = (kOpenerVersionNumbers[0] << 16) | kOpenerVersionNumbers[1];
  const DWORD ls = (kOpenerVersionNumbers[2] << 16) | kOpenerVersionNumbers[3];
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);  // a release, not a debug build
  const WORD* translation = version.translation();
  ASSERT_NE(translation, nullptr);
  EXPECT_EQ(translation[0], 0x0409);  // English (United States)
  EXPECT_EQ(translation[1], 1200);    // Unicode

  EXPECT_EQ(version.text("FileVersion"), kOpenerVersionText);
  EXPECT_EQ(version.text("ProductVersion"), kOpenerVersionText);
  EXPECT_EQ(version.text("OriginalFilename"), "QuonOpener.exe");
  EXPECT_EQ(version.text("ProductName"), kOpenerProductName);
  EXPECT_EQ(version.text("FileDescription"), kOpenerFileDescription);
  // The deliverable has production settings: its company is checked against its signature.
  if (!GetParam().deliverable) EXPECT_EQ(version.text("CompanyName"), kOpenerCompanyName);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramResources, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<Program>& p) { return p.param.name; });

std::vector<Program> signed_programs() {
  std::vector<Program> out;
  for (const Program& p : programs()) {
    if (p.signed_by_build) out.push_back(p);
  }
  return out;
}

class SignedProgram : public ProgramResources {};

// The signature the build made verifies, and its signer is the company the version resource
// names: the publisher Windows shows before running the file is the one in its Properties.
TEST_P(SignedProgram, SignedByTheCompanyItNames) {
  const std::string company = VersionInfo(GetParam().path).text("CompanyName");
  EXPECT_TRUE(verify_file_signature(GetParam().path.c_str(), company.c_str())) << company;
  EXPECT_FALSE(verify_file_signature(GetParam().path.c_str(), (company + " Ltd").c_str()));
}

INSTANTIATE_TEST_SUITE_P(Programs, SignedProgram, ::testing::ValuesIn(signed_programs()),
                         [](const ::testing::TestParamInfo<Program>& p) { return p.param.name; });

}  // namespace
