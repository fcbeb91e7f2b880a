#include "base/log.h"
#include "capture/grab.h"
#include "settings/prefs.h"
