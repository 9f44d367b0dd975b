// Bytes on the wire with and without compression: 20,000 rows shaped like the loader benchmark's
// table (the values kit_row_bench reads from SQLite, typed as the writer types them) sent in
// insert batches of 1,000 to an in-process peer on the loopback that agrees to the compressor
// asked for, decompresses each OP_COMPRESSED message and counts the bytes it receives. Reports
// rows per second and the bytes received per row (wire_bytes_per_row), and the ratio to the
// uncompressed size of the same messages (wire_ratio).
#include "mongo/mongoCompression.h"
#include "mongo/mongoWire.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvessa {
namespace {

constexpr int Rows = 20000;
constexpr int BatchRows = 1000;

int32_t Int32At(const char* bytes) {
    int32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

bool ReadExactly(int handle, char* buffer, size_t size) {
    while (size > 0) {
        const ssize_t count = ::recv(handle, buffer, size, 0);
        if (count <= 0) return false;
        buffer += count;
        size -= size_t(count);
    }
    return true;
}

// A peer of wire version 17 on one connection: it takes the compressor named, counts what it
// receives and answers every insert with all documents inserted.
class TCountingPeer {
public:
    explicit TCountingPeer(std::string compressor) : Compressor_(std::move(compressor)) {
        Listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(Listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(Listener_, 1) != 0) {
            std::perror("wire_compression_bench: listen");
            std::exit(1);
        }
        ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&address), &length);
        Port_ = ntohs(address.sin_port);
        Thread_ = std::thread([this] { Serve(); });
    }
    ~TCountingPeer() {
        Thread_.join();
        ::close(Listener_);
    }
    int Port() const { return Port_; }
    // Bytes of the inserts as received, and as they were before compression.
    int64_t WireBytes() const { return WireBytes_; }
    int64_t PlainBytes() const { return PlainBytes_; }

private:
    void Serve() {
        const int client = ::accept(Listener_, nullptr, nullptr);
        std::string message, plain;
        char header[16];
        while (ReadExactly(client, header, 16)) {
            const int32_t length = Int32At(header);
            message.assign(header, 16);
            message.resize(size_t(length));
            if (!ReadExactly(client, message.data() + 16, size_t(length) - 16)) break;
            plain.assign(message, 0, 16);
            if (Int32At(message.data() + 12) == 2012) {
                DecompressBody(uint8_t(message[24]), std::string_view(message).substr(25),
                               size_t(Int32At(message.data() + 20)), plain);
            } else {
                plain = message;
            }
            const bool handshake = Int32At(message.data() + 12) == 2004;
            IBSONDocument reply;
            if (handshake) {
                reply = BuildBSON({"ok", 1.0, "isWritablePrimary", true, "maxWireVersion", 17});
                if (!Compressor_.empty()) {
                    TVarArray names = TVarArray::Create(varVariant, 1);
                    names.Items[0] = Variant(Compressor_);
                    reply->Set_Item("compression", Variant(std::move(names)));
                }
            } else {
                WireBytes_ += length;
                PlainBytes_ += int64_t(plain.size());
                reply = BuildBSON({"ok", 1.0, "n", BatchRows});
            }
            std::string answer(16, '\0');
            const int32_t responseTo = Int32At(header + 4);
            std::memcpy(answer.data() + 8, &responseTo, 4);
            const int32_t opCode = handshake ? 1 : 2013;
            std::memcpy(answer.data() + 12, &opCode, 4);
            if (handshake)
                answer.append(20, '\0'), answer[32] = 1; // flags, cursor, start, one document
            else
                answer.append(5, '\0'); // flags and the body's kind
            reply->Save(answer);
            const int32_t total = int32_t(answer.size());
            std::memcpy(answer.data(), &total, 4);
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        ::close(client);
    }

    std::string Compressor_;
    int Listener_ = -1;
    int Port_ = 0;
    std::thread Thread_;
    std::atomic<int64_t> WireBytes_{0};
    std::atomic<int64_t> PlainBytes_{0};
};

// One row of the loader benchmark's table, as the writer types it.
void FillRow(TBSONDocument& document, int64_t i) {
    char text[160];
    document.Refill(); // a NULL makes no field
    document.NextSlot("id").SetInt64(i);
    document.NextSlot("small_int").SetInt64(i % 1001);
    document.NextSlot("big_int").SetInt64(int64_t(uint64_t(i) * 2654435761u * 3037000493u));
    document.NextSlot("real_val").SetDouble(double(i % 2000000) / 1.37 - 730000.5);
    document.NextSlot("short_txt").SetString(std::string("abcdefghijkl").substr(0, size_t(4 + i % 9)));
    std::snprintf(text, sizeof text,
                  "%.20s caf\xC3\xA9 \xCE\xB1\xCE\xB2\xCE\xB3 \xE6\x97\xA5\xE6\x9C\xAC word %08d",
                  "lorem ipsum dolor sit amet" + i % 5, int(i));
    document.NextSlot("long_txt").SetString(text);
    document.NextSlot("ts").SetDate(36526.0 + double(i) * 3607.0 / 86400.0);
    document.NextSlot("json_txt")
        .SetDocument(BuildBSON({"k", int32_t(i % 97), "name", "n" + std::to_string(i), "ok", i % 2 == 0, "r",
                                double(i % 13) + 0.5}));
    if (i % 5 != 0) document.NextSlot("maybe_txt").SetString("maybe " + std::to_string(i));
    unsigned char blob[16];
    for (int b = 0; b < 16; ++b)
        blob[b] = static_cast<unsigned char>((i * 131 + b * 71) % 251);
    document.NextSlot("blob16").SetBytes(blob, sizeof blob);
    document.EndRefill();
}

void BM_SendKitRows(benchmark::State& state, const std::string& compressor) {
    int64_t wire = 0, plain = 0;
    for (auto _ : state) {
        TCountingPeer peer(compressor);
        {
            TMongoWire connection("bench");
            if (!compressor.empty()) connection.Compressors = {compressor};
            connection.Connect("127.0.0.1", peer.Port());
            TMongoInsertBatch batch(connection, "bench");
            TBSONDocument document;
            for (int64_t i = 0; i < Rows; ++i) {
                FillRow(document, i);
                batch.Add(document);
                if (batch.Count() == BatchRows) batch.Send();
            }
            connection.Disconnect();
        }
        wire += peer.WireBytes();
        plain += peer.PlainBytes();
    }
    state.SetItemsProcessed(state.iterations() * Rows);
    state.counters["wire_bytes_per_row"] = double(wire) / double(state.iterations() * Rows);
    state.counters["wire_ratio"] = double(wire) / double(plain);
}

BENCHMARK_CAPTURE(BM_SendKitRows, uncompressed, std::string())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SendKitRows, zstd, std::string("zstd"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SendKitRows, zlib, std::string("zlib"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SendKitRows, snappy, std::string("snappy"))->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvessa

BENCHMARK_MAIN();
