// Libraries planted beside the opener under the names of system DLLs, as a web page can leave
// them in the Downloads folder, never run: the opener's import table names only KnownDLLs, it
// loads WinTrust and Crypt32 from the system folder only, and it limits every later load by
// name to the system folder first thing at start-up. Wine loads its built-in copies of these
// libraries whatever lies beside a program; a DLL override "native,builtin" (what
// WINEDLLOVERRIDES "=n,b" sets, here in the registry for the program's own name, since Wine
// takes that variable only from the host's environment) makes it prefer the folder's copy, as
// Windows does for every DLL outside the KnownDLLs, so the attack can be shown here. A program
// that imports both (the control) shows that it can.
#include <gtest/gtest.h>

#include "e2e/e2e_harness.h"

namespace {

using namespace e2e;

constexpr const char* kPlanted[] = {"wintrust", "crypt32"};
constexpr char kAppDefaults[] = "Software\\Wine\\AppDefaults\\";

class PlantedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = make_test_dir((std::string("planted-") + info->name()).c_str());
    for (const char* name : kPlanted) {
      ASSERT_TRUE(CopyFileA(binary("planted_library.dll").c_str(), (dir_ + "\\" + name + ".dll").c_str(), FALSE));
    }
  }
  void TearDown() override {
    opener_.Kill();
    service_.Stop();
    close_fake_clients();
    for (const std::string& program : overridden_) {
      RegDeleteTreeA(HKEY_CURRENT_USER, (kAppDefaults + program).c_str());
    }
  }

  // The folder's copies come first for the program of this file name.
  void prefer_folder_copies(const std::string& path) {
    const std::string program = path.substr(path.rfind('\\') + 1);
    overridden_.push_back(program);
    const std::string key = kAppDefaults + program + "\\DllOverrides";
    for (const char* name : kPlanted) {
      ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), name, REG_SZ, "native,builtin", 15), ERROR_SUCCESS);
    }
  }

  bool ran(const char* name) const { return file_exists(dir_ + "\\" + name + ".dll.ran"); }

  std::string dir_;
  Service service_;
  Opener opener_;
  std::vector<std::string> overridden_;
};

int run_and_wait(const std::string& program) {
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  std::string line = "\"" + program + "\"";
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return -1;
  }
  CloseHandle(pi.hThread);
  DWORD code = 259;
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

TEST_F(PlantedLibrary, AProgramThatImportsThemRunsThePlantedCopies) {
  const std::string probe = dir_ + "\\probe.exe";
  ASSERT_TRUE(CopyFileA(binary("static_import_probe.exe").c_str(), probe.c_str(), FALSE));
  prefer_folder_copies(probe);
  ASSERT_EQ(run_and_wait(probe), 0);
  for (const char* name : kPlanted) EXPECT_TRUE(ran(name)) << name;
}

// A whole join with an installed client: the answer's signature (Crypt32) and the client's
// code signature (WinTrust and Crypt32) are checked, and the client starts with the link.
TEST_F(PlantedLibrary, AJoinRunsNoneOfThem) {
  const std::string client_folder = known_folder(CSIDL_LOCAL_APPDATA) + "\\Quon\\bin";
  const std::string record = dir_ + "\\client.txt";
  remove_tree(known_folder(CSIDL_LOCAL_APPDATA) + "\\Quon");
  make_dirs(client_folder);
  ASSERT_TRUE(write_file(client_folder + "\\fake_client.cfg", "record=" + record + "\nlifetime_ms=4000\n"));
  const std::string signed_client = dir_ + "\\signed_client.exe";  // signed where the host reaches
  ASSERT_TRUE(opener_test::sign_test_file(binary("fake_client.exe"), signed_client, opener_test::TestSigner::kMaker));
  ASSERT_TRUE(CopyFileA(signed_client.c_str(), (client_folder + "\\Quon.exe").c_str(), FALSE));
  for (const char* lib : {"qChatApp.dll", "qVideoApp.dll", "Qbaselib.dll"}) {
    ASSERT_TRUE(write_file(client_folder + "\\" + lib, "lib"));
  }
  ASSERT_TRUE(service_.Start(ServiceOptions()));
  set_secure_protocols(0xA80);
  ASSERT_TRUE(opener_.Prepare(dir_, "4711"));
  prefer_folder_copies(opener_.path());
  ASSERT_TRUE(opener_.Start());
  EXPECT_EQ(opener_.Wait(60000), 0);
  for (const char* name : kPlanted) EXPECT_FALSE(ran(name)) << name;
  ASSERT_TRUE(wait_until([&] { return contains(read_file(record), "ready"); }, 10000));
  EXPECT_TRUE(contains(read_file(record), client_argument())) << read_file(record);
  EXPECT_EQ(service_.Count("POST /conf/launch"), 1);
  remove_tree(known_folder(CSIDL_LOCAL_APPDATA) + "\\Quon");
}

}  // namespace
