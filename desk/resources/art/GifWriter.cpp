/*
 * Encodes the animation completely in memory and writes it to disk in one go. For each frame
 * writeGif() maps pixels to palette indices with nearest(), lzwLiterals() turns these into 9-bit
 * codes through BitPacker, and the resulting bytes are cut into length-prefixed blocks.
 */
#include "GifWriter.h"

#include <QFile>

namespace art {
namespace {

// Low byte first, as GIF stores its numbers: 300 becomes 2C 01. The value must fit 16 bits.
void put16(QByteArray& out, int value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

// Packs codes least significant bit first, as GIF readers expect.
class BitPacker {
public:
    // Fewer than 8 bits remain between calls, so a 9-bit code always fits the accumulator. Putting
    // 256 and then 5 emits 00 and 0B and leaves two bits waiting. The code must fit its width, or
    // it would spill into the next one.
    void put(int code, int width) {
        mAccumulator |= uint32_t(code) << mBits;
        mBits += width;
        while (mBits >= 8) {
            mBytes.append(char(mAccumulator & 0xFF));
            mAccumulator >>= 8;
            mBits -= 8;
        }
    }
    // Pads the last partial byte with zero bits. Call it once, after the last put().
    QByteArray finish() {
        if (mBits > 0) mBytes.append(char(mAccumulator & 0xFF));
        return mBytes;
    }

private:
    QByteArray mBytes;
    uint32_t mAccumulator = 0;
    int mBits = 0;
};

// LZW without a dictionary: only literal codes, with a clear code before the table
// would grow past 9-bit codes. Larger than real LZW but trivially correct, and the
// spinner is a few kilobytes either way.
QByteArray lzwLiterals(const QByteArray& indices) {
    constexpr int kClear = 256;
    constexpr int kEnd = 257;
    constexpr int kWidth = 9;
    // A reader adds a table entry for each code after the first, starting at 258. After 250
    // literals it has reached 506, still below the 512 where codes would widen to 10 bits.
    constexpr int kCodesPerClear = 250;
    BitPacker packer;
    // Starting at the limit makes the first pixel trigger the leading clear code.
    int sinceClear = kCodesPerClear;
    for (char index : indices) {
        if (sinceClear == kCodesPerClear) {
            packer.put(kClear, kWidth);
            sinceClear = 0;
        }
        // The cast matters where char is signed: index 200 would otherwise arrive as a negative
        // number.
        packer.put(uint8_t(index), kWidth);
        ++sinceClear;
    }
    packer.put(kEnd, kWidth);
    return packer.finish();
}

int nearest(QRgb colour, const QVector<QRgb>& palette) {
    int best = 0;
    int bestDistance = INT32_MAX;
    for (int i = 0; i < palette.size(); ++i) {
        const int dr = qRed(colour) - qRed(palette[i]);
        const int dg = qGreen(colour) - qGreen(palette[i]);
        const int db = qBlue(colour) - qBlue(palette[i]);
        const int distance = dr * dr + dg * dg + db * db;
        // Strictly smaller, so the first of equal or duplicate entries wins.
        if (distance < bestDistance) bestDistance = distance, best = i;
    }
    return best;
}

}  // namespace

bool writeGif(const QString& path, const QVector<QImage>& frames, const QVector<QRgb>& palette, int delayCs) {
    if (frames.isEmpty() || palette.isEmpty() || palette.size() > 256) return false;
    const int w = frames.first().width();
    const int h = frames.first().height();
    QByteArray out("GIF89a");
    put16(out, w);
    put16(out, h);
    out.append(char(0xF7));  // global table of 256 entries, 8-bit colour
    out.append(char(0));
    out.append(char(0));
    // The header promises 256 entries, so a shorter palette is filled up with black. nearest()
    // searches only the real ones.
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // The length is given because the data contains zero bytes.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop for ever
    for (const QImage& frame : frames) {
        if (frame.size() != QSize(w, h)) return false;
        out.append("\x21\xF9\x04\x04", 4);  // graphic control: keep the frame, no transparency
        put16(out, delayCs);
        out.append(char(0));
        out.append(char(0));
        out.append(char(0x2C));
        put16(out, 0);
        put16(out, 0);
        put16(out, w);
        put16(out, h);
        out.append(char(0));
        QByteArray indices;
        indices.reserve(w * h);
        const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) indices.append(char(nearest(rgb.pixel(x, y), palette)));
        // Eight-bit indices: this is what makes 256 the clear code, 257 the end code and 9 bits
        // the first width.
        out.append(char(8));
        const QByteArray data = lzwLiterals(indices);
        // A block's length is one byte, so 600 bytes go out as 255, 255 and 90, followed by the
        // empty block that ends the image.
        for (int at = 0; at < data.size(); at += 255) {
            const int n = std::min(255, int(data.size()) - at);
            out.append(char(n));
            out.append(data.mid(at, n));
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    QFile file(path);
    // Opening truncates an existing file, so it happens only once every frame has been accepted.
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

}  // namespace art
