#include "engine/graph.h"

// No graph component exists, so there is nothing to release.
int32_t FREECURVANE(int32_t /*graphHandle*/) { return 0; }
