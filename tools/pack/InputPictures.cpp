#include "tools/pack/InputPictures.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/pack/ContainerPictures.h"
#include "tools/pack/ContainerShown.h"
#include "tools/pack/Mpeg4Unpacking.h"
#include "tools/pack/StreamStart.h"
#include "tools/pack/StreamTiming.h"

namespace Lumo::Pack {
namespace {

// The input's bytes, or why they cannot be read.
std::optional<std::string> ReadInput(const std::string& name, std::vector<uint8_t>& data)
{
    std::error_code ec;
    const auto status = std::filesystem::status(name, ec);
    if (!std::filesystem::exists(status))
        return "cannot read " + name + ": it does not exist";
    if (std::filesystem::is_directory(status))
        return "cannot read " + name + ": it is a folder";
    if (::access(name.c_str(), R_OK) != 0)
        return "cannot read " + name + ": " + std::strerror(errno);
    if (!ReadFile(name, data))
        return "cannot read " + name;
    return std::nullopt;
}

std::string Pictures(size_t count)
{
    return std::to_string(count) + (count == 1 ? " picture" : " pictures");
}

// A container's video, alone, as a player shows it.
std::optional<TPackStop> ReadContainer(TCommandLine& command, TInputs& inputs)
{
    const std::string& name = command.inputs[0];
    if (command.inputs.size() > 1)
        return UsageError(name + " is " + inputs.container->words + ": a container is packed alone, without other inputs");
    std::string why;
    std::optional<TContainerPictures> read = ReadContainerPictures(name, inputs.codec, why);
    if (!read)
        return Failure(RefusalOfUnread(name, *inputs.container, why));
    if (!read->refusal.empty())
        return Failure(RefusalOfShown(name, *inputs.container, read->refusal, read->encodeAgain));
    inputs.pictures = std::move(read->pictures);
    inputs.ownTimesMs = std::move(read->timesMs);
    if (!read->cutShort.empty())
        Tell(name + ": its video could not be read after " + Pictures(inputs.pictures.size()) + " (" + read->cutShort +
             "): those packed");
    for (const std::string& note : read->notes)
        Tell(name + ": " + note);
    // A player shows the video turned as its display matrix says; --rotate given stands.
    if (read->rotation && !command.rotationGiven) {
        command.options.rotation = *read->rotation;
        Tell(name + " is shown turned " + RotationWords(command.options.rotation) +
             ", as its display matrix says: packed so (--rotate " + std::to_string(command.options.rotation) + ")");
    }
    return std::nullopt;
}

// One input as its codec's stream, split into pictures.
std::optional<TPackStop> ReadStream(const std::string& name, std::vector<uint8_t> data, bool first, TInputs& inputs)
{
    const TCodec codec = inputs.codec;
    if (!first)
        if (const auto other = PackedContainer(name, codec, data))
            return UsageError(name + " is " + other->words + ": a container is packed alone, without other inputs");
    if (const auto refusal = RefusalOfInput(name, codec, data))
        return Failure(*refusal);
    // A stream cut anywhere: the rest of the picture it begins inside of decodes to nothing.
    if (const size_t skipped = FirstWholePicture(codec, data).value_or(0)) {
        data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(skipped));
        Tell(name + " begins inside a picture: " + std::to_string(skipped) + (skipped == 1 ? " byte" : " bytes") +
             " skipped, packed from its first whole picture");
    }
    if (first)
        inputs.streamStepMs = PictureIntervalMs(codec, data);
    std::vector<TPicture> some;
    if (codec == TCodec::Raw) {
        some = {TPicture{std::move(data), true, TCodingType::Intra}};
    } else if (codec == TCodec::Jpeg) {
        some = SplitJpegStream(data);   // several pictures: an MJPEG file
        if (some.size() <= 1)
            some = {TPicture{std::move(data), true, TCodingType::Intra}};
    } else {
        some = SplitStream(codec, data);
    }
    for (auto& p : some)
        inputs.pictures.push_back(std::move(p));
    return std::nullopt;
}

}  // namespace

std::variant<TInputs, TPackStop> TellInputs(TCommandLine& command)
{
    const std::string& name = command.inputs[0];
    std::optional<TCodec> codec = command.codecName.empty() ? CodecFromFileName(name) : CodecFromName(command.codecName);
    if (!codec && !command.codecName.empty())
        return UsageError("unknown codec " + command.codecName);
    TInputs inputs;
    if (const auto unread = ReadInput(name, inputs.first))
        return Failure(*unread);
    // A container's video is read through libavformat, at the container's times.
    inputs.container = PackedContainer(name, codec, inputs.first);
    if (inputs.container) {
        if (!command.codecName.empty() && codec != inputs.container->video.codec)
            return Failure(RefusalOfCodec(name, *inputs.container, *codec));
        codec = inputs.container->video.codec;
    }
    if (!codec) {
        // A name that tells nothing is often a phone's or camera's video file: say so.
        if (const auto refusal = RefusalOfInput(name, std::nullopt, inputs.first))
            return Failure(*refusal);
        return UsageError("cannot tell the codec from " + name + " (use --codec, or an extension lumo-pack --help lists)");
    }
    inputs.codec = *codec;
    command.options.codec = *codec;
    return inputs;
}

std::optional<TPackStop> ReadPictures(TCommandLine& command, TInputs& inputs)
{
    if (inputs.container)
        return ReadContainer(command, inputs);
    for (size_t i = 0; i < command.inputs.size(); ++i) {
        std::vector<uint8_t> data;
        if (i == 0)
            data = std::move(inputs.first);
        else if (const auto unread = ReadInput(command.inputs[i], data))
            return Failure(*unread);
        if (auto stop = ReadStream(command.inputs[i], std::move(data), i == 0, inputs))
            return stop;
    }
    // The stream of an Xvid or DivX file, copied out of it, packs its B pictures: each at its own
    // time, the placeholders out. Its step: the one given, else the stream's own.
    if (inputs.codec == TCodec::Mpeg4) {
        const bool ownStep = !command.stepGiven && !command.timesGiven && inputs.streamStepMs;
        inputs.ownTimesMs = UnpackMpeg4Stream(inputs.pictures, ownStep ? *inputs.streamStepMs : command.options.stepMs);
    }
    return std::nullopt;
}

}  // namespace Lumo::Pack
