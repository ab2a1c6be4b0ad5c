#include "app/record_file.h"

#include <gtest/gtest.h>

#include "app/test_config.h"
#include "platform/memory/memory_host.h"

namespace kelvane {
namespace {

const char* const kFile = "C:\\CFG\\WORK.KVC";

class RecordUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.AddDirectory("C:\\CFG");
    StartRuntime(host);
  }
  MemoryHost host;
};

// A roll-back, asked for or by the update's end, commits nothing: a file
// held anew is not made, a file held for an update keeps its bytes, and
// the lock is let go either way.
TEST_F(RecordUpdateTest, RollBackLeavesTheFileAsItWas) {
  const std::string kept = ConfigFileBytes("BACKUP", 2, 7, {{1, 1991, 3, 5, 14, 5}});
  for (bool explicit_roll_back : {true, false}) {
    SCOPED_TRACE(explicit_roll_back ? "rolled back" : "ended");
    {
      RecordUpdate update(kFile, Waiter::kReminder);
      ASSERT_EQ(update.Hold(), kFileNotFound);
      ASSERT_EQ(update.HoldNew(kFile), 0);
      if (explicit_roll_back) update.RollBack();
    }
    EXPECT_EQ(host.FileData(kFile), std::nullopt);

    host.AddFile(kFile, kept);
    {
      RecordUpdate update(kFile, Waiter::kReminder);
      ASSERT_EQ(update.Hold(), 0);
      EXPECT_EQ(update.Read().record.BACKCOMM, "BACKUP");
      if (explicit_roll_back) update.RollBack();
    }
    EXPECT_EQ(host.FileData(kFile), kept);
    RecordUpdate again(kFile, Waiter::kReminder);
    EXPECT_EQ(again.Hold(), 0);  // the lock was let go
    again.RollBack();
    host.RemoveFile(kFile);
  }
}

}  // namespace
}  // namespace kelvane
