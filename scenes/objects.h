// The object operations of the 3D scenes: the steps that spin, fan and spread
// their mesh instances in place, and the ring scene's running values. Every
// spin repeats timeStep times (none when timeStep <= 0) with the rotation
// that the caller last built into RotationMatrix (buildRotation), applied as
// rotateVertices does: the inverse of the rotation of objectAngles.
#pragma once

namespace demo {

// Opening: MorphVertices (not the shapes), MeshB1 and MeshA1 about their own
// origins, timeStep times.
void spinTrio();
// Opening: queues the trio's MorphMesh, MeshB1 and MeshA1 (772 faces), after
// begin3dFrame.
void submitTrio();

// Morph chain: MorphVertices, MorphSteps and MorphShape1..4, timeStep times,
// so a running morph still ends on its turned target.
void spinMorphShapes();

// Object ring: MeshC1..5 stand on a ring about the y axis, places 2*pi/5
// apart starting at pi/5.
extern float ringRadius;  // signed distance from the axis this frame, world units; starts 0
extern float ringStep;    // 2*pi/5, the angle between neighbouring places
extern float ringAngle;   // angle of the place being worked on, radians
void spreadRing();        // each object's positions += ringRadius * (cos, 0, sin) of its place
void fanRing();           // each object turned about y by the angle of its place (once)
void spinRing();          // all five rotated once by RotationMatrix

}  // namespace demo
