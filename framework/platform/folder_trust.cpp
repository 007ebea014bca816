// The message of a failed folder check, shared by both backends.
#include "platform/folder_trust.h"

#include "base/confined_path.h"
#include "platform/file.h"
#include "platform/file_walk.h"
#include "platform/text.h"

namespace platform {

namespace folder_trust_detail {

bool ReachedAsItself(const std::u16string& folder, FolderTrustVerdict* verdict) {
  base::ConfinedFolder levels;
  if (levels.OpenFolder(folder)) return true;
  verdict->folder = levels.FailedLevel().empty() ? folder : Utf8ToUtf16(levels.FailedLevel());
  verdict->above = verdict->folder != Utf8ToUtf16(NativePath(folder));
  // Nothing there, or something that is no folder reached as itself (its parent was).
  FileInfo there;
  const Status described = GetFileInfo(verdict->folder, &there);
  verdict->trust = described.Code() == StatusCode::kNotFound ? FolderTrust::kMissing : FolderTrust::kLinkOnTheWay;
  return false;
}

}  // namespace folder_trust_detail

std::string FolderTrustMessage(const FolderTrustVerdict& verdict, const std::string& role,
                               const std::u16string& asked) {
  // As the system names them (the plug-in's own paths use '\\' on every platform), and
  // shown visibly: a control character in a folder's name forges no second line.
  const std::string name = Utf16ToUtf8(ShownNativePath(asked));
  const std::string fault = Utf16ToUtf8(ShownNativePath(verdict.folder.empty() ? asked : verdict.folder));
  const std::string where = verdict.above ? role + " " + name + " lies in " + fault + ", which" : role + " " + fault;
#ifdef _WIN32
  const std::string writable = " may be written by other accounts: remove their write access (icacls \"" + fault +
                               "\" /inheritance:r /grant:r %USERNAME%:(OI)(CI)F)";
  const std::string owner = " is owned by another account: take it over (takeown /f \"" + fault + "\")";
#else
  // A folder everyone may write on purpose (/tmp) is not to be closed: a folder of one's
  // own inside it is the fix.
  const std::string writable = verdict.shared && !verdict.above
                                   ? " is writable by everyone (a shared folder such as /tmp): use a folder of your "
                                     "own, for example " +
                                         fault + "/$(id -un)-rtscache made with mkdir -m 700"
                                   : " is writable by group or others: chmod go-w " + fault;
  const std::string owner = " is owned by another user: chown $(id -un) " + fault + " (or use a folder of your own)";
#endif
  switch (verdict.trust) {
    case FolderTrust::kTrusted:
      return std::string();
    case FolderTrust::kMissing:
      return role + " " + fault + " does not exist or cannot be examined";
    case FolderTrust::kNotAFolder:
      return role + " " + fault + " is not a folder";
    case FolderTrust::kForeignOwner:
      return where + owner;
    case FolderTrust::kOpenToOthers:
      return where + writable;
    case FolderTrust::kLinkOnTheWay:
      return (verdict.above ? role + " " + name + " is reached through " + fault + ", which" : role + " " + fault) +
             " is a link or not a folder: the cache's folders are never reached through a link (make it a folder "
             "of its own, owned by this user)";
  }
  return std::string();
}

}  // namespace platform
