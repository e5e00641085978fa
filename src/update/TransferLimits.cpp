/*
 * Sets the starting idle and total time limits of both transfers, in seconds.
 */
#include "update/Updater.h"

namespace quillora::Updater {

TransferLimits manifestLimits{30, 120};
TransferLimits packageLimits{120, 3600};

} // namespace quillora::Updater
