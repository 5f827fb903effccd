// qelwv.cpp - the exported calls: trace the call, check the arguments, catch everything.
#include "qelwv.h"

#include <new>

#include "qelwl.h"
#include "qelwlguard.h"
#include "qelwvconv.h"

namespace {

// Forms the C boundary of the image library. Each exported call traces its arguments, then runs a
// small lambda inside guarded(), which refuses bad arguments and passes the rest to the qelwv
// functions that do the work. Failures leave as result codes, whether they were returned or
// thrown, and are traced in one place. The calls keep no state between them.
constexpr const char* kModule = "qelwv";

// The trace comes before the null checks, so a null path must be made printable first; a null
// pointer for %s is undefined behaviour.
const char* text(const char* s) { return s != nullptr ? s : "(null)"; }

// Runs body; a thrown std::bad_alloc becomes QELWV_RC_MEMORY, anything else QELWV_RC_FAILED.
// A failure is traced with the call's name.
template <typename Body>
int guarded(const char* call, Body body) {
  const int rc = qelwl::guard(kModule, __LINE__, call, {QELWV_RC_MEMORY, QELWV_RC_FAILED}, body);
  // Refused arguments pass through here as well, since the lambdas return QELWV_RC_BADARG instead
  // of leaving the exported call directly.
  if (rc != QELWV_OK) QELWL_TRACE(kModule, __LINE__, "", QELWL_LEVEL_FAILURE, "%s rc:%d", call, rc);
  return rc;
}

}  // namespace

extern "C" {

QELWV_API int qelwvGetPageNum(const char* path, int* count) {
  QELWL_TRACE(kModule, __LINE__, "", QELWL_LEVEL_CALL, "qelwvGetPageNum(%s)", text(path));
  return guarded("qelwvGetPageNum", [&] {
    // The cast is needed because a lambda without a declared return type must return one type
    // throughout, and rc below is an int, not the enumerator's type.
    if (path == nullptr || count == nullptr) return static_cast<int>(QELWV_RC_BADARG);
    // Counting into a local leaves the caller's *count untouched on failure.
    int n = 0;
    const int rc = qelwv::pageCount(path, n);
    if (rc == QELWV_OK) *count = n;
    return rc;
  });
}

QELWV_API int qelwvGetImageInfo(const char* path, const void* /*dbd*/, int page,
                                QelwvImageInfo* info) {
  QELWL_TRACE(kModule, __LINE__, "", QELWL_LEVEL_CALL, "qelwvGetImageInfo(%s, page %d)",
              text(path), page);
  return guarded("qelwvGetImageInfo", [&] {
    if (path == nullptr || info == nullptr) return static_cast<int>(QELWV_RC_BADARG);
    QelwvImageInfo found{};
    const int rc = qelwv::imageInfo(path, page, found);
    if (rc == QELWV_OK) *info = found;
    return rc;
  });
}

QELWV_API int qelwvImageConv(const char* source, const void* /*dbd*/, int page,
                             const char* output, int reserved, int kind,
                             const QelwvThumbParam* param) {
  QELWL_TRACE(kModule, __LINE__, "", QELWL_LEVEL_CALL, "qelwvImageConv(%s, page %d, %s, kind %d)",
              text(source), page, text(output), kind);
  return guarded("qelwvImageConv", [&] {
    // Only what needs no knowledge of the kind is checked here; kind, page and param go on to
    // convertPage as they came.
    if (source == nullptr || output == nullptr || reserved != 0)
      return static_cast<int>(QELWV_RC_BADARG);
    return qelwv::convertPage(source, page, output, kind, param);
  });
}

QELWV_API int qelwvAppFileTiff(const char* target, const char* page) {
  QELWL_TRACE(kModule, __LINE__, "", QELWL_LEVEL_CALL, "qelwvAppFileTiff(%s, %s)", text(target),
              text(page));
  return guarded("qelwvAppFileTiff", [&] {
    if (target == nullptr || page == nullptr) return static_cast<int>(QELWV_RC_BADARG);
    return qelwv::appendTiff(target, page);
  });
}

QELWV_API int bmp_to_jpeg(const char* bmp, const char* jpeg, int quality) {
  QELWL_TRACE(kModule, __LINE__, "", QELWL_LEVEL_CALL, "bmp_to_jpeg(%s, %s, %d)", text(bmp),
              text(jpeg), quality);
  return guarded("bmp_to_jpeg", [&] {
    if (bmp == nullptr || jpeg == nullptr) return static_cast<int>(QELWV_RC_BADARG);
    // quality is passed on unchecked, so its range is a matter for bmpToJpeg.
    return qelwv::bmpToJpeg(bmp, jpeg, quality);
  });
}

QELWV_API int jpeg_to_bmp(const char* jpeg, const char* bmp, int mode) {
  QELWL_TRACE(kModule, __LINE__, "", QELWL_LEVEL_CALL, "jpeg_to_bmp(%s, %s, %d)", text(jpeg),
              text(bmp), mode);
  return guarded("jpeg_to_bmp", [&] {
    if (jpeg == nullptr || bmp == nullptr || mode != 1) return static_cast<int>(QELWV_RC_BADARG);
    return qelwv::jpegToBmp(jpeg, bmp);
  });
}

}  // extern "C"
