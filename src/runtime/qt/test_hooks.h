// Seams for tests of the Qt window layer: what a test resets between cases.
// The program never calls them: each is named ...ForTesting.
#pragma once

namespace rt::qt {

class QtWindowLayer;
// Forgets the control kinds registered with the layer.
void ClearControlKindsForTesting(QtWindowLayer& layer);

}  // namespace rt::qt
