// qelwmcpyimg.h - the utility's shared image list: eleven 16 by 16 images, 0 to 10, drawn at
// start. 0 placeholder, 1 error or failure row, 2 external server, 3 folder, 4 enabled
// definition, 5 unused, 6 found server, 7 disabled definition, 8 success row, 9 folder already
// used, 10 definition whose last listing failed. GUI thread only.
#pragma once

#include <QIcon>

namespace qelwmcpy {

QIcon listImage(int index);

}  // namespace qelwmcpy
