// Names as people see them: in the dump report, the inspector's text, the hosts'
// messages and the log. A name is shown as it is unless it holds a unit that would
// reach the terminal or the reader as something else; those are written visibly, so a
// name can neither forge a line nor print the same as another name:
//   \xHH    a control character U+0000..U+001F or U+007F (\x0a a line end, \x09 a tab,
//           \x1b ESC), or, for HH 80..ff, the byte HH of a name that is not UTF-8 (the
//           lossless unit U+DC00 + HH)
//   \uHHHH  any other unit that moves or hides text: C1 controls U+0080..U+009F, the
//           line and paragraph separators U+2028, U+2029, the bidirectional controls
//           U+200E, U+200F, U+202A..U+202E, U+2066..U+2069, and an unpaired surrogate
//           that stands for no byte
//   \\      a backslash, only where the text after it would read as an escape: before
//           "xHH" or "uHHHH" (lowercase hex digits, as written) or before another such
//           backslash; every other backslash (a Windows separator) stays single.
// Each run of k backslashes before escape-like text is written 2k times, so reading
// back is unambiguous: an odd run ends with the backslash of a real escape.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The name in UTF-16, with the escapes above; it holds no unpaired surrogate, so its
// UTF-8 form is exact.
std::u16string ShownName(std::u16string_view name);
// The same in UTF-8.
std::string ShownNameUtf8(std::u16string_view name);
// A name or other text given as bytes (a POSIX file name, a line of a file): valid
// UTF-8 is decoded, every other byte is shown as \xHH; the result is UTF-8.
std::string ShownBytes(std::string_view bytes);

}  // namespace base
