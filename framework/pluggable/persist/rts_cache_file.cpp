// The cache file: the snapshot, encrypted as one key stream, replaced atomically on save.
// A save holds a compact copy of one table and a few blocks of the image, encrypted on a
// helper thread ahead of the writes; a load holds one copy of the image, decrypted in
// place by a helper thread ahead of the parse.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>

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
    const platform::Status replaced = platform::ReplaceFile(temporary, path);
    if (!replaced.IsOk()) {
      platform::DeleteFile(temporary).IgnoreError();
      RTS_LOG(5, "MoveFile Fails", ". src=", platform::ShownNativePath(temporary),
              ", dst=", platform::ShownNativePath(path), ", err=", replaced.SystemError());
      return rts::kErrCreateOrWrite;
    }
  }
  return rts::kOk;
}

int32_t CRTSCacheUtil::Deserialize(RTS_CacheContext& ctx, HistoricalVerManager& history, uint32_t currentPatternVer,
                                   bool deleteAfterLoad) {
  const std::u16string& path = ctx.strCacheFilePath;
  platform::FileBytes file;
  int64_t start = platform::PerfCounter();
  const platform::Status read = platform::ReadWholeFile(path, &file);
  double elapsed = platform::PerfElapsedMs(start, platform::PerfCounter());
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
  RTS_LOG(1, "Read file elapsedTime(ms)=", elapsed, " size=", file.size);

  int32_t result = rts::kErrCacheFileDecrypt;
  bool decryptedOk = false;
  if (read.IsOk()) {
    // Decrypted where it was read, on a helper thread ahead of the parse: the tables are
    // rebuilt from the first pieces while the later ones are decrypted.
    TarnCryptStream stream;
    if (stream.Begin(false, nullptr)) {
      CCryptAhead decryption(stream, file.data.get(), file.size, true);
      decryption.Start();
      // What has been parsed is not needed again: its memory goes back as the parse goes.
      CCryptAheadInBuf view(decryption, file.data.get(), file.size, true);
      std::istream in(&view);
      start = platform::PerfCounter();
      result = StreamDeserialize(ctx, in, history, currentPatternVer);
      elapsed = platform::PerfElapsedMs(start, platform::PerfCounter());
      decryption.Finish();
      decryptedOk = !decryption.Failed();
      RTS_LOG(1, "Decrypt data elapsedTime(ms)=", decryption.ElapsedMs(), " source size=", file.size,
              " decrypted size=", file.size);
      if (decryptedOk) {
        RTS_LOG(1, "Rebuild cache hash table elapsedTime(ms)=", elapsed);
        if (result < 0) RTS_LOG(5, "StreamDeserialize failed.", " asRet=", result);
      } else if (result >= 0) {
        // Read whole from bytes that did not all decrypt: none of it is kept.
        FreeCacheTable(ctx, false);
      }
    }
  } else {
    // A file that could not be read whole has no defined content: it does not decrypt.
    RTS_LOG(5, "Read file failed.", " file=", platform::ShownNativePath(path), " err=", read.SystemError());
  }
  if (!decryptedOk) {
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
