// Libraries planted beside the opener under the names of system DLLs, as a web page can leave
// them in the Downloads folder, never run: the opener's import table names only KnownDLLs, it
// loads WinTrust and Crypt32 from the system folder only, and it limits every later load by
// name to the system folder first thing at start-up (e2e::PlantedLibraries tells Wine to
// prefer the folder's copies, as Windows does). A program that imports both (the control)
// shows that the planted copies do run where the loader is left to find them.
#include <gtest/gtest.h>

#include "e2e/e2e_harness.h"

namespace {

using namespace e2e;

const std::vector<std::string> kBoth = {"wintrust", "crypt32"};

class PlantedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = make_test_dir((std::string("planted-") + info->name()).c_str());
    ASSERT_TRUE(planted_.Plant(dir_, binary("planted_library.dll")));
  }
  void TearDown() override {
    opener_.Kill();
    service_.Stop();
    close_fake_clients();
  }

  std::string dir_;
  PlantedLibraries planted_;
  Service service_;
  Opener opener_;
};

TEST_F(PlantedLibrary, AProgramThatImportsThemRunsThePlantedCopies) {
  const std::string probe = dir_ + "\\probe.exe";
  ASSERT_TRUE(CopyFileA(binary("static_import_probe.exe").c_str(), probe.c_str(), FALSE));
  ASSERT_TRUE(planted_.PreferFor(probe));
  ASSERT_EQ(run_and_wait(probe, 60000), 0);
  EXPECT_EQ(kBoth, planted_.Ran());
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
  ASSERT_TRUE(planted_.PreferFor(opener_.path()));
  ASSERT_TRUE(opener_.Start());
  EXPECT_EQ(opener_.Wait(60000), 0);
  EXPECT_EQ(std::vector<std::string>{}, planted_.Ran());
  ASSERT_TRUE(wait_until([&] { return contains(read_file(record), "ready"); }, 10000));
  EXPECT_TRUE(contains(read_file(record), client_argument())) << read_file(record);
  EXPECT_EQ(service_.Count("POST /conf/launch"), 1);
  remove_tree(known_folder(CSIDL_LOCAL_APPDATA) + "\\Quon");
}

}  // namespace
