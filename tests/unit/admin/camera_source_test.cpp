// Camera sources as people type them.
#include "admin/camera_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "capture.h"

namespace oculora {
namespace {

TEST(CameraSource, UrlsAndPatterns) {
  const struct {
    const char* source;
    bool good;
  } cases[] = {
      {"rtsp://192.168.1.20/stream", true},
      {"rtsps://anna:p%40ss@[fe80::1]:322/s?x=1", true},
      {"http://camera", true},
      {"https://u:p@camera:8443/a/b", true},
      {"rtsp://", false},
      {"rtsp:///stream", false},
      {"http://:80/x", false},
      {"http://user@/x", false},
      {"http://host/a b", false},
      {"http://host/\n", false},
      {"RTSP://host/x", false},
      {"ftp://host/x", false},
      {"file:///etc/passwd", false},
      {"concat:a|b", false},
      {"test:", true},
      {"test:16x16", true},
      {"test:1920x1080", true},
      {"test:641x480", false},
      {"test:8x480", false},
      {"test:640x4098", false},
      {"test:640", false},
      {"test:640x480x2", false},
      {"test:640x480 ", false},
      {"test:-640x480", false},
      {"", false},
  };
  for (const auto& [source, good] : cases) {
    std::string error;
    const auto normal = NormaliseSource(source, &error);
    EXPECT_EQ(normal.has_value(), good) << source << ": " << error;
    if (normal) {
      EXPECT_EQ(*normal, source);
    }
    EXPECT_EQ(error.empty(), good) << source;
  }
}

TEST(CameraSource, FilesBecomeAbsolute) {
  std::string error;
  std::filesystem::create_directories("/tmp/clips");
  WriteFile("/tmp/clips/a.mkv", "x");
  std::filesystem::create_symlink("clips/a.mkv", "/tmp/link.mkv");
  ASSERT_EQ(chdir("/tmp"), 0);
  EXPECT_EQ(NormaliseSource("clips/../link.mkv", &error), "/tmp/clips/a.mkv");
  EXPECT_FALSE(NormaliseSource("clips", &error));
  EXPECT_FALSE(NormaliseSource("/dev/null", &error));
  EXPECT_FALSE(NormaliseSource("clips/b.mkv", &error));
}

TEST(CameraSource, PasswordsAreNotShown) {
  EXPECT_EQ(HidePassword("rtsp://anna:secret@host/x"), "rtsp://anna:***@host/x");
  EXPECT_EQ(HidePassword("rtsp://anna:se@cr:et@host/x@y:z"), "rtsp://anna:***@host/x@y:z");
  EXPECT_EQ(HidePassword("http://host:81/a:b@c"), "http://host:81/a:b@c");
  EXPECT_EQ(HidePassword("http://anna@host:81/"), "http://anna@host:81/");
  EXPECT_EQ(HidePassword("/tmp/a:b@c"), "/tmp/a:b@c");
}

}  // namespace
}  // namespace oculora
