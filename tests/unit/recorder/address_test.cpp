// What of a camera's source may be shown, and what failures are called.
#include "recorder/sources/address.h"

#include <gtest/gtest.h>

#include <tuple>

#include "recorder/sources/failure.h"

namespace oculora {
namespace {

TEST(ParseSource, NamesHostWithoutUserAndPassword) {
  const std::tuple<const char*, SourceKind, const char*, bool> cases[] = {
      {"rtsp://10.0.0.5/live", SourceKind::kRtsp, "10.0.0.5:554", false},
      {"RTSP://anna:geheim@10.0.0.5:8554/live?x=@1", SourceKind::kRtsp, "10.0.0.5:8554", true},
      {"http://anna:p@ss:w0rd@cam.lan/video.mjpg", SourceKind::kHttp, "cam.lan:80", true},
      {"https://anna@cam.lan", SourceKind::kHttp, "cam.lan:443", true},
      {"http://[fe80::1]/v", SourceKind::kHttp, "[fe80::1]:80", false},
      {"http://a:b@[fe80::1]:81?user=a&password=b", SourceKind::kHttp, "[fe80::1]:81", true},
      // Passwords that end the authority early, or hosts that make no sense: better no name than half a password.
      {"rtsp://anna:ge/heim@10.0.0.5/live", SourceKind::kRtsp, "the camera", false},
      {"rtsp://anna:12#34@10.0.0.5/live", SourceKind::kRtsp, "the camera", false},
      {"rtsp://anna:geheim", SourceKind::kRtsp, "the camera", false},
      {"rtsp://", SourceKind::kRtsp, "the camera", false},
      {"ftp://anna:geheim@host/x", SourceKind::kUnknown, "the camera", false},
      {"", SourceKind::kUnknown, "", false},
      {"/srv/clip.mp4", SourceKind::kFile, "/srv/clip.mp4", false},
      {"file:///srv/clip.mp4", SourceKind::kFile, "/srv/clip.mp4", false},
      {"test:640x360", SourceKind::kTest, "the test pattern", false},
  };
  for (const auto& [source, kind, display, hasPassword] : cases) {
    const SourceAddress address = ParseSource(source);
    EXPECT_EQ(address.kind, kind) << source;
    EXPECT_EQ(address.display, display) << source;
    EXPECT_EQ(address.hasPassword, hasPassword) << source;
  }
}

TEST(ParseTestSize, AcceptsOnlySizesAnEncoderTakes) {
  int width = 0;
  int height = 0;
  EXPECT_TRUE(ParseTestSize("", width, height));
  EXPECT_EQ(width * 10000 + height, 12800720);
  EXPECT_TRUE(ParseTestSize("16x3840", width, height));
  EXPECT_EQ(width * 10000 + height, 163840);
  for (const char* off :
       {"640", "640x", "x360", "640x361", "640x360 ", "640x-2", "0x0", "8000x600", "99999999999x16"}) {
    EXPECT_FALSE(ParseTestSize(off, width, height)) << off;
  }
}

TEST(Failure, NeverNamesThePassword) {
  const SourceAddress address = ParseSource("rtsp://anna:geheim@10.0.0.5/live");
  for (const int code : {AVERROR(ECONNREFUSED), AVERROR(EIO), AVERROR_EOF, AVERROR_HTTP_UNAUTHORIZED,
                         AVERROR_INVALIDDATA, AVERROR_STREAM_NOT_FOUND, AVERROR(ETIMEDOUT), AVERROR_BUG}) {
    for (const std::string& text : {OpenFailure(code, address, false), ReadFailure(code, address, true)}) {
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(text.find("geheim"), std::string::npos) << text;
      EXPECT_EQ(text.find("anna"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(OpenFailure(AVERROR(ECONNREFUSED), address, false), "Connection refused by 10.0.0.5:554");
  EXPECT_EQ(OpenFailure(AVERROR_EXIT, address, true), "No answer within 10 s");
}

}  // namespace
}  // namespace oculora
