// The cache file: the snapshot, encrypted as one key stream, replaced atomically on save.
// A save holds compact copies of up to two tables and a few blocks of the image, encrypted
// on a helper thread ahead of the writes; a load holds one copy of the image, read on a
// thread of its own and decrypted in place by a helper between the read and the parse.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <system_error>
#include <thread>

#include "common/log/log_record.h"
#include "common/result_codes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "pluggable/history/historical_ver_manager.h"
#include "pluggable/persist/cache_file_out_buf.h"
#include "pluggable/persist/crypt_ahead.h"
#include "pluggable/persist/image_limit.h"
#include "pluggable/persist/memory_stream.h"
#include "pluggable/store/rts_cache_util.h"

namespace {

constexpr char16_t kLogSource[] = u"rtsCacheUtil";

std::atomic<uint64_t> g_imageLimit{rts::kMaxImageBytes};

// The cache file read on a thread of its own, decrypted by a helper that follows the
// read, and parsed by the caller behind the helper: the read, the cipher and the
// rebuild of the tables overlap. The buffer is the read's until it ends; a read that
// fails after it started waits, before freeing the buffer, for the caller to be done
// with it (the helper stops, and the parse fails as on a failed input, not a cut file).
class CReadAndDecrypt final : public platform::ReadProgress {
 public:
  CReadAndDecrypt(const std::u16string& path, TarnCryptStream& stream) : m_path(path), m_stream(stream) {}
  ~CReadAndDecrypt() { Join(); }
  CReadAndDecrypt(const CReadAndDecrypt&) = delete;
  CReadAndDecrypt& operator=(const CReadAndDecrypt&) = delete;

  // Reads into file; with a thread when one can be had, else here and now.
  void Start(platform::FileBytes* file) {
    try {
      m_reader = std::thread([this, file] { Read(file); });
    } catch (const std::system_error&) {
      m_inline = true;
      Read(file);
    }
  }
  // Waits until the read has its buffer or has ended; true when the bytes are coming
  // (Ahead and Data are then valid).
  bool WaitForBuffer() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_ahead.has_value() || m_ended; });
    return m_ahead.has_value();
  }
  CCryptAhead& Ahead() { return *m_ahead; }
  uint8_t* Data() const { return m_data; }
  size_t Size() const { return m_size; }
  // The caller no longer uses the buffer; then waits for the read's end, and stops the
  // helper. The read's status and time are the caller's afterwards.
  void Join() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_released = true;
    }
    m_changed.notify_all();
    if (m_reader.joinable()) m_reader.join();
    m_ahead.reset();
  }
  const platform::Status& Status() const { return m_status; }
  double ReadMs() const { return m_readMs; }

  void Started(uint8_t* data, size_t size) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_data = data;
      m_size = size;
      m_ahead.emplace(m_stream, data, size, true);
      m_ahead->HoldAt(0);
      m_ahead->Start();
    }
    m_changed.notify_all();
  }
  void Arrived(size_t bytes) override { m_ahead->Allow(bytes); }
  void Abandoned() override {
    if (m_inline) {
      // Read before any parse: the bytes are not offered at all.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_ahead.reset();
      return;
    }
    m_ahead->Abandon();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_released; });
  }

 private:
  void Read(platform::FileBytes* file) {
    const int64_t start = platform::PerfCounter();
    m_status = platform::ReadWholeFile(m_path, file, platform::FinalLink::kRefuse, this);
    m_readMs = platform::PerfElapsedMs(start, platform::PerfCounter());
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_ended = true;
    }
    m_changed.notify_all();
  }

  const std::u16string& m_path;
  TarnCryptStream& m_stream;
  std::thread m_reader;
  bool m_inline = false;  // no thread: read before the parse, by the caller
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<CCryptAhead> m_ahead;  // made under m_mutex by the reader, then fixed
  uint8_t* m_data = nullptr;           // GUARDED_BY(m_mutex) until WaitForBuffer
  size_t m_size = 0;                   // GUARDED_BY(m_mutex) until WaitForBuffer
  bool m_ended = false;                // GUARDED_BY(m_mutex)
  bool m_released = false;             // GUARDED_BY(m_mutex)
  platform::Status m_status;           // the reader's, the caller's after Join
  double m_readMs = 0;                 // the reader's, the caller's after Join
};

}  // namespace

namespace rts {

uint64_t ImageLimit() { return g_imageLimit.load(); }

void SetImageLimitForTesting(uint64_t bytes) {
  g_imageLimit.store(bytes == 0 || bytes > kMaxImageBytes ? kMaxImageBytes : bytes);
}

}  // namespace rts

int32_t CRTSCacheUtil::Serialize(RTS_CacheContext& ctx, HistoricalVerManager& history) {
  const std::u16string& path = ctx.strCacheFilePath;
  // The new content goes to a temporary file of this save's own, created new beside the
  // cache file, which then replaces the cache file in one step, the first save
  // included: a save cut short (a crash, a kill, a full disk) leaves the old cache file
  // or none, never part of one, and a link planted at any name is replaced, never
  // written through. An empty path has no temporary file; opening it fails.
  const bool throughTemporary = !path.empty();
  const std::u16string temporary = throughTemporary ? platform::UniqueSiblingName(path) : std::u16string();
  const std::u16string& target = throughTemporary ? temporary : path;

  // The fixed-name temporary of an earlier writer (<cache file>.tmp) is never used now,
  // and would stay for ever: it goes before the save, as the name alone (a link there is
  // removed itself, never its target). Saves are one at a time (the persist lock), and
  // the host holds the cache file's lock around them.
  if (throughTemporary) {
    const std::u16string fixedTemporary = path + u".tmp";
    const platform::Status removed = platform::DeleteFile(fixedTemporary);
    if (!removed.IsOk() && removed.Code() != platform::StatusCode::kNotFound) {
      RTS_LOG(3, "Delete the earlier temporary file failed. file=", platform::ShownNativePath(fixedTemporary),
              " err=", removed.SystemError());
    }
  }

  TarnCryptStream encryption;
  if (!encryption.Begin(true, nullptr)) {
    RTS_LOG(5, "Encrypt data failed.", " path=", platform::ShownNativePath(path));
    return rts::kErrCreateOrWrite;
  }
  platform::FileWriter file;
  platform::FileWriteOptions options;
  options.createNew = true;
  const platform::Status opened = file.Open(target, options);
  if (!opened.IsOk()) {
    RTS_LOG(5, "Open file for serialize failed.", " file=", platform::ShownNativePath(path),
            " err=", opened.SystemError());
    return rts::kErrCacheFileOpen;
  }
  // The snapshot goes to the file as it is made, a few blocks at a time: each table is
  // copied under its lock and written out of the copy once the lock is released.
  CCacheFileOutBuf image(rts::ImageLimit(), file, encryption);
  std::ostream out(&image);
  StreamSerialize(ctx, out, history);
  const bool imaged = out.good() && image.Finish();
  const uint32_t imageSize = static_cast<uint32_t>(image.Total());
  image.Release();
  const int64_t start = platform::PerfCounter();
  const platform::Status finished = imaged ? file.Finish() : platform::Status::Ok();
  const bool closed = imaged && finished.IsOk();
  const uint32_t writeError =
      (image.Failure() == CCacheFileOutBuf::Fault::kWrite ? image.WriteFailure() : finished).SystemError();
  const double flushMs = platform::PerfElapsedMs(start, platform::PerfCounter());
  if (!closed) {
    file.Close();
    // Created new by this save: nobody else's file goes with it.
    platform::DeleteFile(target).IgnoreError();
    const CCacheFileOutBuf::Fault fault = image.Failure();
    if (fault == CCacheFileOutBuf::Fault::kEncrypt) {
      RTS_LOG(5, "Encrypt data failed.", " path=", platform::ShownNativePath(path));
    } else if (fault == CCacheFileOutBuf::Fault::kWrite || (fault == CCacheFileOutBuf::Fault::kNone && imaged)) {
      RTS_LOG(5, "Write data failed.", " path=", platform::ShownNativePath(path), " err=", writeError);
    } else {
      // A failed stream is not an image: a cut one would replace a good file.
      RTS_LOG(5, "Serialize stream failed.", " path=", platform::ShownNativePath(path), " size=", imageSize);
    }
    return rts::kErrCreateOrWrite;
  }
  RTS_LOG(1, "Encrypt data elapsedTime(ms)=", image.EncryptMs(), " source size=", imageSize,
          " encrypted size=", imageSize);
  RTS_LOG(1, "Write data elapsedTime(ms)=", image.WriteMs() + flushMs, " data size=", imageSize);
  if (throughTemporary) {
    // The old file stays open across the rename, which then drops its name only; its
    // storage (the whole file's on a memory file system) goes back when the holder
    // closes it, after this save, on a thread of its own.
    const platform::Status replaced = platform::ReplaceFile(temporary, path, &ctx.ReplacedCacheFile);
    if (!replaced.IsOk()) {
      platform::DeleteFile(temporary).IgnoreError();
      RTS_LOG(5, "MoveFile Fails", ". src=", platform::ShownNativePath(temporary),
              ", dst=", platform::ShownNativePath(path), ", err=", replaced.SystemError());
      return rts::kErrCreateOrWrite;
    }
    ctx.ReplacedCacheFile.Release();
  }
  return rts::kOk;
}

int32_t CRTSCacheUtil::Deserialize(RTS_CacheContext& ctx, HistoricalVerManager& history, uint32_t currentPatternVer,
                                   bool deleteAfterLoad) {
  const std::u16string& path = ctx.strCacheFilePath;
  // Decrypted where it is read, on a helper thread that follows the read and runs ahead
  // of the parse: the cipher starts with the first piece read, and the tables are
  // rebuilt from the first pieces while the later ones are read and decrypted. Whatever
  // the parse put in the tables goes again when the read or the decryption fails.
  TarnCryptStream stream;
  platform::FileBytes file;
  int32_t result = rts::kErrCacheFileDecrypt;
  bool parsed = false;
  bool decryptedOk = false;
  double decryptMs = 0;
  double rebuildMs = 0;
  platform::Status read;
  double readMs = 0;
  if (stream.Begin(false, nullptr)) {
    CReadAndDecrypt reading(path, stream);
    reading.Start(&file);
    if (reading.WaitForBuffer()) {
      CCryptAhead& ahead = reading.Ahead();
      // What has been parsed is not needed again: its memory goes back as the parse goes.
      CCryptAheadInBuf view(ahead, reading.Data(), reading.Size(), true);
      std::istream in(&view);
      const int64_t start = platform::PerfCounter();
      result = StreamDeserialize(ctx, in, history, currentPatternVer);
      rebuildMs = platform::PerfElapsedMs(start, platform::PerfCounter());
      parsed = true;
      ahead.Finish();
      decryptedOk = !ahead.Failed();
      decryptMs = ahead.ElapsedMs();
    }
    reading.Join();
    read = reading.Status();
    readMs = reading.ReadMs();
  } else {
    // No cipher: the file is still read, for its errors, but cannot decrypt.
    const int64_t start = platform::PerfCounter();
    read = platform::ReadWholeFile(path, &file);
    readMs = platform::PerfElapsedMs(start, platform::PerfCounter());
  }
  // A FIFO, a device or a folder in place of the file is no cache file: refused at once
  // (the read never blocks), and left where it is.
  if (!read.IsOk() && !platform::OpenedButNotReadWhole(read)) {
    // Verdicts from a file someone else could have written are not believed.
    if (read.Code() == platform::StatusCode::kUnsafeFile) {
      RTS_LOG(3, "Refused to deserialize the file. file=", platform::ShownNativePath(path), ": ", read.Reason());
    }
    RTS_LOG(3, "Open file for deserialize failed. file=", platform::ShownNativePath(path), " err=", read.SystemError());
    return rts::kErrCacheFileOpen;
  }
  RTS_LOG(1, "Read file elapsedTime(ms)=", readMs, " size=", file.size);
  if (read.IsOk()) {
    if (parsed) {
      RTS_LOG(1, "Decrypt data elapsedTime(ms)=", decryptMs, " source size=", file.size, " decrypted size=", file.size);
    }
    if (decryptedOk) {
      RTS_LOG(1, "Rebuild cache hash table elapsedTime(ms)=", rebuildMs);
      if (result < 0) RTS_LOG(5, "StreamDeserialize failed.", " asRet=", result);
    }
  } else {
    // A file that could not be read whole has no defined content: it does not decrypt.
    RTS_LOG(5, "Read file failed.", " file=", platform::ShownNativePath(path), " err=", read.SystemError());
    decryptedOk = false;
  }
  if (!decryptedOk) {
    // Parsed whole from bytes that were not all read or did not all decrypt: none of it
    // is kept.
    if (parsed && result >= 0) FreeCacheTable(ctx, false);
    result = rts::kErrCacheFileDecrypt;
    RTS_LOG_MODULE(rtslog::kModuleCommonCache, 5, "Decrypt data failed. path=", platform::ShownNativePath(path));
  }
  file.data.reset();
  if (deleteAfterLoad) {
    // A file left behind would be loaded again at the next start, after changes this
    // run saw: say so where support looks.
    const platform::Status removed = platform::DeleteFile(path);
    if (!removed.IsOk() && removed.Code() != platform::StatusCode::kNotFound) {
      RTS_LOG(5, "Delete file after deserialize failed. file=", platform::ShownNativePath(path),
              " err=", removed.SystemError());
    }
  }
  return result;
}
