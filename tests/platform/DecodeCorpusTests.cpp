// The public test suites of the corpus through the image decompression library, by the
// expected outcomes of the corpus README, which these tests read: every file marked "decodes"
// decodes (to its suite's reference, where the suite has one that shows what a first-frame
// decode must give), every file marked "must be rejected" gives no bitmap, and every file
// marked "may be rejected" gives a bitmap or none, never a crash or a hang. Each file is
// decoded whole (maxWidth x maxHeight at least its size, so nothing is shrunk) and as a
// 54 x 54 thumbnail. Decode times are measured; the slowest file is printed at the end.
#include "TestDecode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

enum class Outcome { Decodes, MustReject, MayReject };

enum class ReferenceKind { None, Json8, Json16, Png, RawRgba, RawRgb, Ppm };

struct CorpusCase {
    std::string file;  // relative to the corpus folder
    Outcome outcome = Outcome::MayReject;
    ReferenceKind referenceKind = ReferenceKind::None;
    std::string reference;       // relative to the corpus folder
    std::string alternative;     // a second acceptable reference of the same kind
    int32_t referenceWidth = 0;  // for raw references
    int32_t referenceHeight = 0;
    int tolerance = 0;  // in 8-bit units
    uint32_t transparentOverride = 0xFFFFFFFFu;
    std::string why;  // what the reference choice rests on
};

std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::vector<std::string> SplitCells(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < line.size(); i++) {
        if (line[i] == '|') {
            cells.push_back(Trim(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

// The text between the n-th pair of backticks, or "".
std::string Backticked(const std::string& text, int n = 0)
{
    size_t at = 0;
    for (int i = 0;; i++) {
        size_t open = text.find('`', at);
        if (open == std::string::npos) {
            return std::string();
        }
        size_t close = text.find('`', open + 1);
        if (close == std::string::npos) {
            return std::string();
        }
        if (i == n) {
            return text.substr(open + 1, close - open - 1);
        }
        at = close + 1;
    }
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// "key = value" lines of an Ancell .conf, by section.
std::map<std::string, std::string> ReadConf(const std::string& path)
{
    std::map<std::string, std::string> values;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) {
        return values;
    }
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::string line;
    std::string section;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (StartsWith(line, "[")) {
            section = line.substr(1, line.size() - 2);
        } else if (line.find('=') != std::string::npos) {
            size_t eq = line.find('=');
            values[section + "." + Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
        }
    }
    return values;
}

struct ReadmeRow {
    std::string folder;
    std::map<std::string, std::string> cells;  // by column heading
    std::string first;                         // the first column, whatever its heading
};

std::vector<ReadmeRow> ReadReadmeTables(const std::string& corpus)
{
    std::vector<ReadmeRow> rows;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(corpus + "/README.md", &bytes)) {
        return rows;
    }
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> text;
    for (std::string line; std::getline(lines, line);) {
        text.push_back(line);
    }
    std::string folder;
    std::vector<std::string> headings;
    for (size_t i = 0; i < text.size(); i++) {
        const std::string& line = text[i];
        if (StartsWith(line, "## ") || StartsWith(line, "### ")) {
            // "## pngsuite/ - ..." or "### imagetestsuite/png/ (254 files)"
            std::string title = line.substr(line.find(' ') + 1);
            std::string word = title.substr(0, title.find(' '));
            folder = EndsWith(word, "/") ? word : std::string();
            headings.clear();
        } else if (StartsWith(line, "| ") && i + 1 < text.size() &&
                   StartsWith(text[i + 1], "|---")) {
            headings = SplitCells(line);
            i++;
        } else if (StartsWith(line, "| ") && !headings.empty() && !folder.empty()) {
            std::vector<std::string> cells = SplitCells(line);
            ReadmeRow row;
            row.folder = folder;
            row.first = cells.empty() ? std::string() : cells[0];
            for (size_t c = 0; c < headings.size() && c < cells.size(); c++) {
                row.cells[headings[c]] = cells[c];
            }
            rows.push_back(row);
        } else if (!StartsWith(line, "|")) {
            headings.clear();
        }
    }
    return rows;
}

// jpeg-decoder's "How close" table: the largest difference libjpeg's fast IDCT shows against
// each reference.
std::map<std::string, int> FastIdctDifferences(const std::string& corpus)
{
    std::map<std::string, int> differences;
    std::vector<uint8_t> bytes;
    ReadWholeFile(corpus + "/README.md", &bytes);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells = SplitCells(line);
        if (cells.size() >= 3 && StartsWith(cells[0], "jpeg-decoder/") && !cells[1].empty() &&
            isdigit(static_cast<unsigned char>(cells[1][0]))) {
            differences[cells[0]] = atoi(cells[1].c_str());
        }
    }
    return differences;
}

// Files a correct decoder shows but the libraries we build on refuse.
struct LibraryLimit {
    const char* file;
    const char* reason;
};
const LibraryLimit libraryLimits[] = {
    {"gif-ancell/max-codes.gif",
     "giflib 5.2.1 refuses LZW minimum code sizes above 8 (this file's is 11)"},
};

Outcome OutcomeOf(const std::string& expected)
{
    if (StartsWith(expected, "decodes")) {
        return Outcome::Decodes;
    }
    // "must be rejected or shown partially" leaves the choice to the decoder.
    if (StartsWith(expected, "must be rejected") &&
        expected.find("or shown partially") == std::string::npos) {
        return Outcome::MustReject;
    }
    return Outcome::MayReject;
}

// The reference, where the suite gives one that shows a first-frame decode. Sets `why` when a
// reference exists but is not used.
void ChooseReference(const std::string& corpus, const ReadmeRow& row,
                     const std::map<std::string, int>& fastIdct, CorpusCase* c)
{
    const std::string& folder = row.folder;
    std::string expected = row.cells.count("expected") ? row.cells.at("expected") : "";
    std::string referenceCell = row.cells.count("reference") ? row.cells.at("reference") : "";
    int32_t declaredWidth = 0;
    int32_t declaredHeight = 0;
    std::vector<uint8_t> bytes;
    if (ReadWholeFile(corpus + "/" + c->file, &bytes)) {
        DeclaredSize(bytes, &declaredWidth, &declaredHeight);
    }

    if (folder == "pngsuite/") {
        bool sixteen = EndsWith(row.first, "16");
        c->referenceKind = sixteen ? ReferenceKind::Json16 : ReferenceKind::Json8;
        c->reference = folder + "json/" + row.first + ".json";
        c->referenceWidth = declaredWidth;
        c->referenceHeight = declaredHeight;
        c->why = sixteen ? "16-bit JSON cut to its top 8 bits, as the decoder cuts samples" : "";
    } else if (folder == "bmpsuite/" && StartsWith(row.first, "g/")) {
        // The first reference of the file's own shape ("see note": the cropped references).
        std::string name = row.first.substr(2, row.first.size() - 6);
        std::vector<std::string> candidates;
        for (int i = 0; !Backticked(referenceCell, i).empty(); i++) {
            candidates.push_back(Backticked(referenceCell, i));
        }
        if (candidates.empty()) {
            candidates.push_back("html/" + name + ".png");
        }
        for (const std::string& candidate : candidates) {
            Reference reference;
            if (LoadPngReference(corpus + "/" + folder + candidate, &reference) &&
                reference.width == declaredWidth && reference.height == declaredHeight) {
                c->referenceKind = ReferenceKind::Png;
                c->reference = folder + candidate;
                break;
            }
        }
        // The suite's 16-bit references expand 5-bit fields by a rounding of their own.
        c->tolerance = StartsWith(name, "rgb16") ? 1 : 0;
    } else if (folder == "gif-ancell/") {
        std::string test = row.first;
        std::map<std::string, std::string> conf = ReadConf(corpus + "/" + folder + test + ".conf");
        std::string frames = conf["config.frames"];
        std::string frame = frames.substr(0, frames.find(','));
        std::string last = frames.substr(frames.rfind(',') + 1);
        if (!frame.empty() && !conf[frame + ".pixels"].empty()) {
            c->referenceKind = ReferenceKind::RawRgba;
            c->reference = folder + conf[frame + ".pixels"];
            c->referenceWidth = atoi(conf["config.width"].c_str());
            c->referenceHeight = atoi(conf["config.height"].c_str());
        } else if (!frame.empty() && !conf[frame + ".image"].empty()) {
            c->referenceKind = ReferenceKind::Png;
            c->reference = folder + conf[frame + ".image"];
        }
        if (conf["config.force-animation"] == "yes" && !conf[last + ".pixels"].empty()) {
            // "Wrongly encoded": images that no control block divides into frames. Readers
            // that take each image as a frame show the first; readers that lay them all on
            // one frame (the suite's own runner) show the last. Either is a first frame.
            c->alternative = folder + conf[last + ".pixels"];
        }
    } else if (folder == "gif-peterdn/") {
        std::string frame = Backticked(expected);
        size_t range = frame.find("-0..");
        if (range != std::string::npos) {
            frame = frame.substr(0, range) + "-0.png";
        }
        c->referenceKind = ReferenceKind::Png;
        c->reference = folder + "gifs/" + frame;
    } else if (folder == "giflib/") {
        // gif2rgb paints every image and no transparency: a first frame only when there is one
        // image, and compared with transparency turned off (an index no pixel can have).
        auto features = row.cells.find("features");
        if (features != row.cells.end() &&
            features->second.find(", 1 image") != std::string::npos) {
            c->referenceKind = ReferenceKind::RawRgb;
            c->reference = folder + Backticked(expected);
            c->referenceWidth = declaredWidth;
            c->referenceHeight = declaredHeight;
            c->transparentOverride = 256;
        } else {
            c->why = "reference paints all images, not the first frame: size only";
        }
    } else if (folder == "libjpeg-turbo/") {
        // Only the reference made with our settings (fast IDCT, fancy upsampling) is exact.
        std::string first = Backticked(referenceCell);
        if (!first.empty() && referenceCell.find(first + "` (fast IDCT)") != std::string::npos) {
            c->referenceKind = ReferenceKind::Ppm;
            c->reference = folder + first;
        } else if (!first.empty()) {
            c->why = "reference made with other IDCT settings: size only";
        }
    } else if (folder == "jpeg-decoder/") {
        std::string first = Backticked(referenceCell);
        auto difference = fastIdct.find(folder + row.first);
        if (!first.empty() && difference != fastIdct.end() && difference->second < 255) {
            c->referenceKind = ReferenceKind::Png;
            c->reference = folder + first;
            c->tolerance = difference->second;
        } else if (!first.empty()) {
            c->why = "reference does not show libjpeg's decode: size only";
        }
    }
}

std::vector<CorpusCase> CorpusCases()
{
    std::vector<CorpusCase> cases;
    std::string corpus = CorpusDir();
    if (corpus.empty()) {
        CorpusCase missing;
        missing.file = "missing";
        cases.push_back(missing);
        return cases;
    }
    std::map<std::string, int> fastIdct = FastIdctDifferences(corpus);
    for (const ReadmeRow& row : ReadReadmeTables(corpus)) {
        auto expected = row.cells.find("expected");
        if (expected == row.cells.end() || row.first.empty()) {
            continue;
        }
        CorpusCase c;
        if (row.folder == "pngsuite/") {
            c.file = row.folder + "png/" + row.first + ".png";
        } else if (row.folder == "gif-ancell/") {
            c.file = row.folder +
                     ReadConf(corpus + "/" + row.folder + row.first + ".conf")["config.input"];
        } else {
            c.file = row.folder + row.first;
        }
        c.outcome = OutcomeOf(expected->second);
        if (expected->second.find("it is a PNG file named .jpg") != std::string::npos) {
            // The library tells formats by their bytes: to it this is the PNG it holds.
            c.outcome = Outcome::Decodes;
            c.referenceKind = ReferenceKind::Png;
            c.reference = row.folder + Backticked(row.cells.at("reference"));
        } else if (c.outcome == Outcome::Decodes) {
            ChooseReference(corpus, row, fastIdct, &c);
        }
        for (const LibraryLimit& limit : libraryLimits) {
            if (c.file == limit.file) {
                c.outcome = Outcome::MayReject;
                c.why = limit.reason;
            }
        }
        cases.push_back(c);
    }
    return cases;
}

void PrintTo(const CorpusCase& c, std::ostream* out)
{
    *out << c.file;
}

std::string CaseName(const ::testing::TestParamInfo<CorpusCase>& info)
{
    std::string name;
    for (char ch : info.param.file) {
        name += isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

struct Timing {
    std::string file;
    double seconds = 0;
};
Timing slowest;

Decoded TimedDecode(const std::string& file, const std::vector<uint8_t>& bytes,
                    const DecodeCall& call)
{
    auto start = std::chrono::steady_clock::now();
    Decoded decoded = DecodeBytes(bytes, call);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > slowest.seconds) {
        slowest = {file + " (" + std::to_string(call.maxWidth) + "x" +
                       std::to_string(call.maxHeight) + ")",
                   seconds};
    }
    return decoded;
}

bool LoadReference(const std::string& corpus, const CorpusCase& c, const std::string& file,
                   Reference* reference)
{
    std::string path = corpus + "/" + file;
    switch (c.referenceKind) {
    case ReferenceKind::Json8:
    case ReferenceKind::Json16:
        return LoadJsonReference(path, c.referenceWidth, c.referenceHeight,
                                 c.referenceKind == ReferenceKind::Json16, reference);
    case ReferenceKind::Png:
        return LoadPngReference(path, reference);
    case ReferenceKind::RawRgba:
        return LoadRawReference(path, c.referenceWidth, c.referenceHeight, 4, reference);
    case ReferenceKind::RawRgb:
        return LoadRawReference(path, c.referenceWidth, c.referenceHeight, 3, reference);
    case ReferenceKind::Ppm:
        return LoadPpmReference(path, reference);
    case ReferenceKind::None:
        break;
    }
    return false;
}

class CorpusFile : public ::testing::TestWithParam<CorpusCase> {
protected:
    static void SetUpTestSuite() { OpenTestDevice(); }
    static void TearDownTestSuite()
    {
        if (!slowest.file.empty()) {
            printf("[ slowest  ] %s: %.3f s\n", slowest.file.c_str(), slowest.seconds);
        }
        CloseTestDevice();
    }
};

TEST_P(CorpusFile, MeetsItsExpectedOutcome)
{
    const CorpusCase& c = GetParam();
    std::string corpus = CorpusDir();
    if (corpus.empty()) {
        GTEST_SKIP() << "corpus folder " << VARNOK_CORPUS_DIR
                     << " is absent: the public suites are not checked";
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(corpus + "/" + c.file, &bytes)) << c.file;
    int32_t declaredWidth = 0;
    int32_t declaredHeight = 0;
    bool declared = DeclaredSize(bytes, &declaredWidth, &declaredHeight);

    DecodeCall whole;
    whole.maxWidth = std::max(5120, declaredWidth);
    whole.maxHeight = std::max(5120, declaredHeight);
    whole.transparentOverride = c.transparentOverride;
    Decoded decoded = TimedDecode(c.file, bytes, whole);
    EXPECT_EQ(decoded.readsAfterEnd, 0) << "the read function was called again after its end";
    EXPECT_TRUE(decoded.layoutOk);

    DecodeCall thumbnail;
    thumbnail.maxWidth = 54;
    thumbnail.maxHeight = 54;
    thumbnail.transparentOverride = c.transparentOverride;
    Decoded small = TimedDecode(c.file, bytes, thumbnail);
    EXPECT_TRUE(small.layoutOk);
    if (small.made) {
        EXPECT_LE(small.width, 54);
        EXPECT_LE(small.height, 54);
    }

    switch (c.outcome) {
    case Outcome::MustReject:
        EXPECT_FALSE(decoded.made) << c.file << " must be rejected";
        EXPECT_FALSE(small.made) << c.file << " must be rejected";
        break;
    case Outcome::MayReject:
        if (!c.why.empty()) {
            RecordProperty("limit", c.why);
        }
        break;  // either answer will do; getting here without a crash is the test
    case Outcome::Decodes: {
        ASSERT_TRUE(decoded.made) << c.file << " must decode";
        EXPECT_TRUE(small.made) << c.file << " must decode as a thumbnail";
        if (declared) {
            EXPECT_EQ(decoded.width, declaredWidth);
            EXPECT_EQ(decoded.height, declaredHeight);
            // The thumbnail keeps the shape: the longer side 54, the other rounded down.
            int32_t longer = std::max(declaredWidth, declaredHeight);
            int32_t shorter = std::min(declaredWidth, declaredHeight);
            int32_t thumbShorter = longer <= 54 ? shorter : std::max(1, shorter * 54 / longer);
            int32_t thumbLonger = std::min(longer, 54);
            bool wide = declaredWidth >= declaredHeight;
            EXPECT_EQ(small.width, wide ? thumbLonger : thumbShorter);
            EXPECT_EQ(small.height, wide ? thumbShorter : thumbLonger);
        }
        if (c.referenceKind == ReferenceKind::None) {
            if (!c.why.empty()) {
                RecordProperty("reference", c.why);
            }
            break;
        }
        Reference reference;
        ASSERT_TRUE(LoadReference(corpus, c, c.reference, &reference)) << c.reference;
        std::string difference = CompareWithReference(decoded, reference, c.tolerance);
        if (!difference.empty() && !c.alternative.empty()) {
            Reference alternative;
            ASSERT_TRUE(LoadReference(corpus, c, c.alternative, &alternative)) << c.alternative;
            if (CompareWithReference(decoded, alternative, c.tolerance).empty()) {
                difference.clear();
            }
        }
        EXPECT_TRUE(difference.empty()) << c.file << " against " << c.reference << " (tolerance "
                                        << c.tolerance << "): " << difference;
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Suites, CorpusFile, ::testing::ValuesIn(CorpusCases()), CaseName);

}  // namespace
