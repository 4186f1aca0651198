// The viewer's commands: keys, pen panning, tool buttons and the slideshow step.
#pragma once

void LoadViewerPicture(int index);
void ViewerKey(int key);
bool ViewerKeyRepeats(int key);  // a held key's repeat acts again
void ViewerPenDown(int x, int y);
void ViewerPenMove(int x, int y);
void ViewerPenUp(int x, int y);
void SlideshowTick();
