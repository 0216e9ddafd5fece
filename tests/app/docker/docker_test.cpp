#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "app/docker/deploy.hpp"
#include "tests/support/recorded_calls.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace docker = tidewell_app_lib::docker;

// A stand-in `docker` first on PATH: records each call's arguments, one per line, and answers from a table.
class FakeDocker : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::ofstream script(dir / "docker");
    script << test_support::record_calls(dir / "calls")
           << "case \"$1\" in\n"
              "  port) exit 1 ;;\n"
              "  image) exit 0 ;;\n"
              "  info) echo '  24.0.7  '; exit 0 ;;\n"
              "esac\nexit 0\n";
    script.close();
    ::chmod((dir / "docker").c_str(), 0755);
    setenv("PATH", (dir.path().string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  std::vector<std::string> calls() { return test_support::recorded_calls(dir / "calls"); }

  test_support::TempDir dir;
  std::string saved_path_;
};

TEST_F(FakeDocker, GatheringRunPassesExactArguments) {
  auto text = docker::gathering_run(8002, [](std::chrono::milliseconds) {});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "容器已启动，服务正在初始化（约半分钟），请稍候再点「获取二维码」");
  auto seen = calls();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "image inspect rachelos/we-mp-rss:latest");
  EXPECT_EQ(seen[1],
            "run -d --name we-mp-rss -p 127.0.0.1:8002:8001 --restart unless-stopped -e GATHER.MODEL=weread_mp -e "
            "GATHER.CONTENT=True -v we-mp-rss-data:/app/data rachelos/we-mp-rss:latest");
  EXPECT_EQ(docker::daemon_version(), "24.0.7");
  EXPECT_EQ(docker::container_host_port("we-mp-rss", 8001), std::nullopt);
}

TEST(Docker, MissingClientGivesTheHint) {
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  test_support::TempDir empty;
  setenv("PATH", empty.path().c_str(), 1);
  auto failed = docker::ensure_image("x");
  EXPECT_EQ(docker::daemon_version(), std::nullopt);
  setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("无法执行 docker："));
  EXPECT_TRUE(failed.error().ends_with("（请安装并启动 Docker Engine，确认当前用户可以运行 docker info）"));
}

TEST(Docker, ContainerizesOnlyAWholeLoopbackHost) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:7890", "http://host.docker.internal:7890"},
      {"socks5://user:pw@localhost:1080/", "socks5://user:pw@host.docker.internal:1080/"},
      {"http://127.0.0.10:7890", "http://127.0.0.10:7890"},
      {"http://localhost.lan:8080", "http://localhost.lan:8080"},
      {"http://proxy.example:3128", "http://proxy.example:3128"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(docker::containerize_proxy_url(in), out) << in;
}

}  // namespace
