// What of a camera's source may be shown.
#include "recorder/sources/address.h"

#include <gtest/gtest.h>

#include <tuple>

TEST(ParseSource, NamesHostWithoutUserAndPassword) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"RTSP://anna:geheim@10.0.0.5:8554/live?x=@1", "10.0.0.5:8554", true},
      {"http://anna:p@ss:w0rd@cam.lan/video.mjpg", "cam.lan:80", true},
      {"https://anna@cam.lan", "cam.lan:443", true},
      {"http://[fe80::1]/v", "[fe80::1]:80", false},
      {"http://a:b@[fe80::1]:81?user=a&password=b", "[fe80::1]:81", true},
      // Passwords that end the authority early, or hosts that make no sense: better no name than half a password.
      {"rtsp://anna:ge/heim@10.0.0.5/live", "the camera", false},
      {"rtsp://anna:12#34@10.0.0.5/live", "the camera", false},
      {"rtsp://anna:geheim", "the camera", false},
      {"ftp://anna:geheim@host/x", "the camera", false},
  };
  for (const auto& [source, display, hasPassword] : cases) {
    const oculora::SourceAddress address = oculora::ParseSource(source);
    EXPECT_EQ(address.display, display) << source;
    EXPECT_EQ(address.hasPassword, hasPassword) << source;
  }
}
