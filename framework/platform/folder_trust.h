// Whether a folder may hold what the cache trusts (the cache file, its dumps, the host's
// settings and logs). Whoever can write such a folder, or rename or replace one of the
// folders above it, can plant a cache file that makes the scanner skip files, or a link
// that turns a write of ours into a write elsewhere. So, as an SSH server checks a home
// folder before it believes the keys inside:
// - the folder is owned by the process's user or by the administrator (root, or on
//   Windows the system or the Administrators group) and nobody else may write it;
// - every folder above it up to the root is owned likewise and nobody else may write
//   it either, unless (POSIX) its sticky bit keeps others from renaming what they do
//   not own, as /tmp has.
// Windows reads the owner and the access list: an entry that lets anyone else write,
// add, delete or change the permissions fails the folder.
#pragma once

#include <string>

namespace platform {

enum class FolderTrust {
  kTrusted,
  kMissing,  // no folder at the path (or it cannot be examined)
  kNotAFolder,
  kForeignOwner,  // owned by another user
  kOpenToOthers,  // group or others (Windows: another account) may write it
  kLinkOnTheWay,  // beneath a confined root (base/confined_path.h), a level is a link or no folder
};

struct FolderTrustVerdict {
  FolderTrust trust = FolderTrust::kMissing;
  std::u16string folder;  // the folder at fault: the one asked about or one above it
  bool above = false;     // the folder at fault is one above the one asked about
  bool shared = false;    // kOpenToOthers: a folder everyone may write, sticky (as /tmp is)
};

// The folder as the system resolves it (links followed), checked with every level above;
// first, every level beneath a confined root must be a folder reached as itself.
FolderTrustVerdict CheckFolderTrust(const std::u16string& folder);

namespace folder_trust_detail {
// Both backends: false with *verdict filled when a level beneath a confined root is not
// a folder reached as itself (or is missing).
bool ReachedAsItself(const std::u16string& folder, FolderTrustVerdict* verdict);
}  // namespace folder_trust_detail

// What is wrong and how to fix it, naming the folder: for example "... is writable by
// group or others: chmod go-w /srv/cache". Empty for a trusted folder. `role` names
// what the folder is for ("the working folder").
std::string FolderTrustMessage(const FolderTrustVerdict& verdict, const std::string& role, const std::u16string& asked);

}  // namespace platform
