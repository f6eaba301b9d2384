#include "driver/core/futex_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(FutexLock, TryLockFailsWhileHeldAndTakesItOnceFree) {
  NAFutexLock lock;
  ASSERT_TRUE(lock.try_lock());
  bool other = true;
  std::thread([&] { other = lock.try_lock(); }).join();
  EXPECT_FALSE(other);
  lock.unlock();
  std::thread([&] {
    other = lock.try_lock();
    if (other) lock.unlock();
  }).join();
  EXPECT_TRUE(other);
}

// Threads that find the lock held sleep on it; every unlock that leaves
// sleepers wakes one, so all of them finish (a lost wake-up hangs here),
// and what the holders did adds up.
TEST(FutexLock, WaitersSleepAndAreWokenAndHoldersExcludeEachOther) {
  NAFutexLock lock;
  constexpr int kThreads = 6;
  constexpr int kRounds = 400;
  long counter = 0;  // guarded by lock
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        lock.lock();
        const long seen = counter;
        // Now and then the holder stays long enough that others sleep.
        if ((i + t) % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        counter = seen + 1;
        lock.unlock();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(kThreads * kRounds, counter);
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
