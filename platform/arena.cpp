#include "platform/arena.h"

#include <cstring>

#include "platform/os.h"

namespace demo::host {

namespace {
constexpr uint32_t PageSize = 4096;
constexpr uint32_t DefaultCapacity = 4u << 20;  // the plan needs 2.85 MB in pages
uint8_t* arena = nullptr;
uint32_t capacity = DefaultCapacity;
uint32_t used = 0;

void reserve() {
    if (!arena) arena = static_cast<uint8_t*>(os::alignedAllocate(PageSize, DefaultCapacity));
}
}  // namespace

void* arenaAllocate(uint32_t bytes) {
    reserve();
    if (!arena) return nullptr;
    uint32_t rounded = (bytes + PageSize - 1) / PageSize * PageSize;
    if (rounded < bytes || rounded > capacity - used) return nullptr;
    uint8_t* block = arena + used;
    used += rounded;
    std::memset(block, 0, rounded);
    return block;
}

uint8_t* arenaStart() {
    reserve();
    return arena;
}

void arenaReset(uint32_t capacityBytes) {
    reserve();
    used = 0;
    capacity = capacityBytes < DefaultCapacity ? capacityBytes : DefaultCapacity;
}

}  // namespace demo::host
