// The handle table: a fixed array of slots, each with the kind and object it holds and a
// generation that moves on whenever the slot is freed. A handle is slot | generation << 16, so a
// handle kept after its object was released no longer matches its slot and is refused.
#include "platform/Internal.h"

#include <mutex>

namespace {

constexpr uint32_t SlotCount = 16384;         // slot 0 is never handed out
constexpr uint32_t GenerationLimit = 0x8000;  // keeps every handle below 0x80000000

struct Slot {
    void* object;
    uint16_t generation;
    HandleKind kind;
};

struct HandleTable {
    std::mutex lock;  // over every field
    Slot slots[SlotCount];
    // Free slots in a ring, oldest first: a freed slot is reused as late as possible, which
    // makes a stale handle meeting a reused slot with the same generation as unlikely as it can
    // be.
    uint16_t freeRing[SlotCount];
    uint32_t freeHead;
    uint32_t freeCount;
    bool ready;
};
HandleTable table;  // one for the process: handles outlive device openings

void PrepareTable()
{
    if (table.ready)
        return;
    for (uint32_t slot = 1; slot < SlotCount; slot++)
        table.freeRing[slot - 1] = uint16_t(slot);
    table.freeHead = 0;
    table.freeCount = SlotCount - 1;
    table.ready = true;
}

// The slot a live handle names, or null.
Slot* LiveSlot(Handle handle)
{
    uint32_t slot = handle & 0xFFFFu;
    uint32_t generation = handle >> 16;
    if (slot == 0 || slot >= SlotCount || generation >= GenerationLimit)
        return nullptr;
    Slot* entry = &table.slots[slot];
    if (entry->kind == HandleKind::Free || entry->generation != generation)
        return nullptr;
    return entry;
}

}  // namespace

Handle CreateHandle(HandleKind kind, void* object)
{
    if (kind == HandleKind::Free)
        return NoHandle;
    std::lock_guard<std::mutex> hold(table.lock);
    PrepareTable();
    if (table.freeCount == 0)
        return NoHandle;
    uint32_t slot = table.freeRing[table.freeHead];
    table.freeHead = (table.freeHead + 1) % (SlotCount - 1);
    table.freeCount--;
    Slot* entry = &table.slots[slot];
    entry->kind = kind;
    entry->object = object;
    return slot | uint32_t(entry->generation) << 16;
}

void* LookUpHandle(Handle handle, HandleKind kind)
{
    std::lock_guard<std::mutex> hold(table.lock);
    Slot* entry = LiveSlot(handle);
    if (!entry || entry->kind != kind)
        return nullptr;
    return entry->object;
}

HandleKind KindOfHandle(Handle handle)
{
    std::lock_guard<std::mutex> hold(table.lock);
    Slot* entry = LiveSlot(handle);
    return entry ? entry->kind : HandleKind::Free;
}

void* ReleaseHandle(Handle handle, HandleKind kind)
{
    std::lock_guard<std::mutex> hold(table.lock);
    Slot* entry = LiveSlot(handle);
    if (!entry || entry->kind != kind)
        return nullptr;
    void* object = entry->object;
    entry->kind = HandleKind::Free;
    entry->object = nullptr;
    entry->generation = uint16_t((entry->generation + 1) % GenerationLimit);
    uint32_t slot = handle & 0xFFFFu;
    table.freeRing[(table.freeHead + table.freeCount) % (SlotCount - 1)] = uint16_t(slot);
    table.freeCount++;
    return object;
}
