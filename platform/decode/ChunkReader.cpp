// The decoders' reader: pulls the file through the caller's read function into the work
// buffer. A read function that returns 0 has reached the end of the file and is not asked
// again, so no loop over a truncated file can spin.
#include "platform/decode/Decode.h"

#include <cstring>

void StartReader(ChunkReader* reader, ReadCallback read, uintptr_t userValue, uint8_t* buffer,
                 uint32_t capacity, uint32_t filled)
{
    reader->read = read;
    reader->userValue = userValue;
    reader->buffer = buffer;
    reader->capacity = capacity;
    reader->start = 0;
    reader->end = filled < capacity ? filled : capacity;
    reader->ended = false;
}

namespace {

// One call of the read function into `destination`; 0 marks the end for good.
uint32_t PullFromFile(ChunkReader* reader, uint8_t* destination, uint32_t size)
{
    if (reader->ended || size == 0)
        return 0;
    uint32_t got = reader->read(destination, size, reader->userValue);
    if (got == 0)
        reader->ended = true;
    return got < size ? got : size;  // a function claiming more than asked is not believed
}

}  // namespace

bool RefillReader(ChunkReader* reader)
{
    if (reader->start < reader->end)
        return true;
    reader->start = 0;
    reader->end = PullFromFile(reader, reader->buffer, reader->capacity);
    return reader->end > 0;
}

uint32_t ReadBytes(ChunkReader* reader, void* destination, uint32_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    while (done < count) {
        uint32_t buffered = reader->end - reader->start;
        if (buffered == 0) {
            // Large reads go straight to the destination rather than through the buffer.
            if (count - done >= reader->capacity) {
                uint32_t got = PullFromFile(reader, out + done, count - done);
                if (got == 0)
                    break;
                done += got;
                continue;
            }
            if (!RefillReader(reader))
                break;
            buffered = reader->end - reader->start;
        }
        uint32_t take = count - done < buffered ? count - done : buffered;
        memcpy(out + done, reader->buffer + reader->start, take);
        reader->start += take;
        done += take;
    }
    return done;
}

bool ReadExactly(ChunkReader* reader, void* destination, uint32_t count)
{
    return ReadBytes(reader, destination, count) == count;
}

bool SkipBytes(ChunkReader* reader, uint64_t count)
{
    while (count > 0) {
        if (!RefillReader(reader))
            return false;
        uint32_t buffered = reader->end - reader->start;
        uint32_t take = count < buffered ? static_cast<uint32_t>(count) : buffered;
        reader->start += take;
        count -= take;
    }
    return true;
}

uint32_t PeekBytes(ChunkReader* reader, const uint8_t** bytes, uint32_t count)
{
    if (count > reader->capacity)
        count = reader->capacity;
    if (reader->end - reader->start < count && reader->start > 0) {
        memmove(reader->buffer, reader->buffer + reader->start, reader->end - reader->start);
        reader->end -= reader->start;
        reader->start = 0;
    }
    while (reader->end - reader->start < count) {
        uint32_t got =
            PullFromFile(reader, reader->buffer + reader->end, reader->capacity - reader->end);
        if (got == 0)
            break;
        reader->end += got;
    }
    *bytes = reader->buffer + reader->start;
    uint32_t buffered = reader->end - reader->start;
    return buffered < count ? buffered : count;
}
