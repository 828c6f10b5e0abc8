// The camera and the view it gives: eye position and three angles (radians;
// a about x, b about y, c about z), and the rotation setupView builds from
// them once per frame. Read by the 3D engine and the particle system.
// View x grows to the right, view y downwards, view z away from the eye.
#pragma once

namespace demo {

struct CameraState {
    float x, y, z;  // eye position, world units
    float a, b, c;  // angles in radians
};

extern CameraState Camera;     // starts at (0, 0, -3000), angles 0
extern float ViewMatrix[3][3]; // rows; Rx(a)*Ry(b)*Rz(c) of the Camera angles

void setupView();

}  // namespace demo
