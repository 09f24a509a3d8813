// A link envelope, as the connection thread hands one to the link: five integers
// and a payload, from a sibling that may send anything.

#include "support/FuzzSupport.h"

#include "link/IpcManager.h"

#include <optional>

namespace
{
// Takes envelopes as the connection thread does.
struct Receiver : IpcManager
{
    Receiver()
    {
        // The plug-in's own side, as it is once prepared.
        ownProductType = productKelpfold;
        setMessageCallback ([this] (const VireonMessage& message)
        {
            delivered.emplace (message);
            ++deliveries;
        });
    }

    using IpcManager::messageReceived;

    // Copied by construction: the framework's assignment of an empty block copies
    // from a null pointer.
    std::optional<VireonMessage> delivered;
    int deliveries = 0;
};

juce::MemoryBlock envelope (int type, int senderId, int productType, const juce::MemoryBlock& payload = {})
{
    IpcManager::IpcMessage message;
    message.type = type;
    message.senderId = senderId;
    message.productType = productType;
    message.payload.append (payload.getData(), payload.getSize());
    return message.toMemoryBlock();
}

void writeSeeds (FuzzSupport::SeedWriter& seeds)
{
    // What a sibling sends: the handshake, heartbeats, a disconnect and payloads.
    seeds.add ("connect", envelope (IpcManager::IpcMessage::connectRequest, 0, 0));
    seeds.add ("acknowledgement", envelope (IpcManager::IpcMessage::acknowledgement, 4711, productSaltmere));
    seeds.add ("disconnect", envelope (IpcManager::IpcMessage::disconnect, 0, 0));
    seeds.add ("heartbeat", envelope (IpcManager::IpcMessage::heartbeat, 0, 0));
    seeds.add ("ping", envelope (IpcManager::IpcMessage::ping, 0, 0));

    VireonMessage reply;
    reply.kind = VireonMessage::kindStateResponse;
    reply.stateResponse.pairs[0].block = juce::MemoryBlock (448, true);
    reply.stateResponse.finalValue = 4;
    seeds.add ("state-reply", envelope (IpcManager::IpcMessage::payloadMessage, 0, 0, reply.toMemoryBlock()));

    VireonMessage settings;
    settings.kind = VireonMessage::kindSettings;
    settings.clientSettings = "<QZVSaltmere loopers=\"7\"/>";
    seeds.add ("settings", envelope (IpcManager::IpcMessage::payloadMessage, 0, 0, settings.toMemoryBlock()));
}

void runInput (const std::uint8_t* data, size_t size)
{
    const juce::MemoryBlock block (data, size);
    const auto decoded = IpcManager::IpcMessage::fromMemoryBlock (block);

    static auto* const receiver = new Receiver(); // lives for the whole run
    const auto before = receiver->deliveries;
    receiver->messageReceived (block);

    // Nothing ever makes the connecting side the accepting side of its own link.
    FUZZ_CHECK (! receiver->serverConnected && ! receiver->clientConnected);

    if (! decoded.has_value())
    {
        FUZZ_CHECK (receiver->deliveries == before);
        return;
    }

    // Fields in range, and a payload of no more than the bytes that came.
    FUZZ_CHECK (decoded->type >= IpcManager::IpcMessage::connectRequest && decoded->type <= IpcManager::IpcMessage::payloadMessage);
    FUZZ_CHECK (decoded->productType >= productNone && decoded->productType <= productKelpfold);
    FUZZ_CHECK (decoded->payload.getSize() + (size >= IpcManager::IpcMessage::headerSize ? IpcManager::IpcMessage::headerSize : 0) <= size);

    // Written again, it reads back the same.
    const auto again = IpcManager::IpcMessage::fromMemoryBlock (decoded->toMemoryBlock());
    FUZZ_CHECK (again.has_value());
    FUZZ_CHECK (again->type == decoded->type && again->senderId == decoded->senderId
                && again->productType == decoded->productType && again->extra == decoded->extra);
    FUZZ_CHECK_SAME (FuzzSupport::describe (again->payload), FuzzSupport::describe (decoded->payload));

    // Only a payload envelope delivers, and it delivers what its payload decodes to.
    if (decoded->type == IpcManager::IpcMessage::payloadMessage)
    {
        FUZZ_CHECK (receiver->deliveries == before + 1);
        FUZZ_CHECK (receiver->delivered.has_value());
        FUZZ_CHECK_SAME (FuzzSupport::describe (receiver->delivered->toMemoryBlock()),
                         FuzzSupport::describe (VireonMessage::fromMemoryBlock (decoded->payload).toMemoryBlock()));
    }
    else
    {
        FUZZ_CHECK (receiver->deliveries == before);
    }
}
} // namespace

LUMIVANE_FUZZER (writeSeeds, runInput)
