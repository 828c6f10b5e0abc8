// The page arena behind host::allocate, shared by both back-ends.
#pragma once
#include <cstdint>

namespace demo::host {

// Reserves the arena on first use. Capacity covers the memory plan with room
// to spare; the test hook below lowers it to exercise allocation failure.
void* arenaAllocate(uint32_t bytes);
uint8_t* arenaStart();
void arenaReset(uint32_t capacityBytes);  // forgets every block (tests and tools rerun the demo)

}  // namespace demo::host
