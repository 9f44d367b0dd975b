// Wire compression (OP_COMPRESSED): the compressors a connection may negotiate with the server
// (snappy, zlib and zstd, through their libraries) and the compression of one message body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvessa {

// The compressor IDs of OP_COMPRESSED.
enum class TWireCompressor : uint8_t { Noop = 0, Snappy = 1, Zlib = 2, Zstd = 3 };

// The compressor of a handshake name ("snappy", "zlib", "zstd"); nullopt for any other.
std::optional<TWireCompressor> WireCompressorOf(std::string_view name);
const char* WireCompressorName(TWireCompressor compressor);

// Appends the compressed bytes to out. zlibLevel (-1 the library's default, 0 to 9) applies to zlib.
void CompressBody(TWireCompressor compressor, int zlibLevel, std::string_view body, std::string& out);
// Appends the decompressed bytes to out; the result must be exactly expectedSize bytes. Raises
// EMongoTransferError for an unknown compressor or bytes that do not decompress to that size.
void DecompressBody(uint8_t compressorId, std::string_view compressed, size_t expectedSize, std::string& out);

} // namespace corvessa
