#include "runtime/background_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "runtime/threads.h"
#include "support/shell_double.h"

namespace {

// The work waits for the test to open its gate: the job is seen running, and what the work
// wrote is read only once the job says it has ended.
TEST(BackgroundJob, TheOwnerReadsTheResultOnceTheWorkHasEnded) {
  UTL_message_queue* gate;
  UTL_message_queue_create(&gate);
  background_job job;
  EXPECT_FALSE(job.finished());
  int result = 0;
  job.start([&] {
    UTL_message_queue_read(gate, -1);
    result = 42;
  });
  EXPECT_TRUE(job.running());
  EXPECT_FALSE(job.finished());
  EXPECT_FALSE(job.finished(5));  // a bounded wait comes back while the work still runs
  UTL_message_queue_write(gate, nullptr);
  while (!job.finished(50)) {
  }
  EXPECT_EQ(result, 42);
  EXPECT_FALSE(job.running());
  EXPECT_FALSE(job.finished());
  EXPECT_TRUE(job.escaped().empty());

  // Leaving waits for work under way; the job can start again afterwards.
  job.start([&] {
    UTL_message_queue_read(gate, -1);
    result = 7;
  });
  UTL_message_queue_write(gate, nullptr);
  job.wait();
  EXPECT_EQ(result, 7);
  EXPECT_FALSE(job.running());
  UTL_message_queue_destroy(gate);
}

TEST(BackgroundJob, AnExceptionThatEscapesTheWorkIsReportedAndTheJobGoesOn) {
  shell_double::reset();
  background_job job;
  job.start([] { throw std::runtime_error("disk on fire"); });
  job.wait();
  EXPECT_EQ(job.escaped(), "disk on fire");
  int result = 0;
  job.start([&] { result = 1; });
  while (!job.finished(50)) {
  }
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(job.escaped().empty());
}

// Held for a test, work does not begin until the hold lets it go or its owner waits for it
// (a stop must never hang on a hold); work started before the hold, or after it ends, runs free.
TEST(BackgroundJob, HeldWorkBeginsWhenLetGoOrWaitedFor) {
  std::atomic<int> began{0};
  background_job first, second;
  first.start([&] { ++began; });
  first.wait();
  ASSERT_EQ(began, 1);

  background_job::hold_new_work_for_tests(true);
  first.start([&] { ++began; });
  second.start([&] { ++began; });
  EXPECT_FALSE(first.finished(20));
  EXPECT_FALSE(second.finished(20));
  EXPECT_EQ(began, 1);
  second.wait();  // the owner's wait lets its own work go, and only its own
  EXPECT_EQ(began, 2);
  EXPECT_FALSE(first.finished(20));
  background_job::let_held_work_go_for_tests();
  while (!first.finished(50)) {
  }
  EXPECT_EQ(began, 3);

  // Still held: work started after the let-go waits again.
  first.start([&] { ++began; });
  EXPECT_FALSE(first.finished(20));
  background_job::hold_new_work_for_tests(false);  // ending the hold lets it go
  first.wait();
  EXPECT_EQ(began, 4);
  first.start([&] { ++began; });
  first.wait();
  EXPECT_EQ(began, 5);
}

}  // namespace
