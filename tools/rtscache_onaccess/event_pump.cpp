#include "rtscache_onaccess/event_pump.h"

#include <chrono>
#include <optional>
#include <utility>

#include "platform/process.h"

namespace rtsonaccess {

namespace {

using Clock = std::chrono::steady_clock;

// How long the reader waits for events before it looks at the stop flag again.
constexpr int kReadWaitMs = 200;

// An ignore mark needs a change time this far before the question: then any write
// since, even within one tick of a coarse file clock, gives the file another token.
constexpr int64_t kIgnoreSettledNs = 50 * 1000 * 1000;

void Count(std::atomic<uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

void RaiseTo(std::atomic<uint64_t>& counter, uint64_t value) {
  uint64_t seen = counter.load(std::memory_order_relaxed);
  while (value > seen && !counter.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

// One open waiting for its answer. The event's descriptor names it to the kernel, so
// it is closed only once the answer is written, under the same lock: a descriptor
// number reused before the answer would answer another opener.
struct EventPump::Pending {
  Pending(intptr_t handle, std::u16string path) : path(std::move(path)), arrived(Clock::now()), handle(handle) {}
  ~Pending() { platform::CloseDescriptor(handle); }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  const std::u16string path;
  const Clock::time_point arrived;
  std::mutex lock;
  intptr_t handle;        // GUARDED_BY(lock); -1 once answered and closed
  bool answered = false;  // GUARDED_BY(lock)
  // A copy of the descriptor for the scan, which may go on after the answer; and what
  // the question to the cache found.
  platform::ScanFile file;
  AskedFile asked;
  bool questioned = false;  // the holder's: Question ran
};

EventPump::EventPump(platform::AccessEvents& events, AccessDecider& decider, PumpConfig config,
                     std::function<void()> forgetVerdicts)
    : m_events(events),
      m_decider(decider),
      m_config(std::move(config)),
      m_forgetVerdicts(std::move(forgetVerdicts)),
      m_self(platform::CurrentProcessId()) {}

EventPump::~EventPump() { Stop(); }

void EventPump::Start() {
  if (m_started) return;
  m_started = true;
  for (unsigned i = 0; i < (m_config.workers == 0 ? 1 : m_config.workers); ++i) {
    m_workers.emplace_back([this] { WorkLoop(); });
  }
  m_timer = std::thread([this] { TimerLoop(); });
  m_reader = std::thread([this] { ReadLoop(); });
}

void EventPump::Stop() {
  if (!m_started || m_stopping.exchange(true)) return;
  // First the group: every open still waiting is let through by the kernel, whatever
  // the workers are doing.
  m_events.Close();
  {
    std::lock_guard<std::mutex> guard(m_queueMutex);
    m_queueSignal.notify_all();
  }
  {
    std::lock_guard<std::mutex> guard(m_timerMutex);
    m_timerSignal.notify_all();
  }
  if (m_reader.joinable()) m_reader.join();
  for (std::thread& worker : m_workers) worker.join();
  m_workers.clear();
  if (m_timer.joinable()) m_timer.join();
  std::lock_guard<std::mutex> guard(m_timerMutex);
  m_deadlines.clear();
}

bool EventPump::InRoots(const std::u16string& path) const {
  for (const std::u16string& root : m_config.roots) {
    if (root == u"/") return true;
    if (path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
        (path.size() == root.size() || path[root.size()] == u'/')) {
      return true;
    }
  }
  return false;
}

void EventPump::AnswerNow(intptr_t handle, platform::AccessAnswer answer) {
  if (!m_events.Answer(handle, answer)) {
    if (!m_stopping.load()) Count(m_counters.answerFailures);
    return;
  }
  Count(answer == platform::AccessAnswer::kAllow ? m_counters.allowed : m_counters.denied);
}

bool EventPump::Answer(Pending& pending, platform::AccessAnswer answer, std::atomic<uint64_t>* reason) {
  {
    std::lock_guard<std::mutex> guard(pending.lock);
    if (pending.answered) return false;
    pending.answered = true;
    AnswerNow(pending.handle, answer);
    platform::CloseDescriptor(pending.handle);
    pending.handle = -1;
  }
  // Counted after the answer is out.
  if (reason != nullptr) Count(*reason);
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - pending.arrived).count();
  RaiseTo(m_counters.slowestAnswerUs, static_cast<uint64_t>(us));
  m_counters.answerUsTotal.fetch_add(static_cast<uint64_t>(us), std::memory_order_relaxed);
  Count(m_counters.answersTimed);
  return true;
}

void EventPump::ReadLoop() {
  std::vector<platform::AccessEvent> events;
  while (!m_stopping.load()) {
    Count(m_counters.readerRounds);
    events.clear();
    platform::Status read = m_events.Read(&events, kReadWaitMs);
    if (!read.IsOk()) {
      if (!m_stopping.load()) {
        m_readFailure = std::move(read);
        m_readFailed.store(true);  // after the status: ReadFailure reads it once this is seen
      }
      break;
    }
    const bool handOff = events.size() > 1;
    for (const platform::AccessEvent& event : events) Handle(event, handOff);
  }
}

void EventPump::Handle(const platform::AccessEvent& event, bool handOff) {
  Count(m_counters.events);
  if ((event.kinds & platform::kAccessOverflow) != 0) {
    Count(m_counters.overflows);
    ForgetVerdicts();
    platform::CloseDescriptor(event.handle);
    return;
  }
  const bool needsAnswer = event.NeedsAnswer();
  // The host's own opens (its log, its cache file) are never waited on.
  if (needsAnswer && event.process == m_self) {
    AnswerNow(event.handle, platform::AccessAnswer::kAllow);
    Count(m_counters.ownOpens);
    platform::CloseDescriptor(event.handle);
    return;
  }
  std::u16string path;
  if (!platform::DescriptorPath(event.handle, &path)) {
    if (needsAnswer) {
      AnswerNow(event.handle, m_config.defaultAnswer);
      Count(m_counters.byError);
    }
    platform::CloseDescriptor(event.handle);
    return;
  }
  if (!InRoots(path)) {
    if (needsAnswer) {
      AnswerNow(event.handle, platform::AccessAnswer::kAllow);
      Count(m_counters.outside);
    }
    platform::CloseDescriptor(event.handle);
    return;
  }
  const bool modified = (event.kinds & platform::kAccessModify) != 0;
  const bool closes = (event.kinds & platform::kAccessCloseWrite) != 0;
  if ((modified || closes) && !m_decider.Written(path, modified, closes)) ForgetVerdicts();
  if (!needsAnswer) {
    platform::CloseDescriptor(event.handle);
    return;
  }
  Count(m_counters.opens);
  auto pending = std::make_shared<Pending>(event.handle, std::move(path));
  // One open at a time: the question here, a wake-up of a worker saved. Several: the
  // workers ask in parallel. Either way the write events before it were taken first.
  if (!handOff && Question(*pending) == Asked::kAnswered) return;
  Enqueue(std::move(pending));
}

EventPump::Asked EventPump::Question(Pending& pending) {
  pending.questioned = true;
  intptr_t copy = -1;
  {
    std::lock_guard<std::mutex> guard(pending.lock);
    if (pending.answered) return Asked::kAnswered;  // by the timer
    copy = platform::DuplicateDescriptor(pending.handle);
  }
  if (copy < 0) {
    Answer(pending, m_config.defaultAnswer, &m_counters.byError);
    return Asked::kAnswered;
  }
  const platform::Status adopted = pending.file.Adopt(copy, pending.path);
  if (adopted.Code() == platform::StatusCode::kNotAFile) {
    Answer(pending, platform::AccessAnswer::kAllow, nullptr);  // a device or a FIFO: nothing to scan
    return Asked::kAnswered;
  }
  if (!adopted.IsOk()) {
    Answer(pending, m_config.defaultAnswer, &m_counters.byError);
    return Asked::kAnswered;
  }
  switch (m_decider.Ask(pending.path, pending.file, &pending.asked)) {
    case AccessDecider::Question::kSpared:
      IgnoreLaterOpens(pending);
      Answer(pending, platform::AccessAnswer::kAllow, nullptr);
      return Asked::kAnswered;
    case AccessDecider::Question::kUnreadable:
    case AccessDecider::Question::kNotJudged:  // as after the scan it spares
      Answer(pending, m_config.defaultAnswer, &m_counters.byError);
      return Asked::kAnswered;
    case AccessDecider::Question::kScan:
      break;
  }
  return Asked::kToScan;
}

void EventPump::Enqueue(std::shared_ptr<Pending> pending) {
  {
    std::lock_guard<std::mutex> guard(m_queueMutex);
    if (m_queue.size() >= m_config.queueLimit) {
      Answer(*pending, m_config.defaultAnswer, &m_counters.byOverload);
      return;
    }
    m_queue.push_back(pending);
    m_counters.queueDepth.store(m_queue.size(), std::memory_order_relaxed);
    RaiseTo(m_counters.deepestQueue, m_queue.size());
    m_queueSignal.notify_one();
  }
  std::lock_guard<std::mutex> guard(m_timerMutex);
  // Answered ones at the front go now, so the list holds about one deadline's events.
  while (!m_deadlines.empty()) {
    std::unique_lock<std::mutex> front(m_deadlines.front()->lock, std::try_to_lock);
    if (!front.owns_lock() || !m_deadlines.front()->answered) break;
    front.unlock();
    m_deadlines.pop_front();
  }
  const bool wasEmpty = m_deadlines.empty();
  m_deadlines.push_back(std::move(pending));
  if (wasEmpty) m_timerSignal.notify_one();
}

// Before the answer. The mark comes
// after the question: a write in between is seen by the token read again after the
// mark (the change time lay far enough back to move), a write after it ends the mark.
void EventPump::IgnoreLaterOpens(Pending& pending) {
  if (m_config.ignoreMarkLimit == 0) return;
  const AskedFile& asked = pending.asked;
  if (asked.token.changedNs + kIgnoreSettledNs > asked.askedNs) return;
  if (m_ignoreMarks.load() >= m_config.ignoreMarkLimit) {
    m_events.ForgetIgnores();
    m_ignoreMarks = 0;
    Count(m_counters.ignoreFlushes);
  }
  // The event's descriptor names the file; whoever answers closes it under the lock.
  std::lock_guard<std::mutex> guard(pending.lock);
  if (pending.answered || !m_events.IgnoreOpens(pending.handle)) return;
  platform::FileInfo info;
  platform::FileToken now;
  if (!pending.file.Describe(&info, &now) || now != asked.token) {
    m_events.StopIgnoring(pending.handle);
    return;
  }
  ++m_ignoreMarks;
  Count(m_counters.ignoreMarks);
}

// Every verdict may rest on a lost write: the ignore marks go first, then the cache.
void EventPump::ForgetVerdicts() {
  if (m_config.ignoreMarkLimit != 0) {
    m_events.ForgetIgnores();
    m_ignoreMarks = 0;
    Count(m_counters.ignoreFlushes);
  }
  m_forgetVerdicts();
}

void EventPump::WorkLoop() {
  rtshost::ScanEngine engine =
      m_config.engine == nullptr ? rtshost::ScanEngine() : rtshost::ScanEngine(*m_config.engine, m_config.policy);
  std::optional<ScanMessages> messages;
  if (m_config.engineMessages != nullptr) {
    messages.emplace(*m_config.engineMessages);
    engine.SendMessagesTo(&*messages);
  }
  for (;;) {
    std::shared_ptr<Pending> pending;
    {
      std::unique_lock<std::mutex> lock(m_queueMutex);
      m_queueSignal.wait(lock, [this] { return !m_queue.empty() || m_stopping.load(); });
      if (m_queue.empty()) return;
      pending = std::move(m_queue.front());
      m_queue.pop_front();
      m_counters.queueDepth.store(m_queue.size(), std::memory_order_relaxed);
    }
    {
      std::lock_guard<std::mutex> guard(pending->lock);
      // Answered by the timer while it waited, or the group is gone: no scan.
      if (pending->answered || m_stopping.load()) {
        pending->file.Close();
        continue;
      }
    }
    if (!pending->questioned && Question(*pending) == Asked::kAnswered) {
      pending->file.Close();
      continue;
    }
    if (messages) messages->Begin(pending->path);
    const AccessDecider::Outcome outcome =
        m_decider.Scan(pending->path, pending->file, pending->asked, engine, m_config.beforeScanForTest);
    if (messages) messages->End();
    // The timer's list may hold the event a while yet: the descriptor goes now.
    pending->file.Close();
    if (outcome == AccessDecider::Outcome::kFound) {
      Answer(*pending, platform::AccessAnswer::kDeny, nullptr);
    } else if (outcome == AccessDecider::Outcome::kClean) {
      Answer(*pending, platform::AccessAnswer::kAllow, nullptr);
    } else {
      Answer(*pending, m_config.defaultAnswer, &m_counters.byError);
    }
  }
}

void EventPump::TimerLoop() {
  // The answer goes out at 80% of the deadline, leaving room for the kernel and the
  // opener's own limits.
  const auto due = std::chrono::milliseconds(m_config.deadlineMs * 8 / 10);
  std::unique_lock<std::mutex> lock(m_timerMutex);
  while (!m_stopping.load()) {
    if (m_deadlines.empty()) {
      m_timerSignal.wait(lock, [this] { return !m_deadlines.empty() || m_stopping.load(); });
      continue;
    }
    std::shared_ptr<Pending> front = m_deadlines.front();
    const Clock::time_point at = front->arrived + due;
    if (Clock::now() < at) {
      m_timerSignal.wait_until(lock, at);
      continue;
    }
    m_deadlines.pop_front();
    lock.unlock();
    Answer(*front, m_config.defaultAnswer, &m_counters.byDeadline);
    front.reset();
    lock.lock();
  }
}

}  // namespace rtsonaccess
