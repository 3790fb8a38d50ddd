// gzip compression of answers, and the state's compressed form kept while the
// state stays the same.
#include "src/service/gzip_body.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src/service/handlers.h"
#include "tests/support/gunzip.h"

namespace tessaview {
namespace {

using testing::gunzip;

// A state-like answer of about `presets` times 120 bytes.
std::string jsonOf(int presets) {
  // One entry is repeated with only its number changed, so the text compresses well.
  std::string text = "{\"root\":{\"folders\":[";
  for (int i = 0; i < presets; ++i) {
    text +=
        "{\"id\":\"p" + std::to_string(i) + "\",\"name\":\"Desk " + std::to_string(i) +
        "\",\"command\":\"displayplacer \\\"id:ABC1234-DISPLAY1 res:1920x1080 origin:(0,0)\\\"\"},";
  }
  return text + "]}}\n";
}

std::string randomBytes(std::size_t size) {
  // A fixed seed gives the same bytes on every run, which keeps any failure repeatable.
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  // The low byte of each draw is kept, so every byte value can occur.
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

TEST(GzipBodyTest, InflatesBackToTheSameBytesAndIsTheSameEachTime) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"a small answer", "{\"ok\":true}\n"},
      {"a large answer", jsonOf(4000)},
      {"every byte value, incompressible", randomBytes(70000)},
  };
  for (const auto& c : cases) {
    // Each input is tried at the lowest level, the service's own level and the highest.
    for (int level : {1, kGzipLevel, 9}) {
      const std::optional<std::string> gzipped = gzipBody(c.bytes, level);
      ASSERT_TRUE(gzipped) << c.name << " at level " << level;
      // Every gzip stream starts with the magic bytes 1f 8b and compression method 8, deflate.
      EXPECT_THAT(*gzipped, ::testing::StartsWith("\x1f\x8b\x08")) << c.name;
      EXPECT_TRUE(gunzip(*gzipped) == c.bytes) << c.name << " at level " << level;
      // Compressing the same bytes again must give identical output.
      EXPECT_EQ(gzipBody(c.bytes, level), gzipped)
          << c.name << " differs from one call to the next";
    }
  }
  // At the default level, the repetitive answer must shrink to under a tenth of its size.
  EXPECT_LT(gzipBody(jsonOf(4000))->size(), jsonOf(4000).size() / 10);
}

TEST(GzipBodyTest, NothingWhenZlibRefuses) {
  // 42 lies outside zlib's compression levels, so compression fails and no body is returned.
  EXPECT_EQ(gzipBody("{\"ok\":true}\n", 42), std::nullopt);
}

// A state answer is compressed once, however many clients take it at once.
TEST(BuiltStateTest, ThreadsTakingItsGzipFormShareOneCompression) {
  const std::string body = jsonOf(4000);
  const BuiltState answer(body, "\"1-1.1\"");
  std::vector<std::shared_ptr<const std::string>> got(8);
  std::vector<std::thread> threads;
  // Eight threads ask for the compressed form at the same moment.
  for (auto& each : got) threads.emplace_back([&answer, &each] { each = answer.gzipped(); });
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(got[0]);
  EXPECT_EQ(gunzip(*got[0]), body);
  // Every thread gets the same pointer, not just equal bytes, so the body was compressed once.
  for (const auto& each : got) EXPECT_EQ(each, got[0]);
  // Taking the compressed form leaves the plain body as it was.
  EXPECT_EQ(answer.body(), body);
}

}  // namespace
}  // namespace tessaview
