#pragma once
// A store in a temporary folder behind the full command table, for tests that call commands as the page does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "app/commands/table.hpp"
#include "tests/support/data_shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace test_support {

class CommandTest : public ::testing::Test {
 protected:
  // Opens the store and registers every command. A fixture with more to set up calls this first.
  void SetUp() override;

  // A call's context: this fixture's state and shell, no channel, no reply yet.
  tidewell_app_lib::Invocation invocation();
  // Runs a command to its end.
  tidewell_app_lib::Reply reply(const std::string& name, tidewell_app_lib::Json args);
  // The reply as JSON text, or "error: " and the error's text.
  std::string call_text(const std::string& name, tidewell_app_lib::Json args = tidewell_app_lib::Json::object());
  // The reply as the page sees it: {"ok": value} or {"error": text}.
  tidewell_app_lib::Json call_json(const std::string& name,
                                   tidewell_app_lib::Json args = tidewell_app_lib::Json::object());

  TempDir dir;
  DataShell shell{dir.path()};
  std::unique_ptr<tidewell_app_lib::AppState> app;
  tidewell_app_lib::CommandTable table;
};

}  // namespace test_support
