// The message of a failed folder check, shared by both backends.
#include "platform/folder_trust.h"

#include "platform/file.h"
#include "platform/text.h"

namespace platform {

std::string FolderTrustMessage(const FolderTrustVerdict& verdict, const std::string& role,
                               const std::u16string& asked) {
  // As the system names them: the plug-in's own paths use '\\' on every platform.
  const std::string name = NativePath(asked);
  // A verdict without a folder, as a default-constructed one is, falls back to the path asked
  // about, so the message still names something.
  const std::string fault = NativePath(verdict.folder.empty() ? asked : verdict.folder);
  // The subject of the sentence, which the texts below continue with their leading space. With
  // role "the working folder", /srv/a/cache asked and /srv at fault above it: "the working folder
  // /srv/a/cache lies in /srv, which is writable by group or others: chmod go-w /srv".
  const std::string where = verdict.above ? role + " " + name + " lies in " + fault + ", which" : role + " " + fault;
#ifdef _WIN32
  const std::string writable = " may be written by other accounts: remove their write access (icacls \"" + fault +
                               "\" /inheritance:r /grant:r %USERNAME%:(OI)(CI)F)";
  const std::string owner = " is owned by another account: take it over (takeown /f \"" + fault + "\")";
#else
  const std::string writable = " is writable by group or others: chmod go-w " + fault;
  const std::string owner = " is owned by another user: chown $(id -un) " + fault + " (or use a folder of your own)";
#endif
  switch (verdict.trust) {
    case FolderTrust::kTrusted:
      return std::string();
    // This case and the next name only the folder at fault, even when it lies above the one asked
    // about.
    case FolderTrust::kMissing:
      return role + " " + fault + " does not exist or cannot be examined";
    case FolderTrust::kNotAFolder:
      return role + " " + fault + " is not a folder";
    case FolderTrust::kForeignOwner:
      return where + owner;
    case FolderTrust::kOpenToOthers:
      return where + writable;
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn when
  // a new enumerator is left unhandled.
  return std::string();
}

}  // namespace platform
