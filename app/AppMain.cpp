// The entry function: the splash picture, the main window and the message loop.
#include "app/AppState.h"
#include "app/Shell.h"
#include "app/StartPicture.h"

int AppMain(InstanceHandle instance, int showCommand)
{
    SleepFor(50);

    ContextHandle screen = GetDrawingContext(NoHandle);
    ContextHandle memory = CreateMemoryContext(screen);
    BitmapHandle splash = LoadBitmapResource(instance, SplashPictureId);
    SelectIntoContext(memory, splash);
    // The splash is always 240 x 320 at (0, 0), whatever the screen size.
    BlockTransfer(screen, 0, 0, 240, 320, memory, 0, 0, SourceCopy);
    SleepFor(1000);
    ReleaseDrawingContext(NoHandle, screen);
    DeleteMemoryContext(memory);
    DeleteDrawingObject(splash);
    ReadStartPicture();

    if (!CreateMainWindow(instance, showCommand))
        return 0;

    Message message = {};
    while (GetNextMessage(&message, NoHandle, 0, 0)) {
        TranslateKeyMessage(&message);
        DispatchToWindow(&message);
    }
    return static_cast<int>(message.firstArgument);
}
