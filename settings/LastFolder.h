// The last folder shown, kept in the settings store across runs.
#pragma once

void LoadLastFolder();  // currentFolder <- the stored folder, or the root
void SaveLastFolder();  // stores currentFolder
