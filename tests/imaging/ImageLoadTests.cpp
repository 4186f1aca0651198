// The loading front: which path a name takes, what it records in isJpeg, and the read
// function the platform decoder pulls the file through.
#include "TestSupport.h"

#include "app/AppState.h"
#include "imaging/Brightness.h"
#include "imaging/ImageLoad.h"

#include <filesystem>
#include <fstream>

namespace {

class ImageLoad : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ResetAppState();
        // One 640 x 480 JPEG under many names: the JPEG pipeline fits it to the screen turned
        // (240 x 320) or to a 53 x 40 thumbnail; the platform decoder shows it unturned.
        ASSERT_TRUE(WriteQuadrantJpeg(HostPath("photo.jpg"), 640, 480));
        std::filesystem::create_directory(HostPath("old.jpegs"));
        for (const char* name : {"a.JPG", "b.jpeg", "c.Jpg", "d.jpgx", "e.png", "old.jpegs/f.png"})
            std::filesystem::copy_file(HostPath("photo.jpg"), HostPath(name));
    }
    void TearDown() override
    {
        ForgetPublishedPicture();
        DeviceTest::TearDown();
    }
    // Loads a full picture; its size, or 0 x 0 for none.
    void Load(const std::string& name, bool thumbnail, int* width, int* height)
    {
        BitmapHandle bitmap =
            LoadImageFile(NoHandle, DevicePath(name).c_str(), PurposeOf(thumbnail), FitWholeSteps);
        BitmapView view;
        *width = *height = 0;
        if (bitmap != NoHandle && ViewBitmap(bitmap, &view)) {
            *width = view.width;
            *height = view.height;
        }
        ForgetPublishedPicture();
        if (bitmap != NoHandle)
            DeleteDrawingObject(bitmap);
    }
};

TEST_F(ImageLoad, NamesHoldingDotJpGoToTheJpegPipeline)
{
    struct Case {
        const char* name;
        bool jpegPath;
    };
    const Case cases[] = {
        {"photo.jpg", true}, {"a.JPG", true},  {"b.jpeg", true},          {"d.jpgx", true},
        {"c.Jpg", false},    {"e.png", false}, {"old.jpegs/f.png", true},
    };
    for (const Case& c : cases) {
        appState.isJpeg = !c.jpegPath;
        int width, height;
        Load(c.name, false, &width, &height);
        EXPECT_EQ(appState.isJpeg != 0, c.jpegPath) << c.name;
        if (c.jpegPath) {
            EXPECT_EQ(width, 240) << c.name;
            EXPECT_EQ(height, 320) << c.name;
        } else if (width != 0) {
            // The platform decoder never turns a picture.
            EXPECT_GT(width, height) << c.name;
        }
    }
}

// Thumbnails run on the worker while the viewer shows a picture: they leave isJpeg alone, and
// ask for at most 54 x 54 on either path.
TEST_F(ImageLoad, ThumbnailsNeverWriteIsJpegAndFitTheBox)
{
    for (const char* name : {"photo.jpg", "c.Jpg", "e.png", "missing.png", "missing.jpg"}) {
        for (int sentinel : {0, 1}) {
            appState.isJpeg = sentinel;
            int width, height;
            Load(name, true, &width, &height);
            EXPECT_EQ(appState.isJpeg, sentinel) << name;
            EXPECT_LE(width, 54) << name;
            EXPECT_LE(height, 54) << name;
        }
    }
    int width, height;
    Load("photo.jpg", true, &width, &height);
    EXPECT_EQ(width, 53);
    EXPECT_EQ(height, 40);
}

TEST_F(ImageLoad, MissingFilesGiveNoneAndRecordTheirPath)
{
    int width, height;
    appState.isJpeg = true;
    Load("missing.png", false, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_FALSE(appState.isJpeg);
    Load("missing.jpg", false, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_TRUE(appState.isJpeg);
}

TEST_F(ImageLoad, ReadChunkDeliversTheFileInOrder)
{
    std::string bytes;
    for (int i = 0; i < 1000; i++)
        bytes += char(i * 7);
    std::ofstream(HostPath("data.bin"), std::ios::binary) << bytes;
    FileHandle file = OpenFileOf(DevicePath("data.bin").c_str(), AccessRead, ShareRead, nullptr,
                                 OpenExisting, AttributeNormal, NoHandle);
    ASSERT_NE(file, InvalidHandle);
    std::string read;
    char chunk[300];
    uint32_t got;
    while ((got = ReadChunk(chunk, sizeof chunk, file)) > 0)
        read.append(chunk, got);
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(ReadChunk(chunk, sizeof chunk, file), 0u);
    CloseFileHandle(file);
    EXPECT_EQ(ReadChunk(chunk, sizeof chunk, InvalidHandle), 0u);
    EXPECT_EQ(ReadChunk(chunk, sizeof chunk, UINTPTR_MAX), 0u);
}

}  // namespace
