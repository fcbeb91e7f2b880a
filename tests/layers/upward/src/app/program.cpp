#include "capture/grab.h"
