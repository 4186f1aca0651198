// The window's icon at every size; see WindowIcon.h.
#include "platform/host/WindowIcon.h"

#include "platform/Platform.h"
#include "platform/host/WideChannel.h"

#include <SDL_syswm.h>
#include <vector>

namespace {

// An RGB565 pixel with its alpha as 0xAARRGGBB.
uint32_t Argb(uint16_t pixel, uint8_t alpha)
{
    // The alpha is widened to 32 bits before the shift: left as a promoted int, 255 << 24 would
    // not fit. A pixel of 0xF800 gives 31 for red and 0 for green and blue.
    return static_cast<uint32_t>(alpha) << 24 | WideChannel(pixel >> 11 & 0x1F, 5) << 16 |
           WideChannel(pixel >> 5 & 0x3F, 6) << 8 | WideChannel(pixel & 0x1F, 5);
}

// The pointers lead into programResources, in table order, and nothing is copied. Entries without
// pixels or with an empty side are left out, so callers index the pixels unchecked.
std::vector<const ResourceEntry*> IconImages(uint32_t identifier)
{
    std::vector<const ResourceEntry*> images;
    for (int i = 0; i < programResourceCount; i++) {
        const ResourceEntry& entry = programResources[i];
        if (entry.kind == ResourceIconImage && entry.identifier == identifier && entry.pixels &&
            entry.width > 0 && entry.height > 0)
            images.push_back(&entry);
    }
    return images;
}

void SetSdlIcon(SDL_Window* window, const ResourceEntry& image)
{
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormat(0, image.width, image.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!icon)
        return;
    for (int y = 0; y < image.height; y++) {
        // The surface's rows are pitch bytes apart, which may exceed width * 4, so the step is
        // taken in bytes; the source's rows are packed.
        uint32_t* row =
            reinterpret_cast<uint32_t*>(static_cast<Uint8*>(icon->pixels) + y * icon->pitch);
        for (int x = 0; x < image.width; x++) {
            int i = y * image.width + x;
            row[x] = Argb(image.pixels[i], image.alpha ? image.alpha[i] : 255);
        }
    }
    SDL_SetWindowIcon(window, icon);
    // SDL keeps its own copy of the picture.
    SDL_FreeSurface(icon);
}

#ifdef VARNOK_X11_ICONS
// _NET_WM_ICON: for each picture its width, its height and its pixels as 0xAARRGGBB, each a
// CARDINAL, which Xlib takes as a long.
void SetX11Icons(SDL_Window* window, const std::vector<const ResourceEntry*>& images)
{
    SDL_SysWMinfo info;
    // SDL reads the version to know the layout of info, and fails the call without it.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    std::vector<unsigned long> data;
    for (const ResourceEntry* image : images) {
        // A 16 x 16 picture adds 2 + 256 = 258 entries.
        data.push_back(static_cast<unsigned long>(image->width));
        data.push_back(static_cast<unsigned long>(image->height));
        for (int i = 0; i < image->width * image->height; i++)
            data.push_back(Argb(image->pixels[i], image->alpha ? image->alpha[i] : 255));
    }
    Display* display = info.info.x11.display;
    Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    // The last argument counts entries, not bytes.
    XChangeProperty(display, info.info.x11.window, icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
    // Xlib queues the request; this sends it now.
    XFlush(display);
}
#endif

}  // namespace

void GiveWindowIcon(SDL_Window* window, uint32_t identifier)
{
    std::vector<const ResourceEntry*> images = IconImages(identifier);
    if (images.empty())
        return;
    const ResourceEntry* largest = images[0];
    // On equal widths the first in the table stays.
    for (const ResourceEntry* image : images)
        if (image->width > largest->width)
            largest = image;
    SetSdlIcon(window, *largest);
#ifdef VARNOK_X11_ICONS
    // After SDL's icon: on X11 SDL writes the same property, and would replace the full list.
    SetX11Icons(window, images);
#endif
}
