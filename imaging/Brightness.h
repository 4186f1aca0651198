// Brightness: the 256-entry curve and the recolouring of the JPEG picture on the viewer page.
#pragma once

void ApplyBrightness(int level);

// The bitmap the published pixels belong to is gone (deleted, or its decode failed): from now
// on brightness writes nowhere until the next full-picture JPEG decode publishes again.
void ForgetPublishedPicture();
