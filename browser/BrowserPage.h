// The browser page: the grid of captioned tiles, title bar and scroll bar.
#pragma once

#include "platform/Platform.h"

void PaintBrowserPage(ContextHandle paintContext);
void BrowserPenDown(int x, int y);
void BrowserPenMove();
void BrowserPenUp(int x, int y);
void BrowserKey(int key);
bool BrowserKeyRepeats(int key);  // a held key's repeat acts again
void ScrollRepeatTick();
void ChaseKnob();
void BrowserThumbnailReady(uint32_t index);
void OpenPicture(int index);
void EnterFolder(int index);
