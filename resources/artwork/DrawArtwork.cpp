// drawArtwork: draws the program's pictures and icon from code and writes them out.
//
//   drawArtwork --cpp FILE     C++ source of the resource table (RGB565 pixels, icon alpha,
//                              strings); the build compiles it into the `resources` library
//   drawArtwork --icons DIR    the icon at the desktop sizes, DIR/hicolor/NxN/apps/varnok-viewer.png,
//                              and scalable, DIR/hicolor/scalable/apps/varnok-viewer.svg
//   drawArtwork --png DIR      every picture as the device shows it, the icon sizes and two page
//                              mock-ups, for looking at; --zoom N enlarges them N times
#include "resources/ResourceNumbers.h"
#include "resources/artwork/Output.h"
#include "resources/artwork/Pictures.h"
#include "resources/artwork/Preview.h"
#include "resources/artwork/Text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The pictures of the program, by resource number.
struct PictureEntry {
    unsigned number;
    const char* name;
    int width, height;
    Canvas (*draw)();
    bool dither;  // large gradients: ordered dithering instead of bands
};

const PictureEntry pictures[] = {
    {FolderPictureId, "FolderPicture", 64, 64, DrawFolderPicture, false},
    {ImagePictureId, "ImagePicture", 64, 64, DrawImagePicture, false},
    {ButtonStripId, "ButtonStrip", 20, 200, DrawButtonStrip, false},
    {TitleBarPictureId, "TitleBarPicture", 20, 20, DrawTitleBarPicture, false},
    {ParentFolderPictureId, "ParentFolderPicture", 64, 64, DrawParentFolderPicture, false},
    {ScrollKnobPictureId, "ScrollKnobPicture", 20, 20, DrawScrollKnobPicture, false},
    {TileFramePictureId, "TileFramePicture", 64, 64, DrawTileFramePicture, false},
    {SplashPictureId, "SplashPicture", 240, 320, DrawSplashPicture, true},
};

const unsigned IconNumber = IconProgram;
const int IconSize = 32;
const int DesktopIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

struct StringEntry {
    unsigned number;
    const char* text;  // ASCII
};
const StringEntry strings[] = {{StringWindowTitle, "Viewer"}, {StringClassName, "VIEWER"}};

bool DrawChecked(const PictureEntry& entry, Canvas* canvas)
{
    *canvas = entry.draw();
    if (canvas->width != entry.width || canvas->height != entry.height) {
        std::fprintf(stderr, "drawArtwork: %s came out %dx%d, not %dx%d\n", entry.name,
                     canvas->width, canvas->height, entry.width, entry.height);
        return false;
    }
    return true;
}

void WriteArray(FILE* out, const char* type, const std::string& name, const void* data,
                size_t count, bool wide)
{
    std::fprintf(out, "const %s %s[%zu] = {", type, name.c_str(), count);
    for (size_t i = 0; i < count; ++i) {
        if (i % 12 == 0)
            std::fprintf(out, "\n   ");
        if (wide)
            std::fprintf(out, " 0x%04X,", unsigned(static_cast<const uint16_t*>(data)[i]));
        else
            std::fprintf(out, " %3u,", unsigned(static_cast<const uint8_t*>(data)[i]));
    }
    std::fprintf(out, "\n};\n\n");
}

// Writes beside `path` and renames at the end, so a failed run leaves no half-written source.
bool WriteSource(const char* path)
{
    std::string partial = std::string(path) + ".partial";
    FILE* out = std::fopen(partial.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "drawArtwork: cannot write %s\n", path);
        return false;
    }
    std::fprintf(out,
                 "// Made by drawArtwork from the drawings in resources/artwork. Do not edit.\n"
                 "#include \"platform/Platform.h\"\n\nnamespace {\n\n");
    for (const PictureEntry& entry : pictures) {
        Canvas canvas;
        if (!DrawChecked(entry, &canvas)) {
            std::fclose(out);
            std::remove(partial.c_str());
            return false;
        }
        std::vector<uint16_t> pixels = ToRgb565(canvas, entry.dither);
        WriteArray(out, "uint16_t", std::string(entry.name) + "Pixels", pixels.data(),
                   pixels.size(), true);
    }
    Canvas icon = DrawIcon(IconSize);
    std::vector<uint16_t> iconPixels = ToRgb565(icon, false);
    std::vector<uint8_t> iconAlpha = AlphaOf(icon);
    WriteArray(out, "uint16_t", "ApplicationIconPixels", iconPixels.data(), iconPixels.size(),
               true);
    WriteArray(out, "uint8_t", "ApplicationIconAlpha", iconAlpha.data(), iconAlpha.size(), false);
    for (int size : DesktopIconSizes) {
        Canvas image = DrawIcon(size);
        std::vector<uint16_t> pixels = ToRgb565(image, false);
        std::vector<uint8_t> alpha = AlphaOf(image);
        std::string name = "IconImage" + std::to_string(size);
        WriteArray(out, "uint16_t", name + "Pixels", pixels.data(), pixels.size(), true);
        WriteArray(out, "uint8_t", name + "Alpha", alpha.data(), alpha.size(), false);
    }
    std::fprintf(out, "}  // namespace\n\nconst ResourceEntry programResources[] = {\n");
    std::fprintf(
        out,
        "    {ResourceIcon, %u, %d, %d, ApplicationIconPixels, ApplicationIconAlpha, nullptr},\n",
        IconNumber, IconSize, IconSize);
    for (int size : DesktopIconSizes)
        std::fprintf(out,
                     "    {ResourceIconImage, %u, %d, %d, IconImage%dPixels, IconImage%dAlpha, "
                     "nullptr},\n",
                     IconNumber, size, size, size, size);
    for (const PictureEntry& entry : pictures)
        std::fprintf(out, "    {ResourceBitmap, %u, %d, %d, %sPixels, nullptr, nullptr},\n",
                     entry.number, entry.width, entry.height, entry.name);
    for (const StringEntry& entry : strings)
        std::fprintf(out, "    {ResourceString, %u, 0, 0, nullptr, nullptr, u\"%s\"},\n",
                     entry.number, entry.text);
    size_t count = 1 + sizeof DesktopIconSizes / sizeof DesktopIconSizes[0] +
                   sizeof pictures / sizeof pictures[0] + sizeof strings / sizeof strings[0];
    std::fprintf(out, "};\n\nconst int programResourceCount = %zu;\n", count);
    if (std::fclose(out) != 0 || std::rename(partial.c_str(), path) != 0) {
        std::fprintf(stderr, "drawArtwork: cannot write %s\n", path);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

bool WriteDesktopIcons(const std::string& folder)
{
    for (int size : DesktopIconSizes) {
        std::string dir =
            folder + "/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        if (!MakeFolders(dir) || !WritePng(dir + "/varnok-viewer.png", DrawIcon(size), true)) {
            std::fprintf(stderr, "drawArtwork: cannot write the icons into %s\n", dir.c_str());
            return false;
        }
    }
    std::string dir = folder + "/hicolor/scalable/apps";
    std::string path = dir + "/varnok-viewer.svg";
    std::string svg = IconSvg();
    FILE* file = MakeFolders(dir) ? std::fopen(path.c_str(), "wb") : nullptr;
    bool written = file && std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    if (file && std::fclose(file) != 0)
        written = false;
    if (!written)
        std::fprintf(stderr, "drawArtwork: cannot write %s\n", path.c_str());
    return written;
}

bool WriteInspectionPngs(const std::string& folder, int zoom)
{
    if (!MakeFolders(folder))
        return false;
    DevicePictures device;
    Canvas* slots[] = {&device.folder,       &device.image, &device.buttons,   &device.titleBar,
                       &device.parentFolder, &device.knob,  &device.tileFrame, nullptr};
    int slot = 0;
    for (const PictureEntry& entry : pictures) {
        Canvas canvas;
        if (!DrawChecked(entry, &canvas))
            return false;
        Canvas shown = FromRgb565(ToRgb565(canvas, entry.dither), entry.width, entry.height);
        if (slots[slot])
            *slots[slot++] = shown;
        std::string name = folder + "/" + std::to_string(entry.number) + "-" + entry.name + ".png";
        if (!WritePng(name, shown, false, zoom))
            return false;
    }
    for (int size : DesktopIconSizes)
        if (!WritePng(folder + "/" + std::to_string(IconNumber) + "-Icon-" + std::to_string(size) +
                          ".png",
                      DrawIcon(size), true, zoom))
            return false;
    return WritePng(folder + "/preview-browser.png", PreviewBrowserPage(device), false, zoom) &&
           WritePng(folder + "/preview-viewer.png", PreviewViewerPage(device), false, zoom) &&
           WritePng(folder + "/preview-buttons.png", PreviewButtonFaces(device), false, zoom) &&
           WritePng(folder + "/preview-icons.png", PreviewIcons(), false, zoom);
}

int Usage()
{
    std::fprintf(stderr, "usage: drawArtwork [--cpp FILE] [--icons DIR] [--png DIR [--zoom N]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* source = nullptr;
    const char* icons = nullptr;
    const char* png = nullptr;
    int zoom = 1;
    for (int i = 1; i < argc; ++i) {
        bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--cpp") == 0 && hasValue)
            source = argv[++i];
        else if (std::strcmp(argv[i], "--icons") == 0 && hasValue)
            icons = argv[++i];
        else if (std::strcmp(argv[i], "--png") == 0 && hasValue)
            png = argv[++i];
        else if (std::strcmp(argv[i], "--zoom") == 0 && hasValue)
            zoom = std::atoi(argv[++i]);
        else
            return Usage();
    }
    if ((!source && !icons && !png) || zoom < 1 || zoom > 16)
        return Usage();
    bool ok = (!source || WriteSource(source)) && (!icons || WriteDesktopIcons(icons));
    if (ok && png && !WriteInspectionPngs(png, zoom)) {
        std::fprintf(stderr, "drawArtwork: cannot write the pictures into %s\n", png);
        ok = false;
    }
    CloseTextLibrary();
    return ok ? 0 : 1;
}
