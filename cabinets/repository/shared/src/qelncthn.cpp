// qelncthn.cpp - thumbnails of the pages of a repository document.
#include "qelncthn.h"

#include "qelncimg.h"
#include "qelwl.h"

namespace qelnc {

namespace {

constexpr const char* kModule = "qelncstr";
// The three functions below that write traces share this module name and signature, so in a trace
// only the line number tells which step wrote an entry.
constexpr const char* kSig = "createThumbnails(QelncSCBStoreDoc*,QelncFileInfo*)";

// index counts from 0 and thumbEndPage from 1, so an end page of 3 lets indexes 0, 1 and 2
// through. A non-zero thumbAll overrides the end page.
bool wanted(const QelncFolderInfo& f, uint32_t index) {
  return f.thumbAll != 0 || index < f.thumbEndPage;
}

int32_t scaled(uint32_t scale, int32_t side) {
  // The product is taken in 64 bits because scale times side can pass the 32-bit range. At scale
  // 25 a side of 1700 gives 425; at scale 10 a side of 5 gives 0, which is raised to 1 so that no
  // side vanishes.
  const int64_t v = static_cast<int64_t>(scale) * side / 100;
  return v < 1 ? 1 : static_cast<int32_t>(v);
}

// Scales page (from 0) of source into a JPEG and hands it to the store.
int storeThumbnailPart(const QelncSCBStoreDoc& b, const QelwvImageInfo& info, bool jpegPage,
                       uint32_t part, const std::string& source, int page,
                       const QelncThumbnailStore& store) {
  const QelncImageOps& img = imageOps();
  QelwvThumbParam param{};
  param.xres = jpegPage ? info.xres : 0;
  param.yres = jpegPage ? info.yres : 0;
  param.width = scaled(b.folder.thumbScale, info.width);
  param.height = scaled(b.folder.thumbScale, info.height);
  param.color = info.color < 2 ? QELWV_COLOR_GRAY : QELWV_COLOR_RGB;
  param.rotation = 0;
  QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_DETAIL, "xres:%d yres%d x:%d y:%d col:%d rot:%d",
              param.xres, param.yres, param.width, param.height, param.color, param.rotation);
  std::string bmp, jpg;
  if (!makeTemp(b, "TN1_", "BMP", &bmp)) return QELDF_RC_NO_FILE_NAME;
  // Each step runs only if the one before it worked: scaled BMP, JPEG, store. Every outcome from
  // here on reaches the two removeFile calls, so the store must have finished with the JPEG by the
  // time it returns.
  int rc = img.imageConv(source.c_str(), nullptr, page, bmp.c_str(), 0, QELWV_KIND_BITMAP, &param);
  if (rc != 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "ImageConv rc:%d src:%s page:%d dest:%s",
                rc, source.c_str(), page, bmp.c_str());
  } else if (!makeTemp(b, "TN2_", "JPG", &jpg)) {
    rc = QELDF_RC_NO_FILE_NAME;
  } else if (img.bmpToJpeg(bmp.c_str(), jpg.c_str(), 80) != 0) {
    rc = QELDF_RC_NO_HANDLE;
  } else {
    rc = store(jpg, part);
  }
  removeFile(bmp);
  removeFile(jpg);
  return rc;
}

int targetThumbnails(const QelncSCBStoreDoc& b, const QelncFileInfo& file, uint32_t firstIndex,
                     const QelncThumbnailStore& store) {
  const QelncImageOps& img = imageOps();
  for (int p = 1; p <= file.pages; ++p) {
    const uint32_t index = firstIndex + static_cast<uint32_t>(p - 1);
    // Indexes only grow within a file, so the first page past the limit ends the loop. With
    // firstIndex 4, page 3 has index 6.
    if (!wanted(b.folder, index)) break;
    QelwvImageInfo info{};
    int rc = img.getImageInfo(file.path.c_str(), nullptr, p, &info);
    // A skipped page still uses up its index, so the part numbers of the later pages do not move.
    if (rc == QELWV_RC_NOIMAGE || rc == QELWV_RC_UNSUPPORTED) continue;
    if (rc != 0) {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "ImageInfo rc:%d file:%s page:%d", rc,
                  file.path.c_str(), p);
      // Pages handled before the failing one have already gone to the store; nothing here takes
      // them back.
      return rc;
    }
    const uint32_t part = b.folder.thumbnailPartBase + index;
    // These pages are scaled straight from the file. The others go through a full-size JPEG and a
    // BMP first, and the scaling then reads page 0 of that BMP.
    if (info.color < 2) {
      rc = storeThumbnailPart(b, info, false, part, file.path, p - 1, store);
      if (rc != 0) return rc;
      continue;
    }
    std::string jpg, bmp;
    if (!makeTemp(b, "TM1_", "JPG", &jpg)) return QELDF_RC_NO_FILE_NAME;
    rc = img.imageConv(file.path.c_str(), nullptr, p, jpg.c_str(), 0, QELWV_KIND_JPEG, nullptr);
    if (rc != 0) {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "ImageConv rc:%d src:%s page:%d dest:%s",
                  rc, file.path.c_str(), p, jpg.c_str());
    } else if (!makeTemp(b, "TM2_", "BMP", &bmp)) {
      rc = QELDF_RC_NO_FILE_NAME;
    } else if (img.jpegToBmp(jpg.c_str(), bmp.c_str(), 1) != 0) {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "jpeg_to_bmp rc:%d src:%s dest:%s", rc,
                  jpg.c_str(), bmp.c_str());
      rc = QELDF_RC_NO_HANDLE;
    } else {
      rc = storeThumbnailPart(b, info, false, part, bmp, 0, store);
    }
    removeFile(jpg);
    removeFile(bmp);
    if (rc != 0) return rc;
  }
  return QELDF_RC_OK;
}

}  // namespace

int makeThumbnails(const QelncSCBStoreDoc& b, const QelncFileInfo& file, uint32_t firstIndex,
                   const QelncThumbnailStore& store) {
  // Only a target file is walked page by page; any other file yields at most one thumbnail, taken
  // from its first page.
  if (file.target) return targetThumbnails(b, file, firstIndex, store);
  if (!wanted(b.folder, firstIndex)) return QELDF_RC_OK;
  const QelncImageOps& img = imageOps();
  const uint32_t part = b.folder.thumbnailPartBase + firstIndex;
  QelwvImageInfo info{};
  if (file.descriptor.DataFormatCode == QELDF_FMT_JPG) {
    std::string bmp;
    if (!makeTemp(b, "J_", "BMP", &bmp)) return QELDF_RC_NO_FILE_NAME;
    int rc = img.jpegToBmp(file.path.c_str(), bmp.c_str(), 1);
    if (rc == 0) {
      // The size comes from the decoded BMP, as that is the file the scaling reads.
      rc = img.getImageInfo(bmp.c_str(), nullptr, 1, &info);
      if (rc == 0) rc = storeThumbnailPart(b, info, true, part, bmp, 0, store);
    } else {
      rc = rc == QELWV_RC_NOIMAGE ? QELDF_RC_OK : QELDF_RC_NO_HANDLE;
    }
    removeFile(bmp);
    return rc == QELWV_RC_NOIMAGE ? QELDF_RC_OK : rc;
  }
  const int rc = img.getImageInfo(file.path.c_str(), nullptr, 1, &info);
  // A page the image library does not read (a text, an office document) gets no thumbnail.
  if (rc == QELWV_RC_NOIMAGE || rc == QELWV_RC_UNSUPPORTED) return QELDF_RC_OK;
  if (rc != 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "ImageInfo rc:%d file:%s", rc,
                file.path.c_str());
    return rc;
  }
  return storeThumbnailPart(b, info, false, part, file.path, 0, store);
}

}  // namespace qelnc
