/*
 * Converts the fixed-size batch header to and from a chain of nested items. The outer message
 * holds the first text and the texts item, which holds two more texts and the wide item, which in
 * turn holds a number, the wide text and the item with the three numbers. Writing builds this
 * chain from the inside out and reading walks it from the outside in, so a change to the nesting
 * or to a field ID must be made in both functions.
 */
#include "common/config/config_batch_header.h"

#include <cstring>
#include <string>

#include "common/config/config_message_ids.h"
#include "tarn/tarn_msg.h"

using namespace rtsconfig;

namespace {

// Stops at N - 1 even when no terminator is found: a full char[37] gives 36, and the last element
// is never counted.
template <typename Char, size_t N>
uint32_t TextLength(const Char (&text)[N]) {
  uint32_t length = 0;
  while (length + 1 < N && text[length] != 0) ++length;
  return length;
}

// Lengths are in characters and only memcpy needs bytes: 200 wide units going into char16_t[128]
// are cut to 127 units, 254 bytes, with the terminator at index 127.
template <typename Char, size_t N>
void CopyCut(const std::basic_string<Char>& text, Char (&target)[N]) {
  const size_t length = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(target, text.data(), length * sizeof(Char));
  target[length] = 0;
}

// The index-0 item of that name, as a new handle; zero when absent.
void TakeItem(const TARN_DataHandleWrapper& container, uint32_t nameID, TARN_DataHandleWrapper& item) {
  TARN_Msg_GetDataAt(container.Handle(), nameID, 0, &item.Handle());
}

}  // namespace

// Clearing the bytes is valid because the record holds only integers and character arrays; a
// member with a constructor, such as std::string, would break this.
void ZeroBatchHeader(ConfigBatchHeader& header) { std::memset(&header, 0, sizeof(header)); }

void WriteBatchHeader(const ConfigBatchHeader& header, TARN_DataHandleWrapper& headerMessage) {
  // Innermost first, so that every item is complete before it is added.
  TARN_DataHandleWrapper numbers(kHeaderNumbersNameID);
  for (int i = 0; i < 3; ++i) TARN_Msg_PutUInt32(numbers.Handle(), kFieldHeaderNumbers[i], header.uiNumbers[i]);

  TARN_DataHandleWrapper wide(kHeaderWideNameID);
  TARN_Msg_PutUInt32(wide.Handle(), kFieldHeaderNumber, header.uiNumber);
  TARN_Msg_PutWString(wide.Handle(), kFieldHeaderWideText, header.szWideText, TextLength(header.szWideText));
  TARN_Msg_PutData(wide.Handle(), numbers.Handle());

  TARN_DataHandleWrapper texts(kHeaderTextsNameID);
  TARN_Msg_PutString(texts.Handle(), kFieldHeaderText2, header.szText2, TextLength(header.szText2));
  TARN_Msg_PutString(texts.Handle(), kFieldHeaderText3, header.szText3, TextLength(header.szText3));
  TARN_Msg_PutData(texts.Handle(), wide.Handle());

  TARN_Msg_PutString(headerMessage.Handle(), kFieldHeaderText1, header.szText1, TextLength(header.szText1));
  TARN_Msg_PutData(headerMessage.Handle(), texts.Handle());
}

void ReadBatchHeader(const TARN_DataHandleWrapper& headerMessage, ConfigBatchHeader& header) {
  ZeroBatchHeader(header);
  std::string text;
  headerMessage.GetString(kFieldHeaderText1, text);
  CopyCut(text, header.szText1);

  TARN_DataHandleWrapper texts;
  TakeItem(headerMessage, kHeaderTextsNameID, texts);
  texts.GetString(kFieldHeaderText2, text);
  CopyCut(text, header.szText2);
  texts.GetString(kFieldHeaderText3, text);
  CopyCut(text, header.szText3);

  TARN_DataHandleWrapper wide;
  TakeItem(texts, kHeaderWideNameID, wide);
  TARN_Msg_GetUInt32At(wide.Handle(), kFieldHeaderNumber, 0, &header.uiNumber);
  std::u16string wideText;
  wide.GetWString(kFieldHeaderWideText, wideText);
  CopyCut(wideText, header.szWideText);

  TARN_DataHandleWrapper numbers;
  TakeItem(wide, kHeaderNumbersNameID, numbers);
  for (int i = 0; i < 3; ++i) TARN_Msg_GetUInt32At(numbers.Handle(), kFieldHeaderNumbers[i], 0, &header.uiNumbers[i]);
}
