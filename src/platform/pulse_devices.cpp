/*
 * Queries the PulseAudio server for its defaults, sources and sinks and copies the answers into
 * plain structs. Each query hands the library a callback and the address of a local container,
 * then gives the operation to run_operation_locked; the container is read only after that call
 * returns. The microphone functions build on these queries, dropping monitors and marking the
 * default by its server name. The functions ending in _locked rely on the caller's lock, while
 * list_input_devices connects and locks for itself.
 */
#include "platform/pulse_devices.h"

#include <pulse/introspect.h>

#include <algorithm>

#include "app/panic.h"

namespace vantrel::platform {
namespace {

// Building a std::string from a null pointer is undefined, so an absent text becomes an empty one,
// which input_from and the header's "empty when there is none" rely on.
std::string text_or_empty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

PulseSourceInfo source_from(const pa_source_info& info) {
    PulseSourceInfo source;
    source.name = text_or_empty(info.name);
    source.description = text_or_empty(info.description);
    // The server gives a monitor the index of the sink it listens to; PA_INVALID_INDEX marks a
    // source that belongs to no sink.
    source.is_monitor = info.monitor_of_sink != PA_INVALID_INDEX;
    source.sample_spec = info.sample_spec;
    source.channel_map = info.channel_map;
    return source;
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    (void)app::catch_panic([&] {
        // The library calls once per source and then once more with a nonzero eol and no entry to
        // read. The info belongs to the library and lasts only for the call, so its strings are
        // copied here.
        if (eol == 0 && info != nullptr)
            static_cast<std::vector<PulseSourceInfo>*>(userdata)->push_back(source_from(*info));
    });
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    (void)app::catch_panic([&] {
        if (eol != 0 || info == nullptr) return;
        PulseSinkInfo sink;
        sink.name = text_or_empty(info->name);
        sink.description = text_or_empty(info->description);
        sink.monitor_source = text_or_empty(info->monitor_source_name);
        static_cast<std::vector<PulseSinkInfo>*>(userdata)->push_back(std::move(sink));
    });
}

void on_server(pa_context*, const pa_server_info* info, void* userdata) {
    (void)app::catch_panic([&] {
        // A null answer leaves the optional empty, which query_server_locked turns into a failure.
        if (info == nullptr) return;
        auto* out = static_cast<std::optional<PulseServerInfo>*>(userdata);
        out->emplace(PulseServerInfo{text_or_empty(info->server_name), text_or_empty(info->server_version),
                                     text_or_empty(info->default_sink_name), text_or_empty(info->default_source_name)});
    });
}

std::string failure_text(PulseConnection& connection, const std::string& what) {
    return what + ": " + connection.last_error_locked();
}

InputDevice input_from(const PulseSourceInfo& source, const std::string& default_source) {
    InputDevice device;
    device.name = source.description.empty() ? source.name : source.description;
    device.source_name = source.name;
    // Compared by server name, since two devices may share a description. With no default the name
    // is empty and matches no named source.
    device.is_default = source.name == default_source;
    device.sample_spec = source.sample_spec;
    device.channel_map = source.channel_map;
    return device;
}

}  // namespace

std::expected<PulseServerInfo, std::string> query_server_locked(PulseConnection& connection) {
    std::optional<PulseServerInfo> info;
    // The callback writes through the address of this local, so it must not run after the function
    // has returned. The same holds for the vectors in the queries below.
    if (!connection.run_operation_locked(pa_context_get_server_info(connection.context(), on_server, &info)) || !info)
        return std::unexpected(failure_text(connection, "server information unavailable"));
    return *info;
}

std::expected<std::vector<PulseSourceInfo>, std::string> list_sources_locked(PulseConnection& connection) {
    std::vector<PulseSourceInfo> sources;
    if (!connection.run_operation_locked(pa_context_get_source_info_list(connection.context(), on_source, &sources)))
        return std::unexpected(failure_text(connection, "cannot list the sources"));
    return sources;
}

std::expected<PulseSourceInfo, std::string> find_source_locked(PulseConnection& connection, const std::string& name) {
    std::vector<PulseSourceInfo> sources;
    // A lookup by name uses the same callback as the full list. An operation that completes
    // without delivering a source is a failure too, so front() below never meets an empty vector.
    if (!connection.run_operation_locked(
            pa_context_get_source_info_by_name(connection.context(), name.c_str(), on_source, &sources)) ||
        sources.empty())
        return std::unexpected(failure_text(connection, "no source named '" + name + "'"));
    return std::move(sources.front());
}

std::expected<PulseSinkInfo, std::string> find_sink_locked(PulseConnection& connection, const std::string& name) {
    std::vector<PulseSinkInfo> sinks;
    if (!connection.run_operation_locked(
            pa_context_get_sink_info_by_name(connection.context(), name.c_str(), on_sink, &sinks)) ||
        sinks.empty())
        return std::unexpected(failure_text(connection, "no sink named '" + name + "'"));
    return std::move(sinks.front());
}

std::expected<std::vector<InputDevice>, std::string> list_input_devices_locked(PulseConnection& connection) {
    // The default's name and the list come from two separate queries; a default that changes in
    // between is still marked by the earlier name.
    auto server = query_server_locked(connection);
    if (!server) return std::unexpected(server.error());
    auto sources = list_sources_locked(connection);
    if (!sources) return std::unexpected(sources.error());
    std::vector<InputDevice> devices;
    for (const auto& source : *sources) {
        // When the default source is a monitor it is dropped here, so no device in the result
        // carries is_default.
        if (source.is_monitor) continue;
        devices.push_back(input_from(source, server->default_source));
    }
    return devices;
}

std::expected<std::vector<InputDevice>, std::string> list_input_devices() {
    auto connection = PulseConnection::connect("Vantrel device list");
    if (!connection) return std::unexpected(connection.error());
    // Declared after the connection, so it is destroyed first: the lock is released while the
    // connection still exists.
    PulseLock lock(**connection);
    return list_input_devices_locked(**connection);
}

std::expected<std::optional<InputDevice>, std::string> default_input_device_locked(PulseConnection& connection) {
    auto devices = list_input_devices_locked(connection);
    if (!devices) return std::unexpected(devices.error());
    auto it = std::find_if(devices->begin(), devices->end(), [](const InputDevice& d) { return d.is_default; });
    // No default microphone is a success with an empty optional, kept apart from a failed query.
    if (it == devices->end()) return std::optional<InputDevice>();
    return std::optional<InputDevice>(std::move(*it));
}

std::string sample_format_label(pa_sample_format_t format) {
    switch (format) {
        case PA_SAMPLE_U8: return "U8";
        case PA_SAMPLE_ALAW: return "ALAW";
        case PA_SAMPLE_ULAW: return "ULAW";
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE: return "I16";
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_FLOAT32BE: return "F32";
        case PA_SAMPLE_S32LE:
        case PA_SAMPLE_S32BE: return "I32";
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S24BE: return "I24";
        // These carry 24 bits in a 32-bit word, unlike the packed three-byte S24 above, so they
        // need a label of their own.
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE: return "I24_32";
        default: return "UNKNOWN";
    }
}

}  // namespace vantrel::platform
