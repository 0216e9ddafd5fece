/*
 * Checks which file answers a page path, first from a small built-in set and then from an
 * installed UI package. The fixture keeps a runtime slot that page_file reads: an empty slot, or a
 * runtime without a package, leads to the built-in lookup, while a running package answers by
 * itself. A failed boot takes the package away and brings the built-in page back.
 */
#include "app/ui_update/assets.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/temp_dir.hpp"
#include "tests/support/ui_package.hpp"

namespace {

using namespace test_support;
using tidewell_app_lib::ui_update::page_file;
using tidewell_app_lib::ui_update::Runtime;
using tidewell_app_lib::ui_update::RuntimeSlot;

// The transparent comparator lets find take the string_view key directly. The map outlives each
// test, so the views handed out by the lookup stay valid.
const std::map<std::string, std::string, std::less<>> built_in = {
    {"/index.html", "<html>built-in</html>"}, {"/about.html", "about"}, {"/only-built-in.js", "old()"}};

struct PageFiles : ::testing::Test {
  TempDir tmp;
  Signer signer;
  std::shared_ptr<RuntimeSlot> slot = std::make_shared<RuntimeSlot>();
  // Counts lookups in the built-in set, so a test can show that it was not consulted at all.
  int embedded_asks = 0;
  tidewell_app_lib::ui_update::EmbeddedLookup embedded =
      [this](std::string_view key) -> std::optional<std::string_view> {
    ++embedded_asks;
    auto found = built_in.find(key);
    if (found == built_in.end()) return std::nullopt;
    return std::string_view(found->second);
  };
  Runtime open() { return Runtime::open(tmp / "ui-updates", "0.2.3", signer.public_key_text()); }
  // Stages the package with one runtime, which is gone at the end of that statement, then opens a
  // second on the same folder. It is this later open that makes the staged package the running
  // one.
  void run_package() {
    PackageSpec spec;
    spec.files = {{"index.html", "<html>pkg</html>"}, {"app.js", "run()"}, {"docs/index.html", "docs"}};
    { ASSERT_TRUE(open().stage(build_package(signer, spec))); }
    slot->runtime.emplace(open());
    ASSERT_TRUE(slot->runtime->running_package());
  }
};

// The fallback flag tells an unknown path answered with the index page from a direct hit: "/" and
// "/reader/42" give the same key and bytes but differ in the flag.
struct Case {
  const char* path;
  const char* key;
  const char* bytes;
  bool fallback;
};

TEST_F(PageFiles, BuiltInFilesWhileNoPackageRuns) {
  for (const Case& c :
       {Case{"/", "/index.html", "<html>built-in</html>", false}, Case{"/about", "/about.html", "about", false},
        Case{"/only-built-in.js", "/only-built-in.js", "old()", false},
        Case{"/reader/42", "/index.html", "<html>built-in</html>", true},
        // One leading "/" is dropped; a second is part of the name, which no built-in file has.
        Case{"//about.html", "/index.html", "<html>built-in</html>", true},
        Case{"//index.html", "/index.html", "<html>built-in</html>", true},
        Case{"//etc/passwd", "/index.html", "<html>built-in</html>", true},
        Case{"about", "/about.html", "about", false}}) {
    auto file = page_file(slot, c.path, embedded);
    ASSERT_TRUE(file) << c.path;
    EXPECT_EQ(file->key, c.key) << c.path;
    EXPECT_EQ(file->bytes(), c.bytes) << c.path;
    EXPECT_EQ(file->fallback, c.fallback) << c.path;
  }
  slot->runtime.emplace(open());  // a runtime without a package serves the same
  EXPECT_EQ(page_file(slot, "/", embedded)->bytes(), "<html>built-in</html>");
}

// A package path keeps its second slash in the key yet still finds the file, so "//app.js" gives
// "run()". Files that exist only in the built-in set fall back to the package's own index page.
TEST_F(PageFiles, RunningPackageAnswersAloneNeverTheBuiltInFiles) {
  run_package();
  for (const Case& c :
       {Case{"/", "/index.html", "<html>pkg</html>", false}, Case{"//app.js", "//app.js", "run()", false},
        Case{"/docs", "/docs/index.html", "docs", false}, Case{"/about", "/index.html", "<html>pkg</html>", true},
        Case{"/only-built-in.js", "/index.html", "<html>pkg</html>", true}}) {
    auto file = page_file(slot, c.path, embedded);
    ASSERT_TRUE(file) << c.path;
    EXPECT_EQ(file->key, c.key) << c.path;
    EXPECT_EQ(file->bytes(), c.bytes) << c.path;
    EXPECT_EQ(file->fallback, c.fallback) << c.path;
  }
  EXPECT_EQ(embedded_asks, 0);
}

TEST_F(PageFiles, RollbackAfterFailedBootServesTheBuiltInPageAgain) {
  run_package();
  {
    // The slot's mutex guards the runtime; the block releases it before page_file is called.
    std::lock_guard lock(slot->mutex);
    auto rolled = slot->runtime->failed_boot();
    // Both parts matter: the call must succeed, and its value must say that a rollback took place.
    ASSERT_TRUE(rolled && *rolled);
  }
  EXPECT_EQ(page_file(slot, "/", embedded)->bytes(), "<html>built-in</html>");
}

}  // namespace
