// The graph component.  There is none: its one call is a harmless no-op.
#pragma once
#include <cstdint>

int32_t FREECURVANE(int32_t graphHandle);
