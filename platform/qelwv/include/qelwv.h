/* qelwv.h - the image library: page counts, image information and page conversions of the
 * image formats that documents arrive in (TIFF, BMP, JPEG, PCX, DCX, PDF).
 *
 * Every call returns 0 on success or one of the result codes below; no call throws. The format
 * of a source file is always taken from the file's content, never from a descriptor, so a
 * descriptor that names the wrong format does no harm. Every decoder checks headers and sizes
 * against the bytes of the file before it allocates or reads, and refuses an image larger than
 * QELWV_MAX_DIMENSION in either direction or QELWV_MAX_IMAGE_BYTES in memory.
 *
 * Output files are opened without following a symbolic link, created with mode 0600 when they do
 * not exist and emptied when they do (the callers make their temporary files beforehand). On a
 * failure an output file is left empty.
 *
 * Safe from any thread: the calls share no state. Usable from C and C++.
 */
#ifndef QELWV_H
#define QELWV_H

#include <stdint.h>

#define QELWV_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
enum {
  QELWV_OK = 0,
  QELWV_RC_MEMORY = 105,       /* no memory left */
  QELWV_RC_NOIMAGE = 1190,     /* the file has no image for that page: it is empty, or the page
                                  number is beyond the pages of a multi-page file */
  QELWV_RC_FAILED = 1200,      /* the conversion could not be completed for a reason outside the
                                  page: the output cannot be created or written (disk full, no
                                  permission, a symbolic link, no such directory), the source
                                  cannot be read, or an encoder failed. A store must end. */
  QELWV_RC_UNSUPPORTED = 1201, /* the format is not one this library reads (XDW, raw data, text),
                                  or a variant of it that it does not read (a BMP compression, a
                                  CMYK JPEG, an encrypted PDF). The page can be kept as it is. */
  QELWV_RC_BADDATA = 1202,     /* the file is malformed: a header or size is inconsistent,
                                  a table points outside the file, the data end too early */
  QELWV_RC_TOOLARGE = 1203,    /* the image is larger than the limits below */
  QELWV_RC_BADARG = 1204,      /* a null path or record, an unknown kind, a nonzero reserved
                                  argument, thumbnail parameters or a quality out of range */
  QELWV_RC_OPEN = 1205         /* the source file cannot be opened or is not a regular file */
};

/* Limits of one image: each side at most this many pixels, and the decoded image at most this
 * many bytes in memory (4 bytes a pixel while a colour TIFF page is read). */
#define QELWV_MAX_DIMENSION 30000
#define QELWV_MAX_IMAGE_BYTES (256u * 1024u * 1024u)

/* The resolution given to an image whose file carries none, in dots per inch. */
#define QELWV_DEFAULT_DPI 200

/* Conversion kinds of qelwvImageConv. */
enum {
  QELWV_KIND_BITMAP = 1,     /* the page to a device-independent bitmap file (BMP) of that one
                                page: 1-bit for a black-and-white page, 8-bit grey, or 24-bit
                                colour; the page's resolution is kept in the header. With
                                thumbnail parameters the page is scaled and recoloured first. */
  QELWV_KIND_TIFF = 9,       /* the page to a single-page TIFF of the page's own kind:
                                black-and-white as CCITT group 4, grey and colour as LZW */
  QELWV_KIND_COLOR_TIFF = 15,/* the page to a single-page 24-bit colour TIFF (LZW) */
  QELWV_KIND_JPEG = 16       /* the page to a JPEG file (quality 75; black-and-white and grey
                                pages as grey JPEG) */
};

/* Colour kinds of QelwvThumbParam. */
enum {
  QELWV_COLOR_KEEP = 0,  /* the page's own kind */
  QELWV_COLOR_GRAY = 3,  /* 8-bit grey */
  QELWV_COLOR_RGB = 5    /* 24-bit colour */
};

/* Image information of one page. color is the page's bits per pixel as decoded: 1 for a
 * black-and-white page, 8 for grey, 24 for colour (palette pages count as colour). The
 * resolution is never 0: a file without one reports QELWV_DEFAULT_DPI. */
typedef struct QelwvImageInfo {
  int32_t width;   /* pixels */
  int32_t height;  /* pixels */
  int32_t xres;    /* dots per inch, horizontal */
  int32_t yres;    /* dots per inch, vertical */
  int32_t color;   /* 1, 8 or 24 */
} QelwvImageInfo;

/* Parameters of a scaled bitmap (kind 1). xres, yres: the resolution written into the bitmap's
 * header, 0 for the page's own. width, height: the size of the bitmap in pixels, 0 for the
 * page's own (negative is refused). color: a QELWV_COLOR_ value. rotation: must be 0. */
typedef struct QelwvThumbParam {
  int32_t xres;
  int32_t yres;
  int32_t width;
  int32_t height;
  int32_t color;
  int32_t rotation;
} QelwvThumbParam;

/* Page numbers count from 1, except in a thumbnail conversion (kind 1 with a QelwvThumbParam),
 * whose page is the page's index from 0, as the repository cabinet's thumbnail code passes it.
 * A file that holds one image (BMP, JPEG, PCX) has that image on every page number, since a
 * converted page keeps the number of the page it came from; in a multi-page file (TIFF, DCX,
 * PDF) a page outside 1 to its page count gives QELWV_RC_NOIMAGE. PDF pages are rendered at
 * QELWV_DEFAULT_DPI. */

/* The number of pages of path: 1 for a single-image file, the pages of a TIFF, DCX or PDF.
 * An empty file gives QELWV_RC_NOIMAGE. */
QELWV_API int qelwvGetPageNum(const char* path, int* count);

/* Image information of a page of path. dbd (the block descriptor, may be null) is not read. */
QELWV_API int qelwvGetImageInfo(const char* path, const void* dbd, int page, QelwvImageInfo* info);

/* Converts page of source into output by kind (QELWV_KIND_). dbd may be null and is not read;
 * reserved must be 0; param is used by kind 1 only and may be null; with param, page counts
 * from 0. */
QELWV_API int qelwvImageConv(const char* source, const void* dbd, int page, const char* output,
                             int reserved, int kind, const QelwvThumbParam* param);

/* Appends the first page of the single-page TIFF page to the multi-page TIFF target. An empty (or
 * missing) target becomes a TIFF of that one page. */
QELWV_API int qelwvAppFileTiff(const char* target, const char* page);

/* Encodes the BMP bmp as the JPEG jpeg at quality 1 to 100 (black-and-white and grey images as
 * grey JPEG). A source that is not a BMP gives QELWV_RC_UNSUPPORTED. */
QELWV_API int bmp_to_jpeg(const char* bmp, const char* jpeg, int quality);

/* Decodes the JPEG jpeg into the BMP bmp (24-bit colour, or 8-bit for a grey JPEG), keeping its
 * resolution. mode must be 1. An empty file gives QELWV_RC_NOIMAGE. */
QELWV_API int jpeg_to_bmp(const char* jpeg, const char* bmp, int mode);

#ifdef __cplusplus
}
#endif

#endif
