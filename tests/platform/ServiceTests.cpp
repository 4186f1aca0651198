// Device services beside drawing: the OEM information string, resources and threads.
#include "TestDrawing.h"

#include <algorithm>
#include <atomic>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(SystemParameter, ModelStringIsBoundedAndTerminated)
{
    DeviceOptions options = {};
    options.headless = true;
    options.model = "Compaq iPAQ H3800";
    ASSERT_TRUE(OpenDevice(&options));
    WideChar buffer[256];
    for (WideChar& c : buffer)
        c = u'#';
    EXPECT_TRUE(GetSystemParameter(ParameterOemInfo, 100, buffer, 0));
    EXPECT_EQ(std::u16string(buffer), u"Compaq iPAQ H3800");
    EXPECT_TRUE(GetSystemParameter(ParameterOemInfo, 7, buffer, 0));
    EXPECT_EQ(std::u16string(buffer), u"Compaq");
    EXPECT_EQ(buffer[7], u'i');  // untouched past the size
    EXPECT_FALSE(GetSystemParameter(ParameterOemInfo, 0, buffer, 0));
    EXPECT_FALSE(GetSystemParameter(ParameterOemInfo + 1, 100, buffer, 0));
    CloseDevice();
}

// Whatever the program's table holds: every string, bitmap and icon in it loads as it is, and
// identifiers not in it load as nothing.
TEST(Resources, LoadWhatTheTableHolds)
{
    DeviceOptions options = {};
    options.headless = true;
    ASSERT_TRUE(OpenDevice(&options));
    InstanceHandle instance = ProgramInstance();
    for (int i = 0; i < programResourceCount; i++) {
        const ResourceEntry& entry = programResources[i];
        if (entry.kind == ResourceString) {
            WideChar buffer[100];
            int length = LoadStringResource(instance, entry.identifier, buffer, 100);
            EXPECT_EQ(std::u16string(buffer, length), std::u16string(entry.text).substr(0, 99));
            EXPECT_EQ(buffer[length], 0);
            WideChar small[3];
            EXPECT_LE(LoadStringResource(instance, entry.identifier, small, 3), 2);
        } else if (entry.kind == ResourceBitmap) {
            BitmapHandle bitmap = LoadBitmapResource(instance, entry.identifier);
            ASSERT_NE(bitmap, NoHandle) << entry.identifier;
            BitmapDescription description = {};
            ASSERT_NE(GetObjectDescription(bitmap, sizeof description, &description), 0);
            EXPECT_EQ(description.width, entry.width);
            EXPECT_EQ(description.height, entry.height);
            const uint16_t* pixels = static_cast<const uint16_t*>(description.pixels);
            for (int p = 0; p < entry.width * entry.height; p++)
                ASSERT_EQ(pixels[p], entry.pixels[p]) << entry.identifier;
            EXPECT_TRUE(DeleteDrawingObject(bitmap));
        } else if (entry.kind == ResourceIcon) {
            IconHandle icon = LoadIconResource(instance, entry.identifier);
            EXPECT_NE(icon, NoHandle);
            EXPECT_EQ(LoadIconResource(instance, entry.identifier), icon);
        }
    }
    WideChar buffer[10] = {u'#'};
    EXPECT_EQ(LoadStringResource(instance, 0xFFFF, buffer, 10), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(LoadBitmapResource(instance, 0xFFFF), NoHandle);
    EXPECT_EQ(LoadIconResource(instance, 0xFFFF), NoHandle);
    CloseDevice();
}

std::atomic<int> ranWith{0};
std::atomic<int> wakes{0};
std::atomic<int> niceSeen{-100};
std::atomic<bool> release{false};

uint32_t Worker(void* argument)
{
    SetThreadPriorityOf(CurrentThreadPseudoHandle, ThreadPriorityLowest);
    errno = 0;
    niceSeen = getpriority(PRIO_PROCESS, id_t(gettid()));
    ranWith = *static_cast<int*>(argument);
    while (!release)
        std::this_thread::yield();
    return 0;
}

// A started thread runs at once, is counted until it ends (and then wakes the host), and can
// lower its own priority to a positive nice value without touching the thread that started it.
TEST(Threads, StartCountLowerPriority)
{
    const HostOps* real = host;
    HostOps counting = *real;
    counting.wake = [] { wakes++; };
    host = &counting;
    int before = getpriority(PRIO_PROCESS, id_t(gettid()));
    int argument = 42;
    int running = BackgroundThreadsRunning();
    uint32_t identifier = 0;
    ThreadHandle thread = StartThread(nullptr, 0, Worker, &argument, 0, &identifier);
    ASSERT_NE(thread, NoHandle);
    EXPECT_NE(identifier, 0u);
    EXPECT_EQ(BackgroundThreadsRunning(), running + 1);
    while (ranWith == 0)
        std::this_thread::yield();
    EXPECT_EQ(ranWith, 42);
    // Two steps below normal: 10 nice levels above the program's own, 19 at the most.
    EXPECT_EQ(niceSeen, std::min(before + 10, 19));
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(gettid())), before);
    EXPECT_TRUE(CloseThreadHandle(thread));
    EXPECT_FALSE(CloseThreadHandle(thread));
    EXPECT_EQ(wakes, 0);
    release = true;
    while (wakes == 0)
        std::this_thread::yield();
    EXPECT_EQ(BackgroundThreadsRunning(), running);
    host = real;
    EXPECT_FALSE(SetThreadPriorityOf(CurrentThreadPseudoHandle, 9));
    EXPECT_EQ(StartThread(nullptr, 0, nullptr, nullptr, 0, nullptr), NoHandle);
}

}  // namespace
