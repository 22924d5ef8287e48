#include "read/images/WebBugPicture.h"


#include <array>

namespace tarvio {

namespace {

// '.' transparent, 'k' black, 'r' red, 'd' dark red, 'w' white.
constexpr std::array<const char *, kWebBugPictureSize> kFrameA = {
    "..k............k..",
    "...k..........k...",
    "....k........k....",
    ".....k.kkkk.k.....",
    "......kwkkwk......",
    "......kkkkkk......",
    "..k..kkddddkk..k..",
    "...kkdrrrkrrrdkk..",
    "....krrkrkrkrrk...",
    "kkkkkrrrrkrrrrkkkk",
    "....krrrrkrkkrk...",
    "...kkrkkrkrkkrkk..",
    "..k.krkkrkrrrrk.k.",
    "..k.krrrrkrrkrk.k.",
    "....kdrrrkrrkdk...",
    "...kkkdrrkrrdkkk..",
    "..k...kkdkdkk...k.",
    "........kkk.......",
};
constexpr std::array<const char *, kWebBugPictureSize> kFrameB = {
    ".k..............k.",
    "..k............k..",
    "...kk........kk...",
    ".....k.kkkk.k.....",
    "......kwkkwk......",
    "..k...kkkkkk...k..",
    "...k.kkddddkk.k...",
    "....kdrrrkrrrdk...",
    "....krrkrkrkrrk...",
    "....krrrrkrrrrk...",
    "kkkkkrrrrkrkkrkkkk",
    "....krkkrkrkkrk...",
    "....krkkrkrrrrk...",
    "...kkrrrrkrrkrkk..",
    "..k.kdrrrkrrkdk.k.",
    "..k..kkdrkrrdkk..k",
    ".....k.kkkdkk.....",
    "........kkk.......",
};

// Eight colours (the GIF's global table); index 0 is transparent.
constexpr std::array<std::array<quint8, 3>, 8> kPalette = {{
    {255, 255, 255}, {20, 20, 20}, {215, 35, 35}, {140, 15, 15},
    {255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
}};
constexpr int kMinCodeSize = 3; // 8 colours
constexpr int kFrameDelay = 35; // hundredths of a second

quint8 colourIndex(char c)
{
    switch (c) {
    case 'k': return 1;
    case 'r': return 2;
    case 'd': return 3;
    case 'w': return 4;
    default: return 0;
    }
}

void putWord(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// The pixels as GIF image data. Every pixel is sent as a literal code and the code table
// is cleared before it could grow, so every code keeps kMinCodeSize + 1 bits: the data
// stays valid LZW without a compressor.
QByteArray imageData(const std::array<const char *, kWebBugPictureSize> &rows)
{
    constexpr int codeBits = kMinCodeSize + 1;
    constexpr int clearCode = 1 << kMinCodeSize;
    constexpr int endCode = clearCode + 1;
    // After a clear the first literal adds no table entry and each further one adds one;
    // the width grows when the next entry would reach 1 << codeBits.
    constexpr int literalsPerClear = (1 << codeBits) - (endCode + 1) - 1;

    QByteArray packed;
    quint32 bits = 0;
    int bitCount = 0;
    auto put = [&](int code) {
        bits |= quint32(code) << bitCount;
        bitCount += codeBits;
        while (bitCount >= 8) {
            packed.append(char(bits & 0xff));
            bits >>= 8;
            bitCount -= 8;
        }
    };

    put(clearCode);
    int sinceClear = 0;
    for (const char *row : rows) {
        for (int x = 0; x < kWebBugPictureSize; ++x) {
            if (sinceClear == literalsPerClear) {
                put(clearCode);
                sinceClear = 0;
            }
            put(colourIndex(row[x]));
            ++sinceClear;
        }
    }
    put(endCode);
    if (bitCount > 0)
        packed.append(char(bits & 0xff));

    QByteArray out;
    out.append(char(kMinCodeSize));
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append('\0');
    return out;
}

QByteArray encodePicture()
{
    QByteArray gif("GIF89a");
    putWord(gif, kWebBugPictureSize);
    putWord(gif, kWebBugPictureSize);
    gif.append(char(0x80 | (2 << 4) | (kMinCodeSize - 1))); // global table of 8 colours
    gif.append('\0');                                        // background: the transparent colour
    gif.append('\0');                                        // square pixels
    for (const auto &colour : kPalette)
        gif.append(reinterpret_cast<const char *>(colour.data()), 3);

    // Loop for ever.
    gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
    putWord(gif, 0);
    gif.append('\0');

    for (const auto *frame : {&kFrameA, &kFrameB}) {
        gif.append("\x21\xf9\x04", 3);
        gif.append(char((2 << 2) | 1)); // restore to background, colour 0 transparent
        putWord(gif, kFrameDelay);
        gif.append('\0');
        gif.append('\0');

        gif.append(char(0x2c));
        putWord(gif, 0);
        putWord(gif, 0);
        putWord(gif, kWebBugPictureSize);
        putWord(gif, kWebBugPictureSize);
        gif.append('\0');
        gif.append(imageData(*frame));
    }
    gif.append(char(0x3b));
    return gif;
}

} // namespace

const QByteArray &webBugPicture()
{
    static const QByteArray picture = encodePicture();
    return picture;
}

const QImage &webBugImage()
{
    // Made from the rows themselves, so that it does not depend on a GIF reader.
    static const QImage image = [] {
        QImage frame(kWebBugPictureSize, kWebBugPictureSize, QImage::Format_ARGB32);
        for (int y = 0; y < kWebBugPictureSize; ++y) {
            for (int x = 0; x < kWebBugPictureSize; ++x) {
                const quint8 index = colourIndex(kFrameA[y][x]);
                const auto &rgb = kPalette[index];
                frame.setPixel(x, y, qRgba(rgb[0], rgb[1], rgb[2], index == 0 ? 0 : 255));
            }
        }
        return frame;
    }();
    return image;
}

} // namespace tarvio
