/*
 * Builds OpenEXR files as byte vectors, so that tests need no files on disk. write_exr makes one
 * scan-line part of float channels per ExrLayer and sends it through MemoryOutput, whose bytes it
 * returns.
 */
#pragma once
// Small OpenEXR files written in memory for the decoder's tests.

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace velor_image_test {

class MemoryOutput final : public Imf::OStream {
public:
    MemoryOutput() : Imf::OStream("<memory>") {}
    void write(const char c[], int n) override {
        // The buffer grows only when a write passes its end, since the library seeks back to fill
        // in offsets. With 100 bytes held, seeking to 20 and writing 8 replaces bytes 20 to 27 and
        // leaves the size at 100.
        if (position_ + static_cast<size_t>(n) > bytes.size()) bytes.resize(position_ + static_cast<size_t>(n));
        std::memcpy(bytes.data() + position_, c, static_cast<size_t>(n));
        position_ += static_cast<size_t>(n);
    }
    uint64_t tellp() override { return position_; }
    void seekp(uint64_t position) override { position_ = position; }
    std::vector<uint8_t> bytes;

private:
    size_t position_ = 0;
};

// One layer: channel name -> its width x height values.
struct ExrLayer {
    std::map<std::string, std::vector<float>> channels;
};

inline std::vector<uint8_t> write_exr(int width, int height, const std::vector<ExrLayer>& layers) {
    std::vector<Imf::Header> headers;
    for (size_t i = 0; i < layers.size(); ++i) {
        Imf::Header header(width, height);
        for (const auto& [name, values] : layers[i].channels) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        // The parts of one file need distinct names.
        header.setName("layer" + std::to_string(i));
        header.setType(Imf::SCANLINEIMAGE);
        headers.push_back(header);
    }
    MemoryOutput out;
    {
        // The inner scope destroys the file before out.bytes is read, because the library
        // completes its offset tables in the destructor.
        Imf::MultiPartOutputFile file(out, headers.data(), static_cast<int>(headers.size()));
        for (size_t i = 0; i < layers.size(); ++i) {
            Imf::OutputPart part(file, static_cast<int>(i));
            Imf::FrameBuffer frame;
            for (const auto& [name, values] : layers[i].channels) {
                // The slice points into the layer's own vector, which must hold width * height
                // floats. At width 2, pixel (1, 0) is at byte 4 and the next row at byte 8.
                frame.insert(name, Imf::Slice(Imf::FLOAT, const_cast<char*>(reinterpret_cast<const char*>(values.data())),
                                              sizeof(float), sizeof(float) * static_cast<size_t>(width)));
            }
            part.setFrameBuffer(frame);
            part.writePixels(height);
        }
    }
    return out.bytes;
}

}  // namespace velor_image_test
