// The harness itself: the test program runs, sees its build folders and reaches the host.
#include <gtest/gtest.h>

#include "opener_settings.h"
#include "support/test_support.h"

namespace {

TEST(Harness, RunsUnderWindowsApi) {
  EXPECT_NE(0u, GetCurrentProcessId());
  EXPECT_EQ(45u, sizeof(kOpenerHostAlphabet) - 1);
}

TEST(Harness, TestDirIsWritableFromBothSides) {
  std::string dir = opener_test::make_test_dir("harness");
  ASSERT_TRUE(opener_test::write_file(dir + "\\a.txt", "hello"));
  std::string host = opener_test::windows_to_host_path(dir);
  EXPECT_EQ(0, opener_test::run_host_command("test \"$(cat " + opener_test::shell_quote(host + "/a.txt") +
                                             ")\" = hello && cp " + opener_test::shell_quote(host + "/a.txt") + " " +
                                             opener_test::shell_quote(host + "/b.txt")));
  EXPECT_EQ("hello", opener_test::read_file(dir + "\\b.txt"));
  EXPECT_EQ(3, opener_test::run_host_command("exit 3"));
}

}  // namespace
