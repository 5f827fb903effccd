// qelwpprt.h - printing one page: the automatic paper choice, the destination rectangle of a
// page, and the reading and drawing of a page's bitmap file. Pure functions and calls on the
// job they are given; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "qelprt.h"
#include "qelwplst.h"

namespace qelwp {

// The paper for an image of w x h millimetres: each side less margin (an image smaller than the
// margin fits every paper), the first of A5, B5, A4, B4 in allowed whose short and long sides
// take it, A3 whenever allowed; else the largest allowed of B4, A4, B5; else A5 (also when A5
// is not allowed). A qelprt::PaperCode.
int choosePaper(int w, int h, int margin, uint32_t allowed);

// What destinationRect needs of a bitmap's header.
struct BitmapSize {
  int width = 0, height = 0;          // pixels (height as a count, never negative)
  int xPelsPerMeter = 0, yPelsPerMeter = 0;
};

// The rectangle the page is drawn into, in printer dots from the printable area's corner:
// original size by the bitmap's resolution (one pixel a dot when it states none), and with
// PrintMode 2 shrunk to fit the printable area (physical size less twice the offset), never
// enlarged, keeping its proportions.
qelprt::Rect destinationRect(const qelprt::DeviceCaps& caps, const BitmapSize& size,
                             int printMode);

// Sets the orientation and paper of the job for this page and the following ones from the
// bitmap's information (qelwvGetImageInfo of page i), starting from the settings dm. Nothing
// changes when the information cannot be read or states no resolution (traced).
void selectPaper(qelprt::Job& job, const std::string& bitmap, int page,
                 const QelwpFolderInfo& folder, const qelprt::DevMode& dm);

// Reads the bitmap file and draws it on the open page: 0 (also for a bitmap without pixel data,
// of which nothing is drawn), 600 when the file cannot be opened or read, its header, colour
// table or size does not match its bytes, or the drawing fails; 601 when no memory is left.
int printOnePage(qelprt::Job& job, const std::string& bitmap, int printMode);

}  // namespace qelwp
