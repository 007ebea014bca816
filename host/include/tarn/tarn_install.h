/* The host's installation library: the product's installation folder, beneath which the
   plug-in keeps its cache file (backup/30004/Cache.dat) and, on POSIX, its dump folder. */
#ifndef TARN_INSTALL_H
#define TARN_INSTALL_H

#include "tarn/tarn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the folder that the installation library answers with: len UTF-16 characters,
   not terminated, without a trailing separator. A length of 0 means "no folder"; a null
   folder returns to the reference host's default, the environment variable
   TARN_INSTALLED_FOLDER. 0, or negative for a length without text. */
TARN_API int32_t TARN_Install_SetInstalledFolder(const char16_t* folder, uint32_t len);
/* The folder: with a null buffer and bufChars 0, only *len (without terminator); with a
   buffer of *len + 1 characters, the folder with its terminator. Negative when no folder
   is known (*len 0) or the buffer is too small (*len still tells the length). */
TARN_API int32_t TARN_Install_GetInstalledFolder(char16_t* buf, uint32_t bufChars, uint32_t* len);

#ifdef __cplusplus
}

#include <string>

/* The folder as the plug-in asks for it; false when it is not known. */
TARN_API bool GetInstalledFolder(std::u16string& folder);
#endif

#endif
