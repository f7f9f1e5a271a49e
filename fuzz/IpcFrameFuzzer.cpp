// Any bytes a local peer sends on the filter's socket, cut into any pieces:
// the frame decoder and the filter's IPC server take them without crashing,
// deep nesting included; a decoded message survives its own round trip.
#include <cstdlib>
#include <memory>

#include "extension/FilterIPCServer.h"
#include "platform/IpcFrame.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeIpcService.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvane;
    if (size < 1) return 0;
    FakeClock clock;
    CaptureLog log;
    FakeIpcService service;
    FilterIPCServer server(service, clock, log);
    server.startListening(ExtensionManifest::fromJson(
        {{"NetworkExtension", {{"NEMachServiceName", "/fuzz.sock"}}},
         {"NorvaneWebFilter", {{"applicationExecutable", "/usr/bin/norvane"}}}}));
    auto peer = service.connect("/usr/bin/norvane");

    // The first byte chooses how the rest arrives: in pieces of 1 to 256 bytes.
    const std::size_t piece = std::size_t{data[0]} + 1;
    IpcFrameDecoder decoder;
    for (std::size_t at = 1; at < size && !decoder.broken(); at += piece) {
        decoder.feed(std::string_view(reinterpret_cast<const char*>(data + at), std::min(piece, size - at)));
        while (auto message = decoder.next()) {
            IpcFrameDecoder again;
            again.feed(encodeIpcFrame(*message));
            const auto copy = again.next();
            if (!copy || *copy != *message) std::abort();
            peer->deliver(*message);
        }
    }
    server.reportBlocked(1000, "example.test");
    return 0;
}
