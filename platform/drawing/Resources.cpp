// The program file's resources: strings, bitmaps and icons from the table in resources/. Any
// instance handle names the program itself, which is the only module there is.
#include "platform/drawing/Drawing.h"

#include <cstring>

namespace {

constexpr int MaxIcons = 16;

// The icons handed out so far, one handle per table entry.
struct LoadedIcons {
    std::mutex lock;
    IconHandle handles[MaxIcons];
};
LoadedIcons icons;

const ResourceEntry* FindResource(uint32_t kind, uint32_t identifier)
{
    for (int i = 0; i < programResourceCount; i++)
        if (programResources[i].kind == kind && programResources[i].identifier == identifier)
            return &programResources[i];
    return nullptr;
}

}  // namespace

// Copies at most bufferLength - 1 characters and the terminator.
int LoadStringResource(InstanceHandle instance, uint32_t identifier, WideChar* buffer,
                       int bufferLength)
{
    const ResourceEntry* entry = FindResource(ResourceString, identifier);
    if (!buffer || bufferLength <= 0)
        return 0;
    buffer[0] = 0;
    if (!entry || !entry->text)
        return 0;
    int count = 0;
    while (count < bufferLength - 1 && entry->text[count]) {
        buffer[count] = entry->text[count];
        count++;
    }
    buffer[count] = 0;
    return count;
}

// A new compatible bitmap holding a copy of the picture.
BitmapHandle LoadBitmapResource(InstanceHandle instance, uint32_t identifier)
{
    const ResourceEntry* entry = FindResource(ResourceBitmap, identifier);
    if (!entry || !entry->pixels)
        return NoHandle;
    Bitmap* bitmap = NewBitmap(entry->width, entry->height, entry->width, false);
    if (!bitmap)
        return NoHandle;
    memcpy(bitmap->memory, entry->pixels,
           size_t(entry->width) * size_t(entry->height) * sizeof(uint16_t));
    return HandleForBitmap(bitmap);
}

// An icon stays what the table holds: its handle names the table entry, and loading it again
// gives the same handle.
IconHandle LoadIconResource(InstanceHandle instance, uint32_t identifier)
{
    const ResourceEntry* entry = FindResource(ResourceIcon, identifier);
    if (!entry)
        return NoHandle;
    std::lock_guard<std::mutex> hold(icons.lock);
    int slot = -1;
    for (int i = 0; i < MaxIcons; i++) {
        if (LookUpHandle(icons.handles[i], HandleKind::Icon) == entry)
            return icons.handles[i];
        if (slot < 0 && KindOfHandle(icons.handles[i]) != HandleKind::Icon)
            slot = i;
    }
    IconHandle handle = CreateHandle(HandleKind::Icon, const_cast<ResourceEntry*>(entry));
    if (handle && slot >= 0)
        icons.handles[slot] = handle;
    return handle;
}
