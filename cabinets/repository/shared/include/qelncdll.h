// qelncdll.h - a folder's user conversion library, run for one page file: the shared library
// at QelncDllInfo::filename, loaded for the call and released after it, exporting the user
// conversion function of the file cabinet's contract under kQelncConvertName:
//
//   extern "C" int32_t QelUserDataConvert(const char* input, const char* output,
//                                         const char* param, const char* owner,
//                                         const char* comment, int32_t dataFormat);
//
// Safe from any thread (nothing is shared between calls).
#pragma once

#include <cstdint>
#include <string>

#include "qelncfld.h"

inline constexpr const char* kQelncConvertName = "QelUserDataConvert";

namespace qelnc {

// 0; 550 when the library cannot be loaded (trace "LoadLibrary:%s"), 551 when it lacks the
// function ("GetProcAddress:%s"), 552 when it returned nonzero ("Userdll rc:%d(0x%x)").
int callUserdll(const QelncDllInfo& dll, const std::string& input, const std::string& output,
                const std::string& owner, const std::string& comment, uint32_t dataFormat);

}  // namespace qelnc
