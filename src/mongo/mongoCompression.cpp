// The three wire compressors over their libraries: snappy's raw format, zlib's stream format and
// zstd frames, as OP_COMPRESSED carries them.
#include "mongo/mongoCompression.h"

#include "mongo/mongoWire.h"

#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>

namespace corvessa {

namespace {

[[noreturn]] void BadCompressedMessage(const std::string& what) {
    throw EMongoTransferError("MongoWire: invalid compressed response (" + what + ")");
}

} // namespace

// Names are matched case-sensitively. "noop" gives nullopt, so the handshake never offers it.
std::optional<TWireCompressor> WireCompressorOf(std::string_view name) {
    if (name == "snappy") return TWireCompressor::Snappy;
    if (name == "zlib") return TWireCompressor::Zlib;
    if (name == "zstd") return TWireCompressor::Zstd;
    return std::nullopt;
}

// Noop breaks out of the switch to the same "noop" return as any value outside the enumeration.
const char* WireCompressorName(TWireCompressor compressor) {
    switch (compressor) {
    case TWireCompressor::Snappy:
        return "snappy";
    case TWireCompressor::Zlib:
        return "zlib";
    case TWireCompressor::Zstd:
        return "zstd";
    case TWireCompressor::Noop:
        break;
    }
    return "noop";
}

// Bytes are appended after whatever out already holds, such as a message header. For each library,
// out is first grown to the worst-case bound, the library writes in place and reports the real
// length, and out is shrunk to start plus that length.
void CompressBody(TWireCompressor compressor, int zlibLevel, std::string_view body, std::string& out) {
    const size_t start = out.size();
    switch (compressor) {
    case TWireCompressor::Noop:
        out.append(body);
        return;
    case TWireCompressor::Snappy: {
        // length is both input and output: the capacity given to snappy_compress and then the
        // number of bytes it wrote.
        size_t length = snappy_max_compressed_length(body.size());
        out.resize(start + length);
        if (snappy_compress(body.data(), body.size(), out.data() + start, &length) != SNAPPY_OK)
            throw EMongoException("MongoWire: snappy compression failed");
        out.resize(start + length);
        return;
    }
    case TWireCompressor::Zlib: {
        // compress2 updates length the same way. zlibLevel is passed straight to zlib, whose
        // accepted levels decide what is valid.
        uLongf length = compressBound(uLong(body.size()));
        out.resize(start + length);
        if (compress2(reinterpret_cast<Bytef*>(out.data() + start), &length,
                      reinterpret_cast<const Bytef*>(body.data()), uLong(body.size()), zlibLevel) != Z_OK)
            throw EMongoException("MongoWire: zlib compression failed");
        out.resize(start + length);
        return;
    }
    case TWireCompressor::Zstd: {
        // ZSTD_compress returns either the written size or an error code, which ZSTD_isError tells
        // apart.
        out.resize(start + ZSTD_compressBound(body.size()));
        const size_t length = ZSTD_compress(out.data() + start, out.size() - start, body.data(), body.size(),
                                            ZSTD_CLEVEL_DEFAULT);
        if (ZSTD_isError(length))
            throw EMongoException(std::string("MongoWire: zstd compression failed: ") +
                                  ZSTD_getErrorName(length));
        out.resize(start + length);
        return;
    }
    }
}

// out is grown by exactly expectedSize before decompressing, and target points into that space.
// The libraries get expectedSize as their capacity, so a body that inflates further fails instead
// of growing the buffer.
void DecompressBody(uint8_t compressorId, std::string_view compressed, size_t expectedSize,
                    std::string& out) {
    const size_t start = out.size();
    out.resize(start + expectedSize);
    char* target = out.data() + start;
    size_t length = expectedSize;
    switch (TWireCompressor(compressorId)) {
    case TWireCompressor::Noop:
        if (compressed.size() != expectedSize) BadCompressedMessage("noop size differs");
        compressed.copy(target, expectedSize);
        return;
    case TWireCompressor::Snappy:
        // snappy records the uncompressed length at the front of its data. That length is checked
        // against expectedSize before snappy_uncompress writes anything.
        if (snappy_uncompressed_length(compressed.data(), compressed.size(), &length) != SNAPPY_OK ||
            length != expectedSize ||
            snappy_uncompress(compressed.data(), compressed.size(), target, &length) != SNAPPY_OK)
            BadCompressedMessage("snappy");
        break;
    case TWireCompressor::Zlib: {
        // uncompress fails when the output would exceed expectedSize. Otherwise it sets zlibLength
        // to the bytes it actually wrote, which may be fewer.
        uLongf zlibLength = uLongf(expectedSize);
        if (uncompress(reinterpret_cast<Bytef*>(target), &zlibLength,
                       reinterpret_cast<const Bytef*>(compressed.data()), uLong(compressed.size())) != Z_OK)
            BadCompressedMessage("zlib");
        length = zlibLength;
        break;
    }
    case TWireCompressor::Zstd:
        length = ZSTD_decompress(target, expectedSize, compressed.data(), compressed.size());
        if (ZSTD_isError(length)) BadCompressedMessage(std::string("zstd: ") + ZSTD_getErrorName(length));
        break;
    // The cast keeps an unknown ID such as 7 as its value, so it reaches this branch and is
    // reported by number.
    default:
        BadCompressedMessage("unknown compressor " + std::to_string(compressorId));
    }
    // This catches output shorter than announced. For example, zlib data that inflates to 90 bytes
    // when 100 were announced fails here.
    if (length != expectedSize) BadCompressedMessage("the size differs from the one announced");
}

} // namespace corvessa
