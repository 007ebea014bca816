// The backend-independent part of the status: its text.
#include "platform/status.h"

#include <string>

#include "base/system.h"
#include "platform/text.h"

namespace platform {

Status::Status(StatusCode code, std::u16string_view context, uint32_t systemError)
    : m_code(code), m_systemError(code == StatusCode::kOk ? 0 : systemError) {
  if (code != StatusCode::kOk) m_context.assign(context);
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
  }
  return u"unknown failure";
}

std::u16string Status::Reason() const {
  if (m_systemError != 0) return base::ErrorText(m_systemError);
  return StatusCodeText(m_code);
}

std::u16string Status::Text() const {
  if (IsOk()) return u"ok";
  std::u16string text = m_context;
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
