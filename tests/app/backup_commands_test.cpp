#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/command_test.hpp"

namespace {

using tidewell_app_lib::Json;

class BackupCommands : public test_support::CommandTest {};

// A path of white space alone, Unicode white space included, is no path; it is never written to.
TEST_F(BackupCommands, ExportRefusesABlankPath) {
  for (const char* blank : {"", " \t\n", "\u3000", "\u00a0\u2003 "}) {
    EXPECT_EQ(call_text("export_backup", {{"path", blank}, {"includeEbooks", false}, {"localstorageJson", nullptr}}),
              "error: 缺少导出路径 / Export path is required")
        << blank;
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(blank, ec)) << blank;
  }
}

}  // namespace
