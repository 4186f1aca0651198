// Picture files that change under the reader: removed, cut short, scrambled, rewritten or
// replaced between two reads of the real decoders (the device's file hook does the fault at a
// chosen read). A load gives a picture or none, never a crash; the decoders are whole again for
// the next file; thumbnails of the other files are made as if nothing happened; and the viewer
// moves on to the next picture.
#include "tests/reliability/TestFaults.h"

#include "app/AppState.h"
#include "browser/FolderScan.h"
#include "imaging/Brightness.h"
#include "imaging/ImageLoad.h"
#include "imaging/JpegPipeline.h"

#include <sys/stat.h>

namespace {

// What a load made: its size and pixels, or nothing.
struct Loaded {
    bool made = false;
    int width = 0;
    int height = 0;
    std::string pixels;
    bool operator==(const Loaded& other) const
    {
        return made == other.made && width == other.width && height == other.height &&
               pixels == other.pixels;
    }
};

Loaded Describe(BitmapHandle bitmap)
{
    Loaded loaded;
    BitmapDescription description = {};
    if (bitmap == NoHandle || GetObjectDescription(bitmap, sizeof description, &description) == 0 ||
        !description.pixels)
        return loaded;
    loaded.made = true;
    loaded.width = description.width;
    loaded.height = description.height < 0 ? -description.height : description.height;
    loaded.pixels.assign(static_cast<const char*>(description.pixels),
                         static_cast<size_t>(description.bytesPerRow) * loaded.height);
    return loaded;
}

// LoadImageFile as the browser (thumbnail) or the viewer (full picture, fit mode 1) calls it.
Loaded Load(const std::u16string& path, bool thumbnail)
{
    BitmapHandle bitmap =
        LoadImageFile(NoHandle, path.c_str(), PurposeOf(thumbnail), FitWholeSteps);
    Loaded loaded = Describe(bitmap);
    if (!thumbnail)
        ForgetPublishedPicture();  // as the viewer does before it deletes its picture
    if (bitmap != NoHandle)
        DeleteDrawingObject(bitmap);
    return loaded;
}

std::u16string Wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::string PictureName(PictureKind kind, int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "p%02d%s", i, ExtensionOf(kind));
    return name;
}

struct PictureFault {
    PictureKind kind;
    FaultKind fault;
};

void PrintTo(const PictureFault& c, std::ostream* out)
{
    *out << NameOf(c.kind) << ", " << NameOf(c.fault);
}

std::vector<PictureFault> AllPictureFaults()
{
    std::vector<PictureFault> all;
    for (PictureKind kind : AllPictureKinds) {
        for (FaultKind fault :
             {FaultKind::Remove, FaultKind::TruncateHalf, FaultKind::TruncateEmpty,
              FaultKind::Scramble, FaultKind::Rewrite, FaultKind::RenameOver})
            all.push_back({kind, fault});
    }
    return all;
}

}  // namespace

class PictureFaultTest : public FaultDeviceTest,
                         public ::testing::WithParamInterface<PictureFault> {};

// At the first read, the second and one past the middle of the file, as a thumbnail and as a
// full picture.
TEST_P(PictureFaultTest, APictureChangedWhileItIsReadGivesAPictureOrNone)
{
    const PictureFault& c = GetParam();
    std::string file = root + "/picture" + ExtensionOf(c.kind);
    std::u16string devicePath = Wide(std::string("\\picture") + ExtensionOf(c.kind));
    ASSERT_TRUE(WritePicture(file, c.kind, 300, 220, Noise));
    const std::string original = ReadWholeFile(file);
    std::string other = root + "/other" + ExtensionOf(c.kind);
    ASSERT_TRUE(WritePicture(other, c.kind, 100, 80, 0x3366CC));
    const std::string replacement = ReadWholeFile(other);
    const int64_t size = static_cast<int64_t>(original.size());

    for (bool thumbnail : {true, false}) {
        const Loaded reference = Load(devicePath, thumbnail);
        ASSERT_TRUE(reference.made);
        const Loaded replaced = Load(Wide(std::string("\\other") + ExtensionOf(c.kind)), thumbnail);
        ASSERT_TRUE(replaced.made);
        for (int64_t moment : {int64_t(0), int64_t(1), size / 2}) {
            SCOPED_TRACE(std::string(thumbnail ? "thumbnail" : "full picture") + ", " +
                         NameOf(c.fault) + " at byte " + std::to_string(moment));
            ASSERT_TRUE(WriteWholeFile(file, original));
            ArmFaults({{file, DeviceFileStep::Read, 0, moment, c.fault, file, replacement}});
            Loaded loaded = Load(devicePath, thumbnail);
            EXPECT_EQ(FaultsDone(), 1) << "the fault did not land while the file was read";
            DisarmFaults();

            if (c.fault == FaultKind::Remove || c.fault == FaultKind::RenameOver) {
                EXPECT_TRUE(loaded == reference);  // an open file reads on unchanged
            } else if (moment == 0 && c.fault == FaultKind::Rewrite) {
                EXPECT_TRUE(loaded == replaced);  // rewritten before its first byte was read
            } else if (moment == 0 && c.fault != FaultKind::TruncateHalf) {
                EXPECT_FALSE(loaded.made);  // nothing of a picture was left to read
            } else if (loaded.made) {
                EXPECT_GT(loaded.width, 0);
                EXPECT_LE(loaded.width, thumbnail ? ThumbBoxSize : 5120);
                EXPECT_GT(loaded.height, 0);
                EXPECT_LE(loaded.height, thumbnail ? ThumbBoxSize : 5120);
            }

            // The decoders come out whole, all they took from the picture memory budget given
            // back: the file put back loads as before.
            EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Thumbnail), 0);
            EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Viewer), 0);
            ASSERT_TRUE(WriteWholeFile(file, original));
            EXPECT_TRUE(Load(devicePath, thumbnail) == reference);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, PictureFaultTest, ::testing::ValuesIn(AllPictureFaults()),
                         [](const ::testing::TestParamInfo<PictureFault>& info) {
                             std::string name = std::string(NameOf(info.param.kind)) + "_";
                             for (const char* c = NameOf(info.param.fault); *c; c++)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// The worker makes the thumbnails of a folder of twelve pictures, three of each kind, while six
// of them are damaged under it. The untouched ones come out exactly as without faults, a file
// removed before it was opened keeps its placeholder, and the next scan makes them all again.
TEST_F(FaultDeviceTest, ThumbnailFaultsKeepTheirPlaceholdersAndSpareTheOthers)
{
    std::string folder = temporary.MakeFolder("root/pics");
    std::vector<std::string> files;
    std::vector<std::string> originals;
    for (int i = 0; i < 12; i++) {
        PictureKind kind = AllPictureKinds[i % 4];
        files.push_back(folder + "/" + PictureName(kind, i));
        ASSERT_TRUE(WritePicture(files.back(), kind, 240, 180,
                                 [i](int x, int y) { return Noise(x + i * 1000, y); }));
        originals.push_back(ReadWholeFile(files.back()));
    }
    auto scan = [&](std::vector<Loaded>* thumbnails) {
        ClearFolderList();
        SetCurrentFolder(u"\\pics");
        ASSERT_TRUE(ScanFolder(appState.currentFolder));
        FinishThumbnails();
        ASSERT_EQ(appState.folderList.entryCount, 13);  // "..", then the pictures by name
        thumbnails->clear();
        for (int i = 1; i < 13; i++) {
            const FolderEntry& entry = appState.folderList.entries[i];
            Loaded loaded = Describe(entry.thumbnail);
            if (loaded.made) {
                EXPECT_EQ(entry.thumbWidth, loaded.width);
                EXPECT_EQ(entry.thumbHeight, loaded.height);
            }
            thumbnails->push_back(loaded);
        }
    };
    std::vector<Loaded> reference;
    scan(&reference);
    for (const Loaded& loaded : reference)
        ASSERT_TRUE(loaded.made);

    std::string other = root + "/other.gif";
    ASSERT_TRUE(WritePicture(other, PictureKind::Gif, 30, 30, 0xFFFFFF));
    auto half = [&](int i) { return static_cast<int64_t>(originals[size_t(i)].size() / 2); };
    ArmFaults({
        {files[1], DeviceFileStep::Read, 0, half(1), FaultKind::TruncateHalf, files[1], ""},
        {files[2], DeviceFileStep::Read, 0, 0, FaultKind::TruncateEmpty, files[2], ""},
        {files[4], DeviceFileStep::Read, 0, half(4), FaultKind::Scramble, files[4], ""},
        {files[5], DeviceFileStep::Read, 0, half(5), FaultKind::Rewrite, files[5],
         ReadWholeFile(other)},
        {files[7], DeviceFileStep::Read, 0, 1, FaultKind::Remove, files[8], ""},  // before 8 opens
        {files[10], DeviceFileStep::Read, 0, half(10), FaultKind::RenameOver, files[10], ""},
    });
    std::vector<Loaded> faulted;
    scan(&faulted);
    EXPECT_EQ(FaultsDone(), 6);
    DisarmFaults();
    for (int i : {0, 3, 6, 7, 9, 11})
        EXPECT_TRUE(faulted[size_t(i)] == reference[size_t(i)]) << "untouched picture " << i;
    EXPECT_FALSE(faulted[2].made);
    EXPECT_FALSE(faulted[8].made);
    EXPECT_TRUE(faulted[10] == reference[10]);  // its open file read on
    for (int i : {1, 4, 5}) {
        if (faulted[size_t(i)].made) {
            EXPECT_LE(faulted[size_t(i)].width, ThumbBoxSize);
            EXPECT_LE(faulted[size_t(i)].height, ThumbBoxSize);
        }
    }

    for (size_t i = 0; i < files.size(); i++)
        ASSERT_TRUE(WriteWholeFile(files[i], originals[i]));
    std::vector<Loaded> again;
    scan(&again);
    for (size_t i = 0; i < again.size(); i++)
        EXPECT_TRUE(again[i] == reference[i]) << "picture " << i << " after the faults";
}

// [SECTION] The real program

constexpr uint32_t Blue = 0x0000FF;
constexpr uint32_t Green = 0x00FF00;

// The viewer opens a large JPEG (too large for a thumbnail, so the viewer's read is its first)
// that is cut short half-way through its decode, then a PNG scrambled as the viewer opens it
// (the worker read it whole before), then a GIF: the program shows the GIF and goes back to
// the browser as always.
TEST_F(FaultDeviceTest, AViewerPictureFaultNeverStopsTheViewer)
{
    std::string big = root + "/a.jpg";
    ASSERT_TRUE(WritePicture(big, PictureKind::Jpeg, 1000, 800, Noise));
    struct stat info = {};
    ASSERT_EQ(stat(big.c_str(), &info), 0);
    ASSERT_GE(info.st_size, 500000) << "the JPEG must be too large for a thumbnail";
    std::string png = root + "/b.png";
    ASSERT_TRUE(WritePicture(png, PictureKind::Png, 240, 320, Blue));
    ASSERT_TRUE(WritePicture(root + "/c.gif", PictureKind::Gif, 240, 320, Green));
    std::string shots = temporary.MakeFolder("shots");

    int exitCode = RunProgramInChild(
        root, settings, shots,
        "idle\n" + TapTile(0) +
            "shot a.png\nkey down\nshot b.png\nkey down\nshot c.png\n"
            "key escape\nidle\nshot back.png\nquit\n",
        [&] {
            ArmFaults(
                {{big, DeviceFileStep::Read, 0, info.st_size / 2, FaultKind::TruncateHalf, big, ""},
                 {png, DeviceFileStep::Read, 1, 0, FaultKind::Scramble, png, ""}});
        });
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(LoadShot(shots + "/a.png").Valid());
    Shot b = LoadShot(shots + "/b.png");
    ASSERT_TRUE(b.Valid());
    EXPECT_FALSE(ColoursNear(b.Pixel(120, 160), Blue)) << "the scrambled PNG was shown whole";
    Shot c = LoadShot(shots + "/c.png");
    ASSERT_TRUE(c.Valid());
    EXPECT_TRUE(ColoursNear(c.Pixel(120, 160), Green));
    Shot back = LoadShot(shots + "/back.png");
    ASSERT_TRUE(back.Valid());
    EXPECT_TRUE(ColoursNear(TileMiddle(back, 1), Blue));  // b's thumbnail, made before its fault
    EXPECT_TRUE(ColoursNear(TileMiddle(back, 2), Green));
}
