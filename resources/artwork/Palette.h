// The colours the artwork shares, so buttons, bars, tiles and icon read as one set.
#pragma once

#include "resources/artwork/Canvas.h"

namespace Palette {
// Ink of glyphs on light faces, and the dark blue of captions and the title text.
inline const Rgba Ink = Hex(0x1E2B45);
inline const Rgba Caption = Hex(0x000080);
inline const Rgba Page = Hex(0xFFFFFF);

// Button faces: light, and the highlighted (pressed or active) blue.
inline const Rgba FaceTop = Hex(0xFCFDFF);
inline const Rgba FaceBottom = Hex(0xD9E1EC);
inline const Rgba FaceBorder = Hex(0x7A89A3);
inline const Rgba AccentTop = Hex(0x5C9CF2);
inline const Rgba AccentBottom = Hex(0x2A63C8);
inline const Rgba AccentBorder = Hex(0x1A438C);

// Title bar: a pale blue that keeps the dark-blue title legible.
inline const Rgba BarTop = Hex(0xF1F6FD);
inline const Rgba BarBottom = Hex(0xC3D5F0);
inline const Rgba BarRule = Hex(0x7D97C6);

// Folders: warm yellow.
inline const Rgba FolderBackTop = Hex(0xF2B93B);
inline const Rgba FolderBackBottom = Hex(0xD9971C);
inline const Rgba FolderFrontTop = Hex(0xFFE07A);
inline const Rgba FolderFrontBottom = Hex(0xF6B93A);
inline const Rgba FolderEdge = Hex(0xA86C0C);

// Picture tiles: neutral greys.
inline const Rgba FrameTop = Hex(0xFFFFFF);
inline const Rgba FrameBottom = Hex(0xE4E8EE);
inline const Rgba FrameBorder = Hex(0x98A2B1);
inline const Rgba FrameInner = Hex(0xBCC4CF);
}  // namespace Palette
