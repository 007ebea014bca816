// The header record of a configuration batch and its message form (item 0x20515 with
// the nested items 0x10002, 0x10001 and 0x10003). Batches built here keep it all zero.
#pragma once

#include <cstdint>

#include "common/config/data_handle_wrapper.h"

struct ConfigBatchHeader {
  static constexpr uint32_t kTextChars = 36;
  static constexpr uint32_t kWideChars = 127;

  char szText1[kTextChars + 1];
  char szText2[kTextChars + 1];
  char szText3[kTextChars + 1];
  char16_t szWideText[kWideChars + 1];
  uint32_t uiNumber;
  uint32_t uiNumbers[3];
};

void ZeroBatchHeader(ConfigBatchHeader& header);
// Fills an empty header message; texts go with their lengths, without terminator.
void WriteBatchHeader(const ConfigBatchHeader& header, TARN_DataHandleWrapper& headerMessage);
// Zeroes the record, then takes what the message holds: texts cut to their capacity,
// absent fields left 0.
void ReadBatchHeader(const TARN_DataHandleWrapper& headerMessage, ConfigBatchHeader& header);
