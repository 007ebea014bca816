// The Win32 backend's access control: the process's user and a security descriptor for
// the owner only, the equivalent of POSIX modes 0600 and 0700.
#pragma once

#include <string>

#include "platform/win32/win32_api.h"

namespace platform {
namespace win32 {

// The process's user as a SID text ("S-1-5-21-..."); empty when it cannot be read.
std::wstring CurrentUserSidText();

// Security attributes whose protected access list grants full access to the process's
// user and to the system, and nothing to anyone else. Inheritable for folders, so that
// what is created inside gets the same list. Get() is null (the default security) when
// the descriptor cannot be made.
class OwnerOnlySecurity {
 public:
  explicit OwnerOnlySecurity(bool folder);
  ~OwnerOnlySecurity();
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  SECURITY_ATTRIBUTES* Get() { return m_attributes.lpSecurityDescriptor != nullptr ? &m_attributes : nullptr; }

 private:
  SECURITY_ATTRIBUTES m_attributes{};
};

}  // namespace win32
}  // namespace platform
