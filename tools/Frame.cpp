/*
 * Encodes a frame as a PNG held in memory, then writes it to disk in one go. Pixels become raw
 * scanlines, zlib compresses them, and each chunk is framed with its length and checksum before
 * the signature and chunks go out in order. It also formats a colour as text.
 */
#include "Frame.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace {

void appendBigEndian32(std::vector<unsigned char>& out, std::uint32_t value)
{
    // Most significant byte first, as PNG stores integers: 64 becomes 0, 0, 0, 64.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(value >> shift));
    }
}

void appendChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    // The length counts the data alone, while the CRC below covers type and data but not the
    // length.
    appendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeStart = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + typeStart, static_cast<uInt>(out.size() - typeStart));
    appendBigEndian32(out, static_cast<std::uint32_t>(crc));
}

} // namespace

std::string toString(const Rgb& colour)
{
    // The longest text, "(255, 255, 255)", takes 16 bytes with its terminator.
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "(%d, %d, %d)", colour.red, colour.green, colour.blue);
    return text.data();
}

bool writePng(const Frame& frame, const std::string& path)
{
    constexpr unsigned char kBitDepth = 8;
    constexpr unsigned char kColourTypeRgb = 2;
    constexpr unsigned char kNoFilter = 0;
    static constexpr std::array<unsigned char, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

    std::vector<unsigned char> header;
    appendBigEndian32(header, static_cast<std::uint32_t>(frame.width));
    appendBigEndian32(header, static_cast<std::uint32_t>(frame.height));
    header.insert(header.end(), {kBitDepth, kColourTypeRgb, 0, 0, 0});

    std::vector<unsigned char> raw;
    // PNG stores the top row first, so the highest y leads.
    for (int y = frame.height - 1; y >= 0; --y) {
        // Each scanline starts with its filter byte, so a 64 x 64 frame gives 64 * (1 + 3 * 64) =
        // 12352 bytes.
        raw.push_back(kNoFilter);
        for (int x = 0; x < frame.width; ++x) {
            const Rgb& pixel = frame.at(x, y);
            raw.insert(raw.end(), {pixel.red, pixel.green, pixel.blue});
        }
    }
    uLongf compressedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> compressed(compressedSize);
    if (compress2(compressed.data(), &compressedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION)
        != Z_OK) {
        return false;
    }
    // compress2 has replaced the worst-case bound with the real size; without this cut, IDAT would
    // carry trailing padding.
    compressed.resize(compressedSize);

    std::vector<unsigned char> file(kSignature.begin(), kSignature.end());
    appendChunk(file, "IHDR", header);
    appendChunk(file, "IDAT", compressed);
    appendChunk(file, "IEND", {});

    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}
