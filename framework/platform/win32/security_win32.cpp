/*
 * Reads the user's SID from the process token, writes it into an access list in SDDL text and
 * converts that to a security descriptor. The object owns the descriptor from its constructor to
 * its destructor, so it must outlive the call that uses Get().
 */
#include "platform/win32/security_win32.h"

#include <sddl.h>

#include <vector>

namespace platform {
namespace win32 {

std::wstring CurrentUserSidText() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  DWORD size = 0;
  // Expected to fail: it only reports the size needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // TOKEN_USER points to a SID inside this buffer, which must therefore live until the conversion
  // to text.
  std::vector<unsigned char> buffer(size == 0 ? 1 : size);
  std::wstring text;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

OwnerOnlySecurity::OwnerOnlySecurity(bool folder) {
  const std::wstring user = CurrentUserSidText();
  if (user.empty()) return;
  // P: not widened by what the folder above grants; OICI: inherited by what a folder holds.
  const std::wstring flags = folder ? L"OICI" : L"";
  // For a folder and the user S-1-5-21-1 this gives D:P(A;OICI;FA;;;S-1-5-21-1)(A;OICI;FA;;;SY).
  const std::wstring sddl = L"D:P(A;" + flags + L";FA;;;" + user + L")(A;" + flags + L";FA;;;SY)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return;
  }
  m_attributes.nLength = sizeof(m_attributes);
  m_attributes.lpSecurityDescriptor = descriptor;
  m_attributes.bInheritHandle = FALSE;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
  if (m_attributes.lpSecurityDescriptor != nullptr) LocalFree(m_attributes.lpSecurityDescriptor);
}

}  // namespace win32
}  // namespace platform
