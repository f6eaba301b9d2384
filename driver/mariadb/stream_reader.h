// NAStreamReader: one thread that reads the next part of a stream while the
// statement's owner works through the part it holds.
//
// A job is one fill of a part (stream_part.h). The thread runs it holding
// the link's lock, as every user of the connection's client handle does,
// so the handle is never used by two threads at once. It only tries that
// lock (a job waits while the connection is in use) and gives up when the
// job is cancelled, so nothing that holds the link's lock ever waits for
// the thread:
// - Cancel, called with the link's lock held, drops a job that has not
//   begun (or the part of one that is done) without waiting: a job runs
//   only while its thread holds that lock, so it is never running then;
// - Wait, called without the link's lock, waits for the job to be done
//   or dropped.
//
// States: idle, pending (started, the thread has not begun it), running,
// done (its part is ready). Only the owner starts, waits for and takes a
// job; Cancel may come from any thread holding the link's lock.
#ifndef QG_DRIVER_MARIADB_STREAM_READER_H_
#define QG_DRIVER_MARIADB_STREAM_READER_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CNACriticalSection;

class NAStreamReader {
 public:
  // `link_lock`: the lock every user of the connection's handle holds.
  // Starts the thread; throws std::system_error when it cannot (also once
  // the module began to unload).
  explicit NAStreamReader(CNACriticalSection* link_lock);
  // Drops a job not begun, waits for one running, ends the thread. Never
  // called with the link's lock held by a thread that waits for this one.
  ~NAStreamReader();
  NAStreamReader(const NAStreamReader&) = delete;
  NAStreamReader& operator=(const NAStreamReader&) = delete;

  // Runs `fill` on the thread, with the link's lock held; the reader must
  // be idle.
  void Start(std::function<void()> fill);
  // Until the job is done or dropped; true when it is done (its part is
  // ready). The caller must not hold the link's lock.
  bool bWait();
  // The job's part is taken: idle again.
  void Taken();
  // The owner left the link's lock after starting a job: the job, waiting
  // for that lock, tries it again at once.
  void LinkLeft();
  // With the link's lock held: drops a job that has not begun or is done;
  // idle afterwards.
  void Cancel();
  bool bIsIdle();
  // The job is done and its part not taken yet.
  bool bIsDone();
  // Drops a job not begun, waits for one running and ends the thread; the
  // reader runs no job after it. Also called when the module unloads.
  void Stop();

 private:
  enum class State { kIdle, kPending, kRunning, kDone };
  void Run();

  CNACriticalSection* m_pLinkLock;
  std::mutex m_mu;
  std::condition_variable m_cvJob;   // a job or the end for the thread
  std::condition_variable m_cvDone;  // a job done or dropped
  State m_eState = State::kIdle;
  bool m_bStop = false;
  bool m_bLinkLeft = false;  // LinkLeft since the job last tried the link's lock
  std::function<void()> m_fnFill;
  std::thread m_thread;  // last: started once the rest is made
};

#endif  // QG_DRIVER_MARIADB_STREAM_READER_H_
