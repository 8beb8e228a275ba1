// velk's S-record reader over a text in memory: every image up to the end,
// and each image's length must match its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "modules/srecord.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    std::string text((const char *)data, size);
    CharStream stream;
    stream__init(&stream, text.c_str(), nullptr);
    for (int images = 0; images < 1000; images++) {
        std::unique_ptr<Binrec> image = read_s19_image(&stream);
        if (!image)
            break;
        if (image->length < 0 || (size_t)image->length != image->data.size())
            abort();
    }
    stream_finish(&stream);
    return 0;
}
