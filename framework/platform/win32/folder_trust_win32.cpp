#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/folder_trust.h"
#include "platform/win32/security_win32.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

// Rights that let an account change what the folder holds or who may: for the folder
// itself, and (the ones that rename, delete or re-permit) for each folder above it.
// Adding to a folder above is allowed, as the system drive's root grants users: a new
// entry cannot replace the one on our way (the equivalent of a sticky folder).
constexpr ACCESS_MASK kWritesFolder = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | FILE_WRITE_EA |
                                      FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL;
constexpr ACCESS_MASK kReplacesBelow = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

// The process's user, the system, the Administrators group and the installer service:
// accounts that can change any folder anyway.
class TrustedAccounts {
 public:
  TrustedAccounts() {
    Add(win32::CurrentUserSidText());
    Add(L"S-1-5-18");                                                        // the system
    Add(L"S-1-5-32-544");                                                    // Administrators
    Add(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");  // TrustedInstaller
    Add(L"S-1-3-0");  // the creator owner, which stands for the owner checked above
  }
  ~TrustedAccounts() {
    for (PSID sid : m_sids) LocalFree(sid);
  }
  TrustedAccounts(const TrustedAccounts&) = delete;
  TrustedAccounts& operator=(const TrustedAccounts&) = delete;

  bool Contains(PSID sid) const {
    for (PSID trusted : m_sids) {
      if (EqualSid(trusted, sid)) return true;
    }
    return false;
  }

 private:
  void Add(const std::wstring& text) {
    PSID sid = nullptr;
    if (!text.empty() && ConvertStringSidToSidW(text.c_str(), &sid)) m_sids.push_back(sid);
  }
  std::vector<PSID> m_sids;
};

// The folder's final path (links resolved), or empty.
std::wstring FinalPath(const std::u16string& folder) {
  const HANDLE handle =
      CreateFileW(win32::Wide(folder), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::wstring();
  std::wstring path(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()), 0);
  CloseHandle(handle);
  if (length == 0 || length >= path.size()) return std::wstring();
  path.resize(length);
  return path;
}

// The folder one level up, or empty at a root ("\\?\C:\", "C:\").
std::wstring Parent(const std::wstring& path) {
  std::wstring trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == L'\\') trimmed.pop_back();
  const size_t slash = trimmed.find_last_of(L'\\');
  if (slash == std::wstring::npos) return std::wstring();
  std::wstring parent = trimmed.substr(0, slash + 1);
  // "\\?\" and "\\?\UNC\" alone are no folder.
  if (parent == L"\\\\?\\" || parent == L"\\\\?\\UNC\\" || parent == L"\\\\") return std::wstring();
  return parent;
}

FolderTrust CheckOne(const std::wstring& path, bool above, const TrustedAccounts& trusted) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FolderTrust::kMissing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FolderTrust::kNotAFolder;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return FolderTrust::kMissing;
  }
  FolderTrust trust = FolderTrust::kTrusted;
  if (owner == nullptr || !trusted.Contains(owner)) {
    trust = FolderTrust::kForeignOwner;
  } else if (dacl == nullptr) {
    trust = FolderTrust::kOpenToOthers;  // no list at all: everyone may do anything
  } else {
    const ACCESS_MASK harmful = above ? kReplacesBelow : kWritesFolder;
    for (DWORD i = 0; i < dacl->AceCount && trust == FolderTrust::kTrusted; ++i) {
      void* entry = nullptr;
      if (!GetAce(dacl, i, &entry)) continue;
      const auto* header = static_cast<const ACE_HEADER*>(entry);
      // Entries for what the folder holds only do not apply to the folder.
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      PSID sid = const_cast<DWORD*>(&allowed->SidStart);
      if ((allowed->Mask & harmful) != 0 && !trusted.Contains(sid)) trust = FolderTrust::kOpenToOthers;
    }
  }
  LocalFree(descriptor);
  return trust;
}

// The path as a user writes it: without the "\\?\" prefix of a final path.
std::u16string Readable(const std::wstring& path) {
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return u"\\\\" + std::u16string(win32::Utf16(path.c_str() + 8));
  if (path.compare(0, 4, L"\\\\?\\") == 0) return win32::Utf16(path.c_str() + 4);
  return win32::Utf16(path.c_str());
}

}  // namespace

FolderTrustVerdict CheckFolderTrust(const std::u16string& folder) {
  FolderTrustVerdict verdict;
  verdict.folder = folder;
  if (!folder_trust_detail::ReachedAsItself(folder, &verdict)) return verdict;
  std::wstring path = FinalPath(folder);
  if (path.empty()) return verdict;
  const TrustedAccounts trusted;
  bool above = false;
  while (!path.empty()) {
    const FolderTrust trust = CheckOne(path, above, trusted);
    if (trust != FolderTrust::kTrusted) {
      verdict.trust = trust;
      verdict.folder = Readable(path);
      verdict.above = above;
      return verdict;
    }
    path = Parent(path);
    above = true;
  }
  verdict.trust = FolderTrust::kTrusted;
  return verdict;
}

}  // namespace platform
