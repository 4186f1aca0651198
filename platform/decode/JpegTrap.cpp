// The libjpeg error trap: the standard error manager with its exit replaced by a jump back to
// the decode, and its messages made to name the file and to say each warning of a file once.
#include "platform/decode/JpegTrap.h"

#include "platform/Internal.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

// The warnings already said, by file and message code; the oldest are forgotten first.
constexpr size_t RememberedWarnings = 1024;

struct SaidWarning {
    std::u16string devicePath;
    int code;
};

struct WarningRecord {
    std::mutex lock;
    std::vector<SaidWarning> said;
};

WarningRecord warnings;

// True the first time a file gives that warning, and records it.
bool FirstTimeSaid(const WideChar* devicePath, int code)
{
    std::lock_guard<std::mutex> hold(warnings.lock);
    for (const SaidWarning& warning : warnings.said) {
        if (warning.code == code && warning.devicePath == devicePath)
            return false;
    }
    if (warnings.said.size() >= RememberedWarnings)
        warnings.said.erase(warnings.said.begin());
    warnings.said.push_back(SaidWarning{devicePath, code});
    return true;
}

// The device path as messages name it: the host's spelling of each name, quoted.
std::string PathForMessage(const WideChar* devicePath)
{
    return DevicePathForMessage(devicePath);
}

JpegTrap* TrapOf(j_common_ptr info)
{
    return reinterpret_cast<JpegTrap*>(info->err);
}

void OutputMessage(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    const WideChar* devicePath = TrapOf(info)->devicePath;
    if (devicePath)
        fprintf(stderr, "varnok-viewer: %s: %s\n", PathForMessage(devicePath).c_str(), message);
    else
        fprintf(stderr, "%s\n", message);
}

// Warnings (level -1) as the standard manager says them, the first of a decode only, except
// that a named file's warning is said only the first time that file gives it; trace messages
// (level 0 and up) as the standard manager does.
void EmitMessage(j_common_ptr info, int level)
{
    jpeg_error_mgr* manager = info->err;
    if (level >= 0) {
        if (manager->trace_level >= level)
            (*manager->output_message)(info);
        return;
    }
    const WideChar* devicePath = TrapOf(info)->devicePath;
    bool say =
        devicePath ? FirstTimeSaid(devicePath, manager->msg_code) : manager->num_warnings == 0;
    if (say || manager->trace_level >= 3)
        (*manager->output_message)(info);
    manager->num_warnings++;
}

void ExitThroughTrap(j_common_ptr info)
{
    (*info->err->output_message)(info);
    longjmp(TrapOf(info)->jump, 1);
}

// Tables, the entropy decoder's state and the rest of the library's small blocks.
constexpr int64_t LibraryOverheadBytes = int64_t(1) << 20;
// Rows the library keeps of each component, in units of the largest sampling block: the
// context rows of the main buffer, the upsampler's and the colour conversion's.
constexpr int64_t LibraryRowBlocks = 4;

}  // namespace

jpeg_error_mgr* ArmJpegTrap(JpegTrap* trap, const WideChar* devicePath)
{
    jpeg_error_mgr* manager = jpeg_std_error(&trap->manager);
    manager->error_exit = ExitThroughTrap;
    manager->emit_message = EmitMessage;
    manager->output_message = OutputMessage;
    trap->devicePath = devicePath;
    return manager;
}

int64_t JpegLibraryBytes(j_decompress_ptr info)
{
    int64_t bytes = LibraryOverheadBytes;
    if (jpeg_has_multiple_scans(info) || info->buffered_image) {
        for (int c = 0; c < info->num_components; c++) {
            const jpeg_component_info* component = &info->comp_info[c];
            int64_t h = component->h_samp_factor > 0 ? component->h_samp_factor : 1;
            int64_t v = component->v_samp_factor > 0 ? component->v_samp_factor : 1;
            int64_t across = (int64_t(component->width_in_blocks) + h - 1) / h * h;
            int64_t down = (int64_t(component->height_in_blocks) + v - 1) / v * v;
            bytes += across * down * int64_t(sizeof(JBLOCK));
        }
    }
    bytes += int64_t(info->image_width) * info->num_components * info->max_v_samp_factor * DCTSIZE *
             LibraryRowBlocks;
    return bytes;
}

void LimitJpegLibraryMemory(j_decompress_ptr info, int64_t bytes)
{
    info->mem->max_memory_to_use = static_cast<long>(bytes > 1 ? bytes : 1);
}
