#include "driver/mariadb/stream_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "driver/core/refcounted.h"

namespace {

// A job runs on the reader's thread with the link's lock held, and only
// once nobody else holds it; Wait answers whether it ran.
TEST(StreamReader, AJobRunsOnItsThreadWithTheLinkLockOnceTheLockIsFree) {
  CNACriticalSection link_lock;
  NAStreamReader reader(&link_lock);
  std::atomic<bool> ran{false};
  std::atomic<bool> held_there{false};
  std::thread::id where;
  {
    CNALock lock(&link_lock);
    reader.Start([&] {
      held_there = link_lock.bIsHeldByCaller();
      where = std::this_thread::get_id();
      ran = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(reader.bIsDone());
  }
  EXPECT_TRUE(reader.bWait());
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(held_there.load());
  EXPECT_NE(std::this_thread::get_id(), where);
  EXPECT_FALSE(link_lock.bIsHeldByCaller());
  EXPECT_TRUE(reader.bIsDone());
  reader.Taken();
  EXPECT_TRUE(reader.bIsIdle());
  // The thread takes the next job.
  int second = 0;
  reader.Start([&] { second = 2; });
  EXPECT_TRUE(reader.bWait());
  EXPECT_EQ(2, second);
}

// A job dropped by a holder of the link's lock never runs; neither does one
// whose reader goes while the lock is held: nobody waits for the other.
TEST(StreamReader, AJobDroppedOrLeftWhileTheLockIsHeldNeverRuns) {
  CNACriticalSection link_lock;
  std::atomic<int> runs{0};
  {
    NAStreamReader reader(&link_lock);
    CNALock lock(&link_lock);
    reader.Start([&] { ++runs; });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    reader.Cancel();
    EXPECT_TRUE(reader.bIsIdle());
    EXPECT_FALSE(reader.bWait());
  }
  {
    // A job done and not taken is dropped the same way.
    NAStreamReader reader(&link_lock);
    reader.Start([&] { ++runs; });
    EXPECT_TRUE(reader.bWait());
    CNALock lock(&link_lock);
    reader.Cancel();
    EXPECT_TRUE(reader.bIsIdle());
  }
  EXPECT_EQ(1, runs.load());
  {
    CNALock lock(&link_lock);
    NAStreamReader reader(&link_lock);
    reader.Start([&] { ++runs; });
  }
  EXPECT_EQ(1, runs.load());
}

}  // namespace
