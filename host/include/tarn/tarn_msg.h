/* The host's message-buffer library. Every function returns a negative value on failure.
   Texts are not terminated on put; lengths are in characters. */
#ifndef TARN_MSG_H
#define TARN_MSG_H

#include "tarn/tarn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

TARN_API int32_t TARN_Msg_CreateDataHandle(uint32_t nameID, TARN_DataHandle* out);
TARN_API int32_t TARN_Msg_DestroyDataHandle(TARN_DataHandle* h);
TARN_API int32_t TARN_Msg_ShareDataHandle(TARN_DataHandle src, TARN_DataHandle* out);
TARN_API int32_t TARN_Msg_GetNameID(TARN_DataHandle h, uint32_t* nameID);
TARN_API int32_t TARN_Msg_PutInt32(TARN_DataHandle h, uint32_t fieldID, int32_t value);
TARN_API int32_t TARN_Msg_PutUInt32(TARN_DataHandle h, uint32_t fieldID, uint32_t value);
TARN_API int32_t TARN_Msg_PutString(TARN_DataHandle h, uint32_t fieldID, const char* text, uint32_t len);
TARN_API int32_t TARN_Msg_PutWString(TARN_DataHandle h, uint32_t fieldID, const char16_t* text, uint32_t len);
TARN_API int32_t TARN_Msg_PutBinary(TARN_DataHandle h, uint32_t fieldID, const void* data, uint32_t size);
TARN_API int32_t TARN_Msg_PutData(TARN_DataHandle container, TARN_DataHandle item);
TARN_API int32_t TARN_Msg_GetInt32At(TARN_DataHandle h, uint32_t fieldID, uint32_t index, int32_t* out);
TARN_API int32_t TARN_Msg_GetUInt32At(TARN_DataHandle h, uint32_t fieldID, uint32_t index, uint32_t* out);
/* With a null buffer and bufChars 0, only *len (without terminator) is given; with a
   buffer of len + 1 characters the text is copied with its terminator. */
TARN_API int32_t TARN_Msg_GetStringAt(TARN_DataHandle h, uint32_t fieldID, uint32_t index, char* buf, uint32_t bufChars,
                                      uint32_t* len);
TARN_API int32_t TARN_Msg_GetWStringAt(TARN_DataHandle h, uint32_t fieldID, uint32_t index, char16_t* buf,
                                       uint32_t bufChars, uint32_t* len);
TARN_API int32_t TARN_Msg_GetBinaryAt(TARN_DataHandle h, uint32_t fieldID, uint32_t index, void* buf, uint32_t bufSize,
                                      uint32_t* len);
/* *out must have been created by the caller; it becomes the index-th item named itemNameID. */
TARN_API int32_t TARN_Msg_GetDataAt(TARN_DataHandle h, uint32_t itemNameID, uint32_t index, TARN_DataHandle* out);
TARN_API int32_t TARN_Msg_GetSizeOf(TARN_DataHandle h, uint32_t fieldOrItemID, uint32_t* count);

#ifdef __cplusplus
}
#endif

#endif
