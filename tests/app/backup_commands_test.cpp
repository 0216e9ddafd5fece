#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/command_test.hpp"

namespace {

using tidewell_app_lib::Json;

class BackupCommands : public test_support::CommandTest {
 protected:
  // One feed with one article that carries a mark, so that every export has something to write.
  void add_library() {
    auto done = app->store.write<void>([](platform::sql::Connection& c) -> platform::sql::Result<void> {
      return c.exec(
          "INSERT INTO feeds (id, title, url, created_at) VALUES (100, 'F', 'https://e.example/f', 1);"
          "INSERT INTO articles (id, feed_id, guid, title, created_at) VALUES (1, 100, 'g', 'one', 1);"
          "INSERT INTO marks (article_id, kind, start_path, start_offset, end_path, end_offset, quote, created_at, "
          "updated_at) VALUES (1, 'highlight', '', 0, '', 0, 'q', 1, 1);");
    });
    ASSERT_TRUE(done) << done.error().display();
  }
};

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A path of white space alone, Unicode white space included, is no path; it is never written to.
TEST_F(BackupCommands, ExportRefusesABlankPath) {
  add_library();
  const Json commands[] = {
      {"export_backup", {{"includeEbooks", false}, {"localstorageJson", nullptr}}},
      {"export_articles", {{"scope", "all"}, {"feedId", nullptr}, {"format", "md"}}},
      {"export_marks", {{"scope", "all"}, {"articleId", nullptr}, {"format", "md"}}},
  };
  for (const auto& command : commands) {
    for (const char* blank : {"", " \t\n", "\u3000", "\u00a0\u2003 "}) {
      Json args = command[1];
      args["path"] = blank;
      EXPECT_EQ(call_text(command[0], args), "error: 缺少导出路径 / Export path is required") << command[0] << blank;
      std::error_code ec;
      EXPECT_FALSE(std::filesystem::exists(blank, ec)) << command[0] << blank;
    }
  }
}

// Every export writes through a symbolic link at the chosen path, so the link stays and the file it names gets the
// export; a file that is replaced keeps its permission bits.
TEST_F(BackupCommands, ExportsWriteThroughLinksAndKeepTheMode) {
  add_library();
  namespace fs = std::filesystem;
  struct Case {
    std::string command;
    Json args;
  } cases[] = {
      {"export_backup", {{"includeEbooks", false}, {"localstorageJson", nullptr}}},
      {"export_articles", {{"scope", "all"}, {"feedId", nullptr}, {"format", "md"}}},
      {"export_marks", {{"scope", "all"}, {"articleId", nullptr}, {"format", "html"}}},
      {"export_marks", {{"scope", "article"}, {"articleId", 1}, {"format", "md"}}},
      {"export_opml_to", Json::object()},
  };
  fs::create_directories(dir / "out");
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    auto real = dir / "out" / ("real" + std::to_string(n));
    auto link = dir / ("link" + std::to_string(n));
    auto plain = dir / "out" / ("plain" + std::to_string(n++));
    for (const auto& file : {real, plain}) {
      std::ofstream(file) << "old";
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::permissions(plain, fs::perms::group_read, fs::perm_options::add);
    fs::create_symlink(fs::path("out") / real.filename(), link);

    Json args = c.args;
    args["path"] = link.string();
    EXPECT_TRUE(call_json(c.command, args).contains("ok")) << call_text(c.command, args);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(read_all(real), "old");
    EXPECT_EQ(mode_of(real), 0600u);

    args["path"] = plain.string();
    EXPECT_TRUE(call_json(c.command, args).contains("ok")) << call_text(c.command, args);
    EXPECT_NE(read_all(plain), "old");
    EXPECT_EQ(mode_of(plain), 0640u);
  }
  // Nothing but the exports is left beside them.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir / "out")) files += entry.is_regular_file();
  EXPECT_EQ(files, 2 * std::size(cases));
}

// An export replaces a file; what stands at the chosen path, or at the end of its links, and is no file (a pipe, a
// socket, a device, a folder) is refused at once and left as it was.
TEST_F(BackupCommands, ExportsRefuseATargetThatIsNoFile) {
  add_library();
  namespace fs = std::filesystem;
  fs::create_directories(dir / "out");
  ASSERT_EQ(::mkfifo((dir / "out" / "pipe").c_str(), 0600), 0);
  // A copy of the null device, which only a privileged user may make.
  bool device = ::mknod((dir / "out" / "device").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
  fs::create_directory(dir / "out" / "folder");
  fs::create_symlink("pipe", dir / "out" / "link to pipe");
  struct Target {
    std::string name;
    std::string text;
    fs::file_type type;  // of what the path ends at, before and after
  };
  std::vector<Target> targets = {
      {"pipe", "not a regular file", fs::file_type::fifo},
      {"link to pipe", "not a regular file", fs::file_type::fifo},
      {"folder", "Is a directory", fs::file_type::directory},
  };
  if (device) targets.push_back({"device", "not a regular file", fs::file_type::character});
  const Json commands[] = {
      {"export_backup", {{"includeEbooks", false}, {"localstorageJson", nullptr}}},
      {"export_articles", {{"scope", "all"}, {"feedId", nullptr}, {"format", "md"}}},
      {"export_marks", {{"scope", "all"}, {"articleId", nullptr}, {"format", "md"}}},
      {"export_opml_to", Json::object()},
  };
  for (const auto& command : commands) {
    for (const auto& t : targets) {
      SCOPED_TRACE(command[0].get<std::string>() + " " + t.name);
      Json args = command[1];
      fs::path path = dir / "out" / t.name;
      args["path"] = path.string();
      EXPECT_EQ(call_text(command[0], args), "error: IO 错误: " + path.string() + ": " + t.text);
      EXPECT_EQ(fs::status(path).type(), t.type);
    }
  }
  // Nothing was left beside them.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "out")) ++entries;
  EXPECT_EQ(entries, targets.size());
}

}  // namespace

namespace {

// The preferences waiting from a restore: none without the file, the text as it is, and otherwise the file
// system's own words (or the text check's).
TEST_F(BackupCommands, PendingPreferencesAnswerTheFileSystemsWords) {
  auto file = dir / "pending-localstorage.json";
  EXPECT_EQ(call_text("pending_localstorage"), "null");
  std::ofstream(file) << R"({"theme":"dark"})";
  EXPECT_EQ(call_text("pending_localstorage"), R"("{\"theme\":\"dark\"}")");
  std::ofstream(file) << "\xff";
  EXPECT_EQ(call_text("pending_localstorage"), "error: stream did not contain valid UTF-8");
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_EQ(call_text("pending_localstorage"), "error: Is a directory");
  // Read on the main thread: a pipe there must not stop the window.
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(call_text("pending_localstorage"), "error: not a regular file");
}

}  // namespace
