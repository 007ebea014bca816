// The threads that answer the kernel: one reader, a pool of workers and a deadline
// timer. Every open the kernel asks about is answered exactly once:
//   - by the reader at once for the host's own process, for files outside the watched
//     folders, and with the default answer when the queue for the workers is full or
//     the event cannot be examined;
//   - by whoever asks the cache (the reader when a read brought one event: the
//     question is cheap and a worker would first have to wake; the workers in parallel
//     when it brought several), for a file the cache spares;
//   - by a worker, after the scan, with its verdict (a refusal for an infected file);
//   - by the timer, with the default answer, when neither did at 80% of the deadline.
// The reader also takes the write events, in the kernel's order, so a write is known
// before any later open of the same file is decided, and counts queue overflows (after
// one, every verdict is forgotten: a lost write may lie behind any of them).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/access_events.h"
#include "platform/status.h"
#include "rtscache_onaccess/access_decider.h"
#include "rtscache_onaccess/engine_messages.h"

namespace rtsonaccess {

struct PumpConfig {
  unsigned workers = 4;
  size_t queueLimit = 1024;
  unsigned deadlineMs = 5000;
  platform::AccessAnswer defaultAnswer = platform::AccessAnswer::kAllow;
  std::vector<std::u16string> roots;  // absolute folders; events beneath them are decided
  // After a "no scan", later opens of the file skip the host until it is written, for
  // at most this many files at once (then all are dropped and the count starts again);
  // 0: never. Only with mount or file-system marks.
  size_t ignoreMarkLimit = 0;
  BeforeScanHook beforeScanForTest;
  // The engine the workers scan with (waited for by the first scan), and what a limit
  // reached or an engine's error count as. Null: the stand-in.
  const rtshost::EngineSlot* engine = nullptr;
  rtshost::ScanPolicy policy;
  // Where the engine's messages on each scan go, after the file's name. Null: the
  // engine's own way (standard error).
  EngineMessageLog* engineMessages = nullptr;
};

struct PumpCounters {
  std::atomic<uint64_t> events{0};          // every event read, of every kind
  std::atomic<uint64_t> opens{0};           // opens of files beneath the folders
  std::atomic<uint64_t> allowed{0};         // answered "allow", by whoever
  std::atomic<uint64_t> denied{0};          // answered "deny", by whoever
  std::atomic<uint64_t> byDeadline{0};      // the timer's default answers
  std::atomic<uint64_t> byOverload{0};      // default answers because the queue was full
  std::atomic<uint64_t> byError{0};         // default answers because of an error
  std::atomic<uint64_t> outside{0};         // opens outside the folders, allowed at once
  std::atomic<uint64_t> ownOpens{0};        // opens by this process, allowed at once
  std::atomic<uint64_t> overflows{0};       // the kernel's queue overflowed
  std::atomic<uint64_t> answerFailures{0};  // the kernel refused an answer
  std::atomic<uint64_t> ignoreMarks{0};     // files whose later opens skip the host
  std::atomic<uint64_t> ignoreFlushes{0};   // every ignore mark dropped at once
  std::atomic<uint64_t> queueDepth{0};      // now
  std::atomic<uint64_t> deepestQueue{0};
  std::atomic<uint64_t> slowestAnswerUs{0};
  std::atomic<uint64_t> answerUsTotal{0};  // over the worker's and timer's answers
  std::atomic<uint64_t> answersTimed{0};
  std::atomic<uint64_t> readerRounds{0};  // the reader came round (at least every read wait)
};

class EventPump {
 public:
  // forgetVerdicts runs on the reader after an overflow or a full write tracker, before
  // the next event is taken.
  EventPump(platform::AccessEvents& events, AccessDecider& decider, PumpConfig config,
            std::function<void()> forgetVerdicts);
  ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  void Start();
  // Closes the group first (the kernel lets every waiting open through), then joins
  // the threads. Once.
  void Stop();
  // False when the reader stopped on a failure of its own; ReadFailure tells which (read
  // it only then: the reader sets it before it stops).
  bool ReadOk() const { return !m_readFailed.load(); }
  const platform::Status& ReadFailure() const { return m_readFailure; }
  const PumpCounters& Counters() const { return m_counters; }

 private:
  struct Pending;

  void ReadLoop();
  enum class Asked { kAnswered, kToScan };

  void Handle(const platform::AccessEvent& event, bool handOff);
  // Describes the file and asks the cache; answers unless a scan is needed.
  Asked Question(Pending& pending);
  void Enqueue(std::shared_ptr<Pending> pending);
  void WorkLoop();
  void TimerLoop();
  // Answers once; false when the event was answered already.
  bool Answer(Pending& pending, platform::AccessAnswer answer, std::atomic<uint64_t>* reason);
  void AnswerNow(intptr_t handle, platform::AccessAnswer answer);
  void IgnoreLaterOpens(Pending& pending);
  void ForgetVerdicts();
  bool InRoots(const std::u16string& path) const;

  platform::AccessEvents& m_events;
  AccessDecider& m_decider;
  const PumpConfig m_config;
  std::function<void()> m_forgetVerdicts;
  const int64_t m_self;  // this process, whose opens are never waited on
  PumpCounters m_counters;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_readFailed{false};
  platform::Status m_readFailure;  // the reader's, written before m_readFailed
  bool m_started = false;
  std::atomic<size_t> m_ignoreMarks{0};  // ignore marks placed since the last flush

  std::mutex m_queueMutex;
  std::condition_variable m_queueSignal;
  std::deque<std::shared_ptr<Pending>> m_queue;  // GUARDED_BY(m_queueMutex)

  std::mutex m_timerMutex;
  std::condition_variable m_timerSignal;
  std::deque<std::shared_ptr<Pending>> m_deadlines;  // GUARDED_BY(m_timerMutex), in arrival order

  std::thread m_reader;
  std::thread m_timer;
  std::vector<std::thread> m_workers;
};

}  // namespace rtsonaccess
