// Copies of recorded events in an archive.
#include <gtest/gtest.h>

#include <filesystem>

#include "admin/archive_copy.h"
#include "capture.h"
#include "velm/camera.h"

using namespace oculora;
namespace fs = std::filesystem;

namespace {

constexpr char kArchive[] = "/tmp/archive", kFile[] = "/3/2026-01-02/x.avi", kThumbnail[] = "/3/2026-01-02/x.jpg";
const std::string kOwn = kRecordingsDir, kCopies = std::string(kArchive) + "/recordings";

// A site with a camera and the ready event 57 in a file of several pieces, and an archive.
class ArchiveTest : public testing::Test {
 protected:
  ArchiveTest() {
    fs::create_directories(fs::path(kOwn + kFile).parent_path());
    fs::create_directories(kArchive);
    WriteFile(kOwn + kFile, std::string(40 << 20, 'x') + "end");
    WriteFile(kOwn + kThumbnail, "picture");
    records.AddCamera({.id = 3, .name = "Door", .videoType = VIDEO_TYPE_MJPEG, .source = "rtsp://u:hunter2@host/"});
    EventTable(records).Add({.id = 57, .camId = 3, .path = kFile + 1, .startUs = 1000, .bytes = 7, .kept = true},
                            nullptr);
    EXPECT_TRUE(MakeArchive(kArchive, reason)) << reason;
  }
  ~ArchiveTest() override {
    for (const auto& path : {kOwn, std::string(kRecordsPath), std::string(kArchive)}) fs::remove_all(path);
  }

  ArchiveResult Put(int id) {
    const auto archive = ArchiveWriter::Open(kArchive, reason);
    return archive ? archive->Put(records, id, reason) : ArchiveResult::kFailed;
  }
  static Database Archived() { return *Database::Open(Database::Mode::kReadWrite, nullptr, "/tmp/archive/records.db"); }

  Database records = *Database::Open(Database::Mode::kCreate, nullptr);
  std::string reason;
};

// What a kill in the middle of a copy leaves must not stand in the way of the next one.
TEST_F(ArchiveTest, HoldsWholeEventsAndNoPasswords) {
  fs::create_directories(fs::path(kCopies + kFile).parent_path());
  WriteFile(kCopies + kFile + ".new", std::string(50 << 20, 'y'));
  WriteFile(kCopies + kThumbnail, "of before");
  Archived().AddCamera({.id = 9, .name = "Door", .videoType = VIDEO_TYPE_H264});
  ASSERT_EQ(Put(57), ArchiveResult::kCopied) << reason;
  EXPECT_EQ(ReadFile(kCopies + kFile), ReadFile(kOwn + kFile));
  EXPECT_EQ(ReadFile(kCopies + kThumbnail), "picture");
  EXPECT_FALSE(fs::exists(kCopies + kFile + ".new"));
  const auto event = EventTable(*std::make_unique<Database>(Archived())).Load(57);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->path, kFile + 1);
  EXPECT_TRUE(event->kept && event->state == EventState::kReady && event->bytes == 7);
  EXPECT_EQ(Archived().LoadCamera(3)->name, "Door (3)");
  EXPECT_EQ(ReadFile("/tmp/archive/records.db").find("hunter2"), std::string::npos);
  EXPECT_EQ(Put(57), ArchiveResult::kThereAlready);
}

TEST_F(ArchiveTest, RefusesWhatWouldBeWrongLater) {
  EventTable events(records);
  const int growing = *events.Add({.camId = 3, .state = EventState::kRecording, .path = "3/x.avi"}, nullptr);
  const int lost = *events.Add({.camId = 3, .path = "3/lost.avi"}, nullptr);
  for (const int id : {growing, lost, 1}) {
    EXPECT_EQ(Put(id), ArchiveResult::kFailed);
    EXPECT_FALSE(EventTable(*std::make_unique<Database>(Archived())).Load(id));
  }
  Database archived = Archived();
  archived.AddCamera({.id = 3, .name = "Door", .videoType = VIDEO_TYPE_MJPEG});
  EventTable(archived).Add({.id = 57, .camId = 3, .startUs = 2000}, nullptr);
  EXPECT_EQ(Put(57), ArchiveResult::kFailed);
  EXPECT_NE(reason.find("another event 57"), std::string::npos) << reason;
  {
    std::string busy;
    const auto other = ArchiveWriter::Open(kArchive, busy);
    EXPECT_EQ(Put(57), ArchiveResult::kFailed);
    EXPECT_NE(reason.find("another program"), std::string::npos) << reason;
  }
}

}  // namespace
