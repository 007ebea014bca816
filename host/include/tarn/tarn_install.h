/* The host's installation library. */
#ifndef TARN_INSTALL_H
#define TARN_INSTALL_H

#include <string>

#include "tarn/tarn_types.h"

/* Fills folder with the product's installation folder (no trailing separator);
   false when it is not known. */
TARN_API bool GetInstalledFolder(std::u16string& folder);

#endif
