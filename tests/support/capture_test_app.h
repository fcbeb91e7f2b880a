// Kept for the capture tests that still include it here: the fake shell is support/fake_app.h.
#pragma once
#include "support/fake_app.h"
namespace tr::test { using CaptureTestApp = FakeApp; }
