// gen_bike.h — the parts of "bikes.saf": bike models (gen_bike.cpp), rider
// models (gen_rider.cpp) and the looks, the textures every appearance list
// offers (gen_looks.cpp).

#pragma once

#include "tools/datagen/datagen.h"
#include "tools/datagen/gen_mesh.h"

namespace bikegen {

// The level-of-detail digits written beside every near model, one for each
// level of detail after the near one: drawn from 16, 32 and 64 ft on (at the
// default model detail).
const int LOD_DIGITS[DETAIL_LEVELS - 1] = {4, 5, 6};

// Rider-body coordinates, skinned by the nine rider bones in their T-pose.
Mesh rider_body_mesh(Detail detail);
Mesh rider_body_fp_mesh(void);
Mesh rider_plate_mesh(void);
// Around the head point, looking along -z.
Mesh rider_head_mesh(Detail detail);

// Every bike, rider and wheel texture, the defaults and the alternatives.
void add_looks(SafWriter *archive);

}  // namespace bikegen
