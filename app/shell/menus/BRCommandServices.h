#pragma once

#include "BRDownloadCommandServices.h"
#include "BRListCommandServices.h"
#include "BRPlaybackCommandServices.h"
#include "BRSeekCommandServices.h"
#include "BRSystemCommandServices.h"
#include "BRWindowCommandServices.h"

// Everything the application's menu commands ask of the other subsystems, port by port.
// BRDefaultCommandServices reaches the managers of this build and implements every port at once; a
// subsystem that has not arrived answers as an empty one (no window to show).
class BRCommandServices : public BRPlaybackCommandServices,
                          public BRSeekCommandServices,
                          public BRDownloadCommandServices,
                          public BRWindowCommandServices,
                          public BRListCommandServices,
                          public BRSystemCommandServices {};
