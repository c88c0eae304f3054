// Camera sources and key files as people write them.
#include <gtest/gtest.h>
#include <velm/camera.h>

#include "admin/camera_source.h"
#include "admin/key_lines.h"
#include "relay/stream_key.h"

using namespace oculora;
using namespace std::string_literals;

TEST(CameraSource, WrongUrlsAndPatternsAreRefusedWithAReason) {
  std::string error;
  for (const char* good : {"rtsp://192.168.1.20/stream", "rtsps://anna:p%40ss@[fe80::1]:322/s?x=1", "http://camera",
                           "https://u:p@camera:8443/a/b", "test:", "test:16x16", "test:1920x1080"}) {
    EXPECT_EQ(NormaliseSource(good, &error), good) << error;
  }
  for (const char* url : {"", "rtsp://", "rtsp:///stream", "http://:80/x", "http://user@/x", "http://host/a b",
                          "http://host/\n", "RTSP://host/x", "ftp://host/x", "file:///etc/passwd", "concat:a|b"}) {
    EXPECT_TRUE(!NormaliseSource(url, &error) && !error.empty()) << url;
  }
  for (const char* size : {"641x480", "8x480", "640x3842", "640", "640x480x2", "640x480 ", "-640x480"}) {
    EXPECT_TRUE(!NormaliseSource("test:"s + size, &error) && !error.empty()) << size;
  }
  EXPECT_TRUE(!NormaliseSource("rtsps://host/x", &error, VIDEO_TYPE_MXPEG) && !error.empty());
  EXPECT_TRUE(NormaliseSource("https://host/x", &error, VIDEO_TYPE_MXPEG)) << error;
}

TEST(CameraSource, PasswordsAreNotShown) {
  EXPECT_EQ(HidePassword("rtsp://anna:se@cr:et@host/x@y:z"), "rtsp://anna:***@host/x@y:z");
  for (const char* none : {"http://host:81/a:b@c", "http://anna@host:81/", "/tmp/a:b@c"}) {
    EXPECT_EQ(HidePassword(none), none);
  }
}

TEST(KeyLines, OneLineChangesAndTheRestStays) {
  // What there is, with the keys A and B for camera 7, and without that camera.
  const char* const cases[][3] = {{"7=x/y", "7=A/B\n", ""},
                                  {"1=a/b\n7=x/y\n70=c/d\n", "1=a/b\n7=A/B\n70=c/d\n", "1=a/b\n70=c/d\n"},
                                  {"17=a/b", "17=a/b\n7=A/B\n", "17=a/b\n"},
                                  {"# 7=old/er\n\n 7 = \"x/y\"\n7=z/z\n", "# 7=old/er\n\n7=A/B\n", "# 7=old/er\n\n"},
                                  {"=x\n7\n07=x/y\n", "=x\n7\n07=x/y\n7=A/B\n", "=x\n7\n07=x/y\n"}};
  for (const auto& [before, set, removed] : cases) {
    EXPECT_EQ(SetKeyLine(before, 7, "A", "B"), set) << before;
    EXPECT_EQ(RemoveKeyLine(before, 7), removed) << before;
  }
}

TEST(KeyLines, KeysThatReadersCanHold) {
  for (const std::string& key : {"0_-9"s, std::string(35, 'Z')}) EXPECT_TRUE(IsStreamKey(key)) << key;
  for (const std::string& key : {""s, std::string(36, 'Z'), "a/b"s, "a=b"s, "a b"s, "\xc3\xa4"s, "a\n"s, "\0"s}) {
    EXPECT_FALSE(IsStreamKey(key)) << key;
  }
}
