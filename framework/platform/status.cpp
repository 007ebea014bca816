// The backend-independent part of the status: its text.
#include "platform/status.h"

#include <new>
#include <string>

#include "base/system.h"
#include "platform/text.h"

namespace platform {

namespace {

void AssignContext(std::u16string& to, std::u16string_view from) noexcept {
  try {
    to.assign(from);
  } catch (const std::bad_alloc&) {
    to.clear();  // a failure is reported on a full heap too, without what it was about
  }
}

}  // namespace

Status::Status(StatusCode code, std::u16string_view context, uint32_t systemError) noexcept
    : m_code(code), m_systemError(code == StatusCode::kOk ? 0 : systemError) {
  if (code != StatusCode::kOk) AssignContext(m_context, context);
}

// Written out because a defaulted copy would let bad_alloc reach noexcept and end the program.
// Here a copy made without memory keeps its kind and code and loses only the context.
Status::Status(const Status& other) noexcept : m_code(other.m_code), m_systemError(other.m_systemError) {
  AssignContext(m_context, other.m_context);
}

Status& Status::operator=(const Status& other) noexcept {
  if (this != &other) {
    m_code = other.m_code;
    m_systemError = other.m_systemError;
    AssignContext(m_context, other.m_context);
  }
  return *this;
}

const char16_t* StatusCodeText(StatusCode code) {
  switch (code) {
    case StatusCode::kOk:
      return u"ok";
    case StatusCode::kNotFound:
      return u"not found";
    case StatusCode::kNoAccess:
      return u"no access";
    case StatusCode::kNotAFile:
      return u"not a regular file";
    case StatusCode::kExists:
      return u"exists already";
    case StatusCode::kBusy:
      return u"held by another process";
    case StatusCode::kTooLarge:
      return u"too large";
    case StatusCode::kNoMemory:
      return u"out of memory";
    case StatusCode::kNoSpace:
      return u"no space left";
    case StatusCode::kShortRead:
      return u"shorter than its size";
    case StatusCode::kCorrupt:
      return u"corrupt";
    case StatusCode::kNotSupported:
      return u"not supported";
    case StatusCode::kIoError:
      return u"input/output error";
    case StatusCode::kHardLinked:
      return u"refused: it has a second name (a hard link), so a write would change a file elsewhere; delete this "
             u"name and it is made anew";
    case StatusCode::kUnsafeFile:
      return u"refused: it is owned by another user or writable by group or others (chown it to this user or "
             u"root, chmod go-w it, or delete it)";
  }
  // Reached only by a value outside the enumerators. Without a default label above, compilers that
  // check enum switches can report a new enumerator that has no text.
  return u"unknown failure";
}

std::u16string Status::Reason() const {
  // These two kinds can carry a system code as well (EMLINK becomes kHardLinked on POSIX), but the
  // system's text would hide the advice in ours. A failure with code 0, such as kCorrupt made
  // without one, also falls through to StatusCodeText.
  if (m_systemError != 0 && m_code != StatusCode::kHardLinked && m_code != StatusCode::kUnsafeFile)
    return base::ErrorText(m_systemError);
  return StatusCodeText(m_code);
}

// Builds strings and so may throw when memory is short, unlike the constructors.
std::u16string Status::Text() const {
  if (IsOk()) return u"ok";
  // The context is often a name: shown visibly, it forges no line of a log or a message.
  std::u16string text = ShownName(m_context);
  // Each part appears only when it has something to say: kNotFound about "a.txt" with code 2 gives
  // "a.txt: not found (<system text>, 2)", with code 0 "a.txt: not found", and without a context
  // just "not found".
  if (!text.empty()) text += u": ";
  text += StatusCodeText(m_code);
  if (m_systemError != 0) {
    text += u" (";
    text += base::ErrorText(m_systemError);
    text += u", ";
    text += Utf8ToUtf16(std::to_string(m_systemError));
    text += u")";
  }
  return text;
}

}  // namespace platform
