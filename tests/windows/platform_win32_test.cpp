// The Win32 backend of the platform layer where it differs from POSIX: libraries from
// the module's folder, Windows paths, CryptoAPI's RC4 under an MD5 digest.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/confined_path.h"
#include "base/dynlib.h"
#include "platform/crypto.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/folder_trust.h"
#include "platform/process.h"
#include "platform/status.h"
#include "platform/text.h"
#include "support/temp_folder.h"

namespace {

// GoogleTest streams failure text as narrow strings, so the layer's UTF-16 messages are converted
// to UTF-8 before they go after <<.
std::string Narrow(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// The platform calls take UTF-16 names while the tests build folders with std::filesystem. Tests
// that append a name by hand must supply the backslash themselves.
std::u16string Wide(const std::filesystem::path& path) { return path.u16string(); }

// Reads two digits per byte, so "bc90" gives 0xbc, 0x90. The bound is i + 1 < size() rather than i
// < size() - 1, which would wrap around for an empty string; an odd last digit is dropped.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// sqlite3.dll lies beside the test program (and beside RTSCache.dll), as installed.
TEST(Win32Library, LoadsBesideTheModuleThatAsks) {
  std::u16string error;
  base::LibraryHandle library = base::LoadLibraryBesideModule(u"sqlite3.dll", u"libsqlite3.so.0", &error);
  ASSERT_NE(library, nullptr) << Narrow(error);
  // The symbol comes back without a type, so the cast has to match the library's real declaration,
  // int sqlite3_threadsafe(void). A wrong signature would still compile.
  auto threadsafe = reinterpret_cast<int (*)()>(base::FindLibrarySymbol(library, "sqlite3_threadsafe"));
  ASSERT_NE(threadsafe, nullptr);
  // SQLite returns its compile-time threading mode here: 0 is single-thread, 1 serialized, 2
  // multi-thread. A build of the DLL with another mode fails this line although the loading
  // worked.
  EXPECT_EQ(threadsafe(), 1);
  EXPECT_EQ(base::FindLibrarySymbol(library, "sqlite3_no_such_function"), nullptr);
  base::UnloadLibrary(library);
}

TEST(Win32Library, RefusesNamesThatLeaveTheModuleFolder) {
  // The names cover an empty one, a climb to the parent, a subfolder with either separator, and an
  // absolute path. "C:sqlite3.dll" holds no separator at all, yet it means the current folder of
  // drive C, so a check for slashes alone would let it through.
  for (const char16_t* name : {u"", u"..\\bin\\sqlite3.dll", u"sub\\sqlite3.dll", u"sub/sqlite3.dll", u"C:sqlite3.dll",
                               u"C:\\windows\\system32\\kernel32.dll"}) {
    // Declared inside the loop so that each name has to produce its own message; one left from the
    // previous name would satisfy the check below.
    std::u16string error;
    EXPECT_EQ(base::LoadLibraryBesideModule(name, u"libsqlite3.so.0", &error), nullptr) << Narrow(name);
    EXPECT_FALSE(error.empty()) << Narrow(name);
  }
}

// A planted library in the current folder is never the one loaded by name. (The tests
// start in the folder of the built DLLs.)
TEST(Win32Library, NeverLoadsFromTheCurrentFolder) {
  rtstest::TempFolder folder;
  const std::filesystem::path planted = folder.Path() / "planted.dll";
  // The source name is relative, so the copy has to come before the current folder changes.
  // Copying a real DLL matters too: a dummy file would fail to load from anywhere and prove
  // nothing about the search.
  std::filesystem::copy_file("sqlite3.dll", planted);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  std::u16string error;
  base::LibraryHandle byName = base::LoadLibraryBesideModule(u"planted.dll", u"x", &error);
  // The control for the line above: the same name, taken as a path, does load from the current
  // folder. So a null byName comes from where it was looked for, not from a bad copy.
  base::LibraryHandle byPath = base::LoadLibraryFromPath(u"planted.dll", &error);
  // Restored before any check. Later tests rely on starting in the folder of the DLLs, and Windows
  // does not remove a folder that is a process's current one.
  std::filesystem::current_path(previous);
  EXPECT_EQ(byName, nullptr);
  EXPECT_NE(byPath, nullptr) << Narrow(error);
  // When the test passes byName is null, so this also runs UnloadLibrary on a null handle. Both
  // calls precede the end of the folder's scope because Windows does not delete the file of a
  // loaded DLL.
  base::UnloadLibrary(byName);
  base::UnloadLibrary(byPath);
}

TEST(Win32Library, MissingFileReportsTheSystemReason) {
  std::u16string error;
  EXPECT_EQ(base::LoadLibraryFromPath(u"C:\\no such folder\\none.dll", &error), nullptr);
  // No code is passed in; the 126 has to come from the load that just failed. A system call put
  // between the two lines could replace the thread's last error.
  EXPECT_EQ(platform::SystemFailure(u"").SystemError(), 126u);  // ERROR_MOD_NOT_FOUND
  // The expected words come from ErrorText instead of an English literal, so the check does not
  // depend on how the message is worded.
  EXPECT_NE(error.find(platform::ErrorText(126)), std::u16string::npos) << Narrow(error);
}

// Windows system messages normally end in "\r\n", which would break a log line or a sentence they
// are put into. The check for empty text is an ASSERT because back() on an empty string is
// undefined.
TEST(Win32Text, ErrorTextHasNoLineEnd) {
  for (uint32_t code : {2u, 5u, 126u}) {
    const std::u16string text = platform::ErrorText(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_NE(text.back(), u'\n') << code;
    EXPECT_NE(text.back(), u'\r') << code;
  }
}

TEST(Win32Files, PathsKeepTheirSeparators) {
  // The single unit U+00E9 becomes the two UTF-8 bytes c3 a9, while the backslashes stay as they
  // are and are not turned into slashes.
  EXPECT_EQ(platform::NativePath(u"C:\\Data\\caf\u00e9\\x.bin"), "C:\\Data\\caf\xc3\xa9\\x.bin");
  rtstest::TempFolder folder;
  const std::u16string base = Wide(folder.Path()) + u"\\sub";
  EXPECT_TRUE(platform::CreateDirectory(base));
  // Creating the folder again is reported as kExists, so a caller can tell a folder that is
  // already there from a real failure.
  EXPECT_EQ(platform::CreateDirectory(base).Code(), platform::StatusCode::kExists);
  EXPECT_TRUE(platform::PathExists(base));
  const std::u16string file = base + u"\\data.bin";
  EXPECT_FALSE(platform::PathExists(file));
  ASSERT_EQ(platform::WriteWholeFile(file, "abc", 3, platform::FileWriteOptions{}).Code(), platform::StatusCode::kOk);
  EXPECT_TRUE(platform::PathExists(file));
  EXPECT_TRUE(platform::DeleteFile(file));
  // The status is kept because three parts of it are checked: the portable code, the Windows error
  // number and the path the failure is about.
  const platform::Status gone = platform::DeleteFile(file);
  EXPECT_EQ(gone.Code(), platform::StatusCode::kNotFound);
  EXPECT_EQ(gone.SystemError(), 2u);  // ERROR_FILE_NOT_FOUND
  EXPECT_EQ(gone.Context(), file);
}

// A hidden system file is rewritten with the same attributes, and replaced in one step.
TEST(Win32Files, HiddenSystemFileIsRewrittenAndReplaced) {
  rtstest::TempFolder folder;
  const std::u16string target = Wide(folder.Path()) + u"\\cache.dat";
  const std::u16string fresh = Wide(folder.Path()) + u"\\cache.new";
  platform::FileWriteOptions hidden;
  hidden.hiddenSystem = true;
  ASSERT_EQ(platform::WriteWholeFile(target, "old", 3, hidden).Code(), platform::StatusCode::kOk);
  // The second write is the point of interest. Windows denies a CREATE_ALWAYS open of an existing
  // hidden or system file unless the same attributes are given again.
  ASSERT_EQ(platform::WriteWholeFile(target, "older", 5, hidden).Code(), platform::StatusCode::kOk);
  ASSERT_EQ(platform::WriteWholeFile(fresh, "new", 3, hidden).Code(), platform::StatusCode::kOk);
  // The first name is moved over the second, so afterwards fresh no longer exists and target holds
  // its three bytes. The five bytes of "older" would show up below if the old content were only
  // overwritten in part.
  const platform::Status replaced = platform::ReplaceFile(fresh, target);
  ASSERT_TRUE(replaced.IsOk()) << platform::Utf16ToUtf8(replaced.Text());
  EXPECT_FALSE(platform::PathExists(fresh));
  platform::FileBytes content;
  ASSERT_EQ(platform::ReadWholeFile(target, &content).Code(), platform::StatusCode::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.data.get()), content.size), "new");
  EXPECT_EQ(platform::ReadWholeFile(Wide(folder.Path()), &content).Code(), platform::StatusCode::kNotAFile);
}

// What is not a file on a disk at a name read is refused at once, as on POSIX.
TEST(Win32Files, ADeviceOrAFolderInPlaceOfAFileIsRefused) {
  rtstest::TempFolder folder;
  platform::FileBytes content;
  // NUL opens successfully on Windows and reads as empty, so without a check of the file type this
  // would look like an empty file.
  EXPECT_EQ(platform::ReadWholeFile(u"NUL", &content, platform::FinalLink::kFollow).Code(),
            platform::StatusCode::kNotAFile);
  EXPECT_EQ(platform::ReadWholeFile(Wide(folder.Path()), &content).Code(), platform::StatusCode::kNotAFile);
  platform::AppendFile log;
  EXPECT_FALSE(log.Open(Wide(folder.Path())));
  platform::FileLock lock;
  uint32_t holder = 0;
  EXPECT_FALSE(lock.Acquire(Wide(folder.Path()), false, &holder).IsOk());
}

// A replacement goes to a name of its own and is renamed over the target; an unfinished
// one leaves the target and nothing beside it.
TEST(Win32Files, AReplacementIsANewFileRenamedIntoPlace) {
  rtstest::TempFolder folder;
  const std::u16string target = Wide(folder.Path()) + u"\\target";
  ASSERT_EQ(platform::WriteWholeFile(target, "old", 3, platform::FileWriteOptions{}).Code(), platform::StatusCode::kOk);
  {
    // The writer leaves its scope with data written but no finishing call. The braces matter: its
    // destructor has to run before the folder is inspected below.
    platform::FileWriter unfinished;
    ASSERT_EQ(unfinished.Open(target, platform::FileWriteOptions{}).Code(), platform::StatusCode::kOk);
    ASSERT_TRUE(unfinished.Write("new", 3));
  }
  platform::FileWriteOptions createNew;
  createNew.createNew = true;
  // With createNew an existing target is an error, not something to replace. The read below
  // therefore covers two cases at once: neither the abandoned writer nor this refused write may
  // change "old".
  EXPECT_EQ(platform::WriteWholeFile(target, "new", 3, createNew).Code(), platform::StatusCode::kExists);
  platform::FileBytes content;
  ASSERT_EQ(platform::ReadWholeFile(target, &content).Code(), platform::StatusCode::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.data.get()), content.size), "old");
  // The distance from the first entry to the end iterator counts the entries: 1 is the target
  // alone, and a temporary file left behind would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()),
            1);
}

// A link planted at a name written: a replacement renames over the link itself, the
// other writers refuse it. Wine makes links only where its prefix allows them.
TEST(Win32Files, APlantedLinkLeavesItsTargetUntouched) {
  rtstest::TempFolder folder;
  const std::filesystem::path victim = folder.Path() / "victim";
  const std::filesystem::path link = folder.Path() / "planted";
  ASSERT_EQ(platform::WriteWholeFile(Wide(victim), "victim", 6, platform::FileWriteOptions{}).Code(),
            platform::StatusCode::kOk);
  std::error_code error;
  // The error_code overload does not throw, so an account without the right to create symbolic
  // links skips the test instead of failing it.
  std::filesystem::create_symlink(victim, link, error);
  if (error) GTEST_SKIP() << "the system makes no symbolic link here: " << error.message();
  platform::AppendFile log;
  // The append and the read must come before the write below. That write puts an ordinary file in
  // place of the link, after which there would be no link left to refuse.
  EXPECT_FALSE(log.Open(Wide(link)));
  platform::FileBytes content;
  EXPECT_FALSE(platform::ReadWholeFile(Wide(link), &content).IsOk());
  ASSERT_EQ(platform::WriteWholeFile(Wide(link), "new", 3, platform::FileWriteOptions{}).Code(),
            platform::StatusCode::kOk);
  // Read through the victim's own name. Had the write followed the link, this would give "new".
  ASSERT_EQ(platform::ReadWholeFile(Wide(victim), &content).Code(), platform::StatusCode::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.data.get()), content.size), "victim");
}

// A hard link at a name appended to or locked (nNumberOfLinks > 1) is refused: its other
// name is a file elsewhere.
TEST(Win32Files, AHardLinkAtANameAppendedToOrLockedIsRefused) {
  rtstest::TempFolder folder;
  const std::filesystem::path victim = folder.Path() / "victim";
  const std::filesystem::path at = folder.Path() / "ours";
  ASSERT_EQ(platform::WriteWholeFile(Wide(victim), "victim", 6, platform::FileWriteOptions{}).Code(),
            platform::StatusCode::kOk);
  std::error_code error;
  // The existing file comes first, the new name second. Both names then stand for one file with a
  // link count of 2, and neither is marked as the extra one.
  std::filesystem::create_hard_link(victim, at, error);
  if (error) GTEST_SKIP() << "the system makes no hard link here: " << error.message();
  platform::AppendFile log;
  EXPECT_EQ(log.Open(Wide(at)).Code(), platform::StatusCode::kHardLinked);
  platform::FileLock lock;
  uint32_t holder = 0;
  EXPECT_EQ(lock.Acquire(Wide(at), false, &holder).Code(), platform::StatusCode::kHardLinked);
  platform::FileBytes content;
  ASSERT_EQ(platform::ReadWholeFile(Wide(victim), &content).Code(), platform::StatusCode::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.data.get()), content.size), "victim");
  // Removing one name leaves the victim with its other one. The name is then free, and the same
  // AppendFile object that was refused above can open it.
  std::filesystem::remove(at);
  EXPECT_TRUE(log.Open(Wide(at)));
}

// Beneath a confined root, a folder on the way that is a link (a reparse point) is
// refused; without one the same write goes through.
TEST(Win32Files, ALinkAtAFolderBeneathAConfinedRootIsRefused) {
  rtstest::TempFolder folder;
  const std::filesystem::path work = folder.Path() / "work";
  const std::filesystem::path elsewhere = folder.Path() / "elsewhere";
  std::filesystem::create_directories(work / "a");
  std::filesystem::create_directories(elsewhere);
  // The root is registered outside this test's objects, so it lasts until it is cleared. Hence the
  // clear on the skip path too, and EXPECT rather than ASSERT from here on: an ASSERT would return
  // and leave the root to later tests.
  base::AddConfinedRoot(Wide(work));
  EXPECT_TRUE(platform::WriteWholeFile(Wide(work / "a" / "file"), "x", 1, platform::FileWriteOptions{}));
  std::error_code error;
  std::filesystem::create_directory_symlink(elsewhere, work / "b", error);
  if (error) {
    base::ClearConfinedRoots();
    GTEST_SKIP() << "the system makes no symbolic link here: " << error.message();
  }
  EXPECT_FALSE(platform::WriteWholeFile(Wide(work / "b" / "file"), "x", 1, platform::FileWriteOptions{}));
  platform::AppendFile log;
  EXPECT_FALSE(log.Open(Wide(work / "b" / "log")));
  // A failed status is not enough: a file could have been created through the link before the
  // refusal. The empty folder shows that none was.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_EQ(platform::CheckFolderTrust(Wide(work / "b")).trust, platform::FolderTrust::kLinkOnTheWay);
  base::ClearConfinedRoots();
}

TEST(Win32Files, TheLockHasOneHolderWhoIsNamed) {
  rtstest::TempFolder folder;
  const std::u16string path = Wide(folder.Path()) + u"\\Cache.dat.lock";
  platform::FileLock first;
  uint32_t holder = 0;
  ASSERT_EQ(first.Acquire(path, false, &holder).Code(), platform::StatusCode::kOk);
  platform::FileLock second;
  // Both locks live in the same process, so the lock shuts out a second FileLock object and not
  // just another process. For the same reason the holder named is this process's own id.
  EXPECT_EQ(second.Acquire(path, false, &holder).Code(), platform::StatusCode::kBusy);
  EXPECT_EQ(holder, platform::CurrentProcessId());
  first.Release();
  EXPECT_EQ(second.Acquire(path, false, &holder).Code(), platform::StatusCode::kOk);
}

// A folder the process made for its owner passes the check with every folder above it;
// what is not a folder does not.
TEST(Win32Files, AFolderOfTheOwnersOwnIsTrusted) {
  rtstest::TempFolder folder;
  const std::u16string made = Wide(folder.Path()) + u"\\made";
  ASSERT_TRUE(platform::CreateDirectory(made));
  const platform::FolderTrustVerdict verdict = platform::CheckFolderTrust(made);
  EXPECT_EQ(verdict.trust, platform::FolderTrust::kTrusted) << Narrow(verdict.folder);
  EXPECT_EQ(platform::CheckFolderTrust(made + u"\\missing").trust, platform::FolderTrust::kMissing);
}

// RC4 adds no padding, so cipherHex has twice as many digits as plain has bytes: 86 for the
// 43-byte sentence, 18 for "Plaintext". The password is kept as bytes because it may contain
// zeros.
struct Rc4Vector {
  std::vector<uint8_t> password;
  std::string plain;
  std::string cipherHex;
};

std::vector<Rc4Vector> Rc4Vectors() {
  const std::u16string key = u"Key";  // UTF-16LE bytes, as wide passwords are hashed
  std::vector<uint8_t> keyBytes;
  // Each unit is split low byte first, so "Key" becomes 4b 00 65 00 79 00.
  for (char16_t c : key) {
    keyBytes.push_back(static_cast<uint8_t>(c & 0xff));
    keyBytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  std::string counting;
  // Appended one by one because the first byte is 0; a string built from a plain literal would end
  // there.
  for (int i = 0; i < 16; ++i) counting.push_back(static_cast<char>(i));
  return {
      {{'p', 'a', 's', 's', 'w', 'o', 'r', 'd'},
       "The quick brown fox jumps over the lazy dog",
       "bc904e1d042e0c821a18c51390f11671b969787520d99f2d92a33f6b76fb1eab111f13a263133433bdf2c3"},
      {keyBytes, "Plaintext", "f147fb0467cfddf102"},
      {{}, counting, "656dd178b09c072305960504b5c88952"},
  };
}

// The provider acquired and the key derived from the MD5 digest of the password.
platform::Status KeyFromPassword(const std::vector<uint8_t>& password, platform::CryptoProvider& provider,
                                 platform::Md5Hash& hash, platform::Rc4Key& key) {
  // Each step runs only if the one before it succeeded, so the first failure is what the caller
  // gets. The order is fixed: the hash needs an acquired provider, and the key needs the finished
  // digest. The caller owns all three objects and must keep the provider while the key is in use.
  platform::Status done = provider.Acquire();
  if (done.IsOk()) done = hash.Create(provider);
  if (done.IsOk()) done = hash.HashData(password.data(), password.size());
  if (done.IsOk()) done = key.DeriveFromMd5(provider, hash);
  return done;
}

// The key is the whole 16-byte digest (no salt); pieces continue one key stream.
TEST(Win32Crypto, Rc4UnderTheMd5OfThePassword) {
  for (const Rc4Vector& v : Rc4Vectors()) {
    platform::CryptoProvider provider;
    platform::Md5Hash hash;
    platform::Rc4Key key;
    const platform::Status derived = KeyFromPassword(v.password, provider, hash, key);
    ASSERT_TRUE(derived.IsOk()) << platform::Utf16ToUtf8(derived.Text());
    // The hash is destroyed before the key is used, which checks that the derived key does not
    // depend on it any longer.
    ASSERT_TRUE(hash.Destroy());

    std::vector<uint8_t> data(v.plain.begin(), v.plain.end());
    uint32_t length = static_cast<uint32_t>(data.size());
    // The length goes in as the plain size and comes back as the cipher size. They are equal for a
    // stream cipher; a block cipher would round up.
    ASSERT_TRUE(key.EncryptedLength(&length));
    EXPECT_EQ(length, data.size());
    // Two pieces, the second one final.
    const uint32_t first = static_cast<uint32_t>(data.size() / 2);
    // In and out: the bytes to encrypt, then the bytes produced. The 43-byte sentence is split
    // into 21 and 22, the 9-byte text into 4 and 5.
    uint32_t pieceLength = first;
    // Encrypts in place. With false the key stream goes on where this piece stopped; if it started
    // afresh, the second half would not match the expected bytes.
    ASSERT_TRUE(key.Encrypt(data.data(), &pieceLength, first, false));
    EXPECT_EQ(pieceLength, first);
    pieceLength = static_cast<uint32_t>(data.size()) - first;
    ASSERT_TRUE(key.Encrypt(data.data() + first, &pieceLength, pieceLength, true));
    EXPECT_EQ(data, FromHex(v.cipherHex)) << v.plain;
    // The key goes before the provider it was made from.
    ASSERT_TRUE(key.Destroy());
    ASSERT_TRUE(provider.Release());
  }
}

TEST(Win32Crypto, DecryptsWhatWasEncrypted) {
  const Rc4Vector v = Rc4Vectors().front();
  platform::CryptoProvider provider;
  platform::Md5Hash hash;
  platform::Rc4Key key;
  const platform::Status derived = KeyFromPassword(v.password, provider, hash, key);
  ASSERT_TRUE(derived.IsOk()) << platform::Utf16ToUtf8(derived.Text());
  // Starts from the known cipher bytes, not from this library's own output, so an error made alike
  // in both directions is still caught. The key is newly derived because the key stream must begin
  // at its first byte.
  std::vector<uint8_t> data = FromHex(v.cipherHex);
  uint32_t length = static_cast<uint32_t>(data.size());
  ASSERT_TRUE(key.Decrypt(data.data(), &length, true));
  EXPECT_EQ(std::string(data.begin(), data.end()), v.plain);
}

TEST(Win32Crypto, ObjectsInTheWrongStateFail) {
  platform::CryptoProvider provider;
  platform::Md5Hash hash;
  platform::Rc4Key key;
  // The provider is not acquired yet, so both this and the release below must report failure. The
  // order of the calls in this test is what puts the objects in the wrong state.
  EXPECT_FALSE(hash.Create(provider));
  EXPECT_FALSE(provider.Release());
  ASSERT_TRUE(provider.Acquire());
  // A second Acquire on a provider already held is an error, not a silent replacement.
  EXPECT_FALSE(provider.Acquire());
  // The provider is ready now, so this failure comes from the hash, which was never created. The
  // key therefore stays unset for the calls below.
  EXPECT_FALSE(key.DeriveFromMd5(provider, hash));
  uint8_t byte = 0;
  uint32_t length = 1;
  EXPECT_FALSE(key.Encrypt(&byte, &length, 1, true));
  EXPECT_FALSE(hash.Destroy());
  EXPECT_FALSE(key.Destroy());
}

}  // namespace
