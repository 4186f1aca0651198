// The budget of work of a decode and the per-thread check of whether it is still wanted.
#include "platform/decode/WorkBudget.h"

#include "platform/Internal.h"
#include "platform/runtime/Utf8.h"

#include <chrono>
#include <csetjmp>
#include <string>

#include <jerror.h>

namespace {

struct WantedCheck {
    DecodeWantedCheck check = nullptr;
    void* context = nullptr;
};
thread_local WantedCheck wanted;

// How often the user-interface thread asks the host whether a close waits: often enough that
// the close is answered at once, seldom enough that the asking costs nothing. The clock itself
// is read once in so many checks.
constexpr auto CloseLookInterval = std::chrono::milliseconds(50);
constexpr uint32_t ChecksBetweenClockReads = 8;
thread_local std::chrono::steady_clock::time_point lastCloseLook;
thread_local uint32_t checksSinceClockRead;

bool CloseWaiting()
{
    if (++checksSinceClockRead < ChecksBetweenClockReads)
        return false;
    checksSinceClockRead = 0;
    if (!OnUserInterfaceThread() || !device.open)
        return false;
    auto now = std::chrono::steady_clock::now();
    if (now - lastCloseLook < CloseLookInterval)
        return false;
    lastCloseLook = now;
    return host->closeWaiting();
}

// The budget's own messages, after the library's: said through the trap as its are.
enum BudgetMessage {
    FirstBudgetMessage = 1000,
    TooManyScans = FirstBudgetMessage,
    TooMuchWork,
    LastBudgetMessage = TooMuchWork,
};
const char* const budgetMessages[] = {
    "refused: more than %d scans",
    "refused: more work than a picture of its size needs (%d scans)",
    nullptr,
};

// Scans and rows: the wanted check is asked once in this many progress calls (a call is a row
// of blocks of a scan, or a row of the output).
constexpr uint32_t ChecksBetweenLooks = 4;

JpegBudget* BudgetOf(j_common_ptr common)
{
    return reinterpret_cast<JpegBudget*>(reinterpret_cast<j_decompress_ptr>(common)->progress);
}

void EndUnwanted(j_common_ptr common, JpegBudget* budget)
{
    budget->unwanted = true;
    longjmp(reinterpret_cast<JpegTrap*>(common->err)->jump, 1);
}

int64_t PictureBlocks(j_decompress_ptr info)
{
    int64_t blocks = 0;
    for (int c = 0; c < info->num_components; c++)
        blocks += int64_t(info->comp_info[c].width_in_blocks) * info->comp_info[c].height_in_blocks;
    return blocks;
}

void WatchProgress(j_common_ptr common)
{
    j_decompress_ptr info = reinterpret_cast<j_decompress_ptr>(common);
    JpegBudget* budget = BudgetOf(common);
    if (++budget->checks >= ChecksBetweenLooks) {
        budget->checks = 0;
        if (!DecodeStillWanted())
            EndUnwanted(common, budget);
    }
    if (info->input_scan_number <= budget->scans || info->comps_in_scan < 1)
        return;
    // A new scan: counted in full before any of its data is decoded.
    budget->scans = info->input_scan_number;
    if (budget->pictureBlocks == 0)
        budget->pictureBlocks = PictureBlocks(info);
    if (budget->scans > MaxJpegScans) {
        budget->refused = true;
        ERREXIT1(info, TooManyScans, MaxJpegScans);
    }
    budget->work += int64_t(info->MCUs_per_row) * info->MCU_rows_in_scan * info->blocks_in_MCU;
    int64_t allowed =
        budget->pictureBlocks * JpegWorkPerPictureBlock + budget->bytesRead(info) * JpegWorkPerByte;
    if (budget->work > allowed) {
        budget->refused = true;
        ERREXIT1(info, TooMuchWork, budget->scans);
    }
}

// The device path for the trace, UTF-8 with control characters shown as '?'.
std::string TracedPath(const WideChar* devicePath)
{
    if (!devicePath)
        return "(a file)";
    std::u16string path(devicePath);
    std::string text;
    for (size_t i = 0; i < path.size(); i++) {
        uint32_t codePoint = SurrogatePairAt(path, i);
        if (codePoint != 0)
            i++;
        else if (path[i] < 0xD800 || path[i] > 0xDFFF)
            codePoint = path[i];
        else
            codePoint = '?';  // half a pair
        AppendUtf8(codePoint < 0x20 || codePoint == 0x7F ? '?' : codePoint, &text);
    }
    return text;
}

}  // namespace

void SetDecodeWantedCheck(DecodeWantedCheck check, void* context)
{
    wanted.check = check;
    wanted.context = context;
}

bool DecodeStillWanted()
{
    if (EndRequested())
        return false;
    if (wanted.check && !wanted.check(wanted.context))
        return false;
    return !CloseWaiting();
}

const char* JpegStageName(JpegStage stage)
{
    switch (stage) {
    case JpegStage::Header:
        return "header";
    case JpegStage::Setup:
        return "setup";
    case JpegStage::Scans:
        return "scans";
    case JpegStage::Rows:
        return "rows";
    case JpegStage::End:
        break;
    }
    return "end";
}

void WatchJpegWork(JpegBudget* budget, j_decompress_ptr info,
                   int64_t (*bytesRead)(j_decompress_ptr info))
{
    *budget = JpegBudget{};
    budget->manager.progress_monitor = WatchProgress;
    budget->bytesRead = bytesRead;
    info->progress = &budget->manager;
    info->err->addon_message_table = budgetMessages;
    info->err->first_addon_message = FirstBudgetMessage;
    info->err->last_addon_message = LastBudgetMessage;
}

void TraceJpegFailure(j_decompress_ptr info, const JpegBudget* budget, const WideChar* devicePath,
                      JpegStage stage, const char* refusal)
{
    char message[JMSG_LENGTH_MAX] = "";
    if (budget && budget->unwanted)
        refusal = "no longer wanted";
    if (!refusal && info->err)
        (*info->err->format_message)(reinterpret_cast<j_common_ptr>(info), message);
    TraceDecodeFailure(devicePath, JpegStageName(stage), refusal ? refusal : message);
}

void TraceDecodeFailure(const WideChar* devicePath, const char* stage, const char* reason)
{
    TraceLine("decode failed %s: %s: %s", TracedPath(devicePath).c_str(), stage, reason);
}
