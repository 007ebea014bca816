// A wide text that one thread may replace while others read it.
#pragma once

#include <string>

#include "pluggable/store/lock_event.h"

class CSharedText {
 public:
  CSharedText() = default;
  explicit CSharedText(std::u16string text) : m_text(std::move(text)) {}
  CSharedText(const CSharedText&) = delete;
  CSharedText& operator=(const CSharedText&) = delete;

  // The caller gets its own copy, made under the lock, so a later Set cannot change or free the
  // text it is reading.
  std::u16string Get() const {
    CLockGuard guard(m_lock);
    return m_text;
  }
  void Set(std::u16string text) {
    CLockGuard guard(m_lock);
    // The old text leaves in the parameter, which outlives the guard, so its memory is freed after
    // the lock is released.
    m_text.swap(text);
  }
  CSharedText& operator=(std::u16string text) {
    Set(std::move(text));
    return *this;
  }

 private:
  mutable CLockEvent m_lock;
  std::u16string m_text;
};
