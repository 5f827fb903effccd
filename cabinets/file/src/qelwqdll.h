// qelwqdll.h - the user data conversion library of a folder: a shared library at the folder's
// DLLName, loaded for one call and freed after it, exporting one C function under the name
// kQelwqConvertName (see README.md):
//
//   extern "C" int32_t QelUserDataConvert(const char* input, const char* output,
//                                         const char* param, const char* owner,
//                                         const char* comment, int32_t dataFormat);
//
// It writes the converted data into output, an empty file that exists already, and returns 0
// on success. Safe from any thread (nothing is shared between calls).
#pragma once

#include <cstdint>
#include <string>

#include "qelwqlst.h"

inline constexpr const char* kQelwqConvertName = "QelUserDataConvert";

using QelwqConvertFn = int32_t (*)(const char* input, const char* output, const char* param,
                                   const char* owner, const char* comment, int32_t dataFormat);

namespace qelwq {

// Runs the folder's library on input (of format) into output. 0; 550 when the library cannot
// be loaded ("StoreData(): cannot load customized data conversion library"), 551 when it lacks
// the function ("StoreData(): cannot get proc address."), 552 when it returned nonzero
// ("StoreData(): customized data convsersion fail, rc = [%d].").
int extDLLCall(const QelwqFolderInfo& folder, const std::string& owner,
               const std::string& comment, const std::string& input, uint32_t format,
               const std::string& output);

}  // namespace qelwq
