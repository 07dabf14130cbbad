#pragma once
// The engine's sample scene: what the program shows until the game is built.
// A bouncing block steered by tilt, a spinning marker, a tap that flashes the
// screen, and the back key ending the program. In headless runs it prints
// what happens.

namespace engine {
class Scene;
namespace sample {

// Builds the sample scene.
Scene* createSampleScene(bool verbose);
// Installs the sample as the program's launch handler (AppHost).
void runSampleScene();

}  // namespace sample
}  // namespace engine
