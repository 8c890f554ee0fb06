// The worst datagrams either side can receive, through the same two steps as
// the receive pass (unframe, then decode ClientMessage on the server and
// ServerMessage on the client): time per datagram and the peak of heap bytes
// live during it, counted by the global operator new below.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "game/protocol/messages.hpp"
#include "game/protocol/network_socket.hpp"
#include "game/tests/hostile_datagrams.hpp"

namespace hostile_datagrams_bench {

// Usable sizes, so that a block is counted the same on allocation and release.
struct Heap {
    std::size_t live = 0;
    std::size_t peak = 0;
    std::size_t blocks = 0;
};
Heap heap;

void on_alloc(void* p) {
    heap.live += malloc_usable_size(p);
    heap.peak = std::max(heap.peak, heap.live);
    ++heap.blocks;
}
// Out of line: inlined into a replacement operator delete, the call to free
// draws a false mismatched-deallocation warning.
[[gnu::noinline]] void release(void* p) {
    if (p) heap.live -= malloc_usable_size(p);
    std::free(p);
}
void* counted(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (p) on_alloc(p);
    return p;
}

template <class Message>
void receive(benchmark::State& state, const game::testing::hostile::Shape& shape) {
    std::size_t peak = 0, blocks = 0;
    bool decoded = false;
    for (auto _ : state) {
        const Heap before = heap;
        heap.peak = heap.live;
        {
            auto plain = game::protocol::NetworkSocket::decompress_wire_bytes(shape.datagram);
            auto message = game::protocol::wire::decode<Message>(plain.value());
            decoded = message.has_value();
            benchmark::DoNotOptimize(message);
        }
        peak = std::max(peak, heap.peak - before.live);
        blocks = std::max(blocks, heap.blocks - before.blocks);
    }
    state.counters["wire_bytes"] = double(shape.datagram.size());
    state.counters["peak_KiB"] = double(peak) / 1024.0;
    state.counters["allocs"] = double(blocks);
    state.counters["decoded"] = decoded ? 1.0 : 0.0;
}

int register_all() {
    using game::protocol::messages::ClientMessage;
    using game::protocol::messages::ServerMessage;
    namespace h = game::testing::hostile;
    for (const h::Shape& s : h::client_shapes()) {
        benchmark::RegisterBenchmark(("to server: " + s.name).c_str(),
                                     [s](benchmark::State& st) { receive<ClientMessage>(st, s); });
    }
    for (const h::Shape& s : h::server_shapes()) {
        benchmark::RegisterBenchmark(("to client: " + s.name).c_str(),
                                     [s](benchmark::State& st) { receive<ServerMessage>(st, s); });
    }
    return 0;
}
const int registered = register_all();

}  // namespace hostile_datagrams_bench

void* operator new(std::size_t n) {
    if (void* p = hostile_datagrams_bench::counted(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = hostile_datagrams_bench::counted(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return hostile_datagrams_bench::counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return hostile_datagrams_bench::counted(n); }
void operator delete(void* p) noexcept { hostile_datagrams_bench::release(p); }
void operator delete[](void* p) noexcept { hostile_datagrams_bench::release(p); }
void operator delete(void* p, std::size_t) noexcept { hostile_datagrams_bench::release(p); }
void operator delete[](void* p, std::size_t) noexcept { hostile_datagrams_bench::release(p); }
