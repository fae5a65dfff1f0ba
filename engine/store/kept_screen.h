// What the database keeps of the structure search's screen.  The search
// builds it (engine/search/structure_screen.cpp); the store only holds it
// and lets it go with the database.
#pragma once

namespace zt1::store {

class KeptScreen {
 public:
  virtual ~KeptScreen() = default;
};

}  // namespace zt1::store
