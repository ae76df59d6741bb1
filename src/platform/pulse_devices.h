#pragma once
// What the sound server knows about its devices: its defaults, its sources
// (inputs, the monitors of the outputs among them) and its sinks (outputs).
//
// The microphones are the sources that are not monitors. With no real
// microphone the server may make a monitor the default source; recording it
// as the microphone would record the system audio twice, so a monitor is
// never offered or taken as a microphone, not even as the default.
//
// The user sees a device by its description ("Built-in Audio Analog
// Stereo"); the server knows it by its name ("alsa_input.pci-…"). The
// description is what the device list shows and what the preferences store;
// the name is what a stream connects to.

#include <pulse/channelmap.h>
#include <pulse/sample.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/pulse_connection.h"

namespace vantrel::platform {

struct PulseServerInfo {
    std::string server_name;  // "pulseaudio", or "PulseAudio (on PipeWire 1.0.3)"
    std::string server_version;
    std::string default_sink;  // server names; empty when there is none
    std::string default_source;
};

struct PulseSourceInfo {
    std::string name;         // the server's name
    std::string description;  // the name shown to the user
    bool is_monitor = false;  // the monitor of an output
    pa_sample_spec sample_spec{};
    pa_channel_map channel_map{};
};

struct PulseSinkInfo {
    std::string name;
    std::string description;
    std::string monitor_source;  // the server's name of its monitor
};

// Each with the main loop's lock held; a failure is the library's text.
std::expected<PulseServerInfo, std::string> query_server_locked(PulseConnection& connection);
std::expected<std::vector<PulseSourceInfo>, std::string> list_sources_locked(PulseConnection& connection);
std::expected<PulseSourceInfo, std::string> find_source_locked(PulseConnection& connection, const std::string& name);
std::expected<PulseSinkInfo, std::string> find_sink_locked(PulseConnection& connection, const std::string& name);

// A microphone as the user sees it.
struct InputDevice {
    std::string name;         // the description (the server's name when it has none)
    std::string source_name;  // the server's name
    bool is_default = false;  // the server's default source (never a monitor)
    pa_sample_spec sample_spec{};
    pa_channel_map channel_map{};
};

// The microphones in the server's order, monitors left out.
std::expected<std::vector<InputDevice>, std::string> list_input_devices_locked(PulseConnection& connection);
// The same on a connection of its own.
std::expected<std::vector<InputDevice>, std::string> list_input_devices();

// The default microphone; nothing when the default source is missing or is a
// monitor.
std::expected<std::optional<InputDevice>, std::string> default_input_device_locked(PulseConnection& connection);

// The server's sample formats as the capture code names them: "F32", "I16",
// "I32", "U8", ... (the byte order left out).
std::string sample_format_label(pa_sample_format_t format);

}  // namespace vantrel::platform
