/*
 * Sends microphone samples to a chunked upload session while a recording runs. open_live_stream
 * starts the session, installs a new buffer in the process-wide slot and hands run_live_stream to
 * a task. That loop wakes for a tick or a watermark check, and upload_live_chunk then empties the
 * buffer, downsamples, writes a temporary WAV file and uploads it. The returned handle shares its
 * stop flag and chunk counter with the task, so raising the flag ends the loop. A last chunk
 * follows unless the program is shutting down, and the slot is released at the end.
 */
#include "flows/live_stream.h"

#include <fmt/format.h>

#include "app/console.h"
#include "app/tasks.h"
#include "app/uuid_text.h"
#include "audio/sample_conversion.h"
#include "audio/wav_file.h"
#include "backend/active_user_token.h"
#include "backend/backend_settings.h"
#include "backend/chunked_protocol.h"
#include "platform/files.h"
#include "recording/capture_state.h"
#include "recording/recording_events.h"

namespace vantrel::flows {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The token a chunk goes with: the active user token, else the recording's.
std::string chunk_token(const LiveStreamTask& task) {
    // Asked again for every chunk, so a token renewed during the recording is used from the next
    // chunk on. An empty active token counts as none.
    auto active = backend::get_active_user_token();
    if (active && !active->empty()) return std::move(*active);
    return task.token;
}

bool stopping(const LiveStreamTask& task, const std::stop_token& stop) {
    return task.stop_flag->load() || stop.stop_requested();
}

// Waits until `deadline`, looking at the stop flag along the way; false when
// the stop came first.
bool wait_until(const LiveStreamTask& task, std::stop_token stop, Clock::time_point deadline) {
    app::TaskClock& clock = *task.timing.clock;
    while (clock.now() < deadline) {
        if (stopping(task, stop)) return false;
        // Sleeps in short steps so a stop is noticed soon, and never past the deadline: with 250
        // ms left and a 100 ms poll, the steps are 100, 100 and 50 ms.
        const auto step = std::min<Clock::duration>(task.timing.stop_poll, deadline - clock.now());
        if (!clock.sleep_for(stop, step)) return false;
    }
    return !stopping(task, stop);
}

// Writes the chunk file; its size, or the writer's text (nothing of the file
// is left then).
std::expected<std::uint64_t, std::string> write_chunk(const fs::path& path, const audio::DownsampledPcm16& chunk) {
    auto writer = audio::WavWriter::create(path, 1, chunk.rate);
    if (!writer) {
        platform::remove_quietly(path);  // a full disk may refuse the header of a file already made
        return std::unexpected(writer.error());
    }
    auto done = writer->write_samples(chunk.samples);
    // The file is finalized only if the samples were written, so done carries the first failure of
    // the two steps.
    if (done) done = writer->finalize();
    if (!done) {
        writer->discard();
        platform::remove_quietly(path);
        return std::unexpected(done.error());
    }
    auto size = platform::stat_file_size(path);
    return size ? *size : 0;
}

}  // namespace

fs::path live_chunk_path(const fs::path& folder, std::uint32_t index) {
    return folder / fmt::format("stream_{:06}.wav", index);
}

std::optional<recording::LiveStream> open_live_stream(AppState& state, const std::string& token,
                                                      LiveStreamTiming timing) {
    auto uploader = backend::ChunkedUploader::from_api(state.api);
    // The session start is on the recording's start path: it gets the short
    // time-out of the session calls, not the upload's five minutes.
    uploader.pacing.call_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(backend::kSessionCallTimeout);
    const fs::path folder = state.paths.audio_dir / kStreamChunksFolder;
    const auto recording_session_id = current_recording_session_id(state);

    // Checked before the session call, so at this point there is neither a session nor an
    // installed buffer to undo.
    if (token.empty()) {
        app::print_err("[STREAM] token vide → pas de streaming");
        return std::nullopt;
    }
    const std::string key = app::new_uuid_v4();
    auto session = backend::start_session(uploader, token, key, recording_session_id, state.stop_token());
    if (!session) {
        app::print_err(fmt::format("[STREAM] /start KO ({}) → pas de streaming", session.error().debug()));
        return std::nullopt;
    }
    app::print_out(fmt::format("[STREAM] ✅ Session streaming ouverte: upload_session_id={} (recording_sid={})",
                               *session, app::debug_form(recording_session_id)));

    // The buffer is made and installed only once the session is open, so a refused start leaves
    // the slot as it was. The sample rate is set before installing, ahead of the first samples
    // that arrive through the slot; a rate of 0 is not passed on.
    auto buffer = recording::new_chunk_buffer(recording::report_mic_error);
    if (const std::uint32_t rate = recording::mic_stream_sample_rate(); rate != 0) buffer->set_sample_rate(rate);
    recording::install_stream_buffer(buffer);

    recording::LiveStream handle;
    handle.upload_session_id = *session;
    handle.idempotency_key = key;
    handle.recording_session_id = recording_session_id;

    (void)platform::create_private_dirs(folder);

    // The buffer and uploader are moved in and must not be used below. The stop flag and counter
    // are shared pointers copied from the handle, so both sides see the same values.
    auto task = std::make_shared<LiveStreamTask>(LiveStreamTask{std::move(uploader), token, *session,
                                                                recording_session_id, folder, std::move(buffer),
                                                                handle.stop_flag, handle.chunks_uploaded, timing});
    app::spawn_named_task("live-stream", [task](std::stop_token stop) { run_live_stream(*task, stop); });
    return handle;
}

void run_live_stream(LiveStreamTask& task, std::stop_token stop) {
    app::TaskClock& clock = *task.timing.clock;
    auto next_tick = clock.now() + task.timing.tick;
    auto next_check = clock.now() + task.timing.watermark;
    std::uint32_t index = 0;
    while (!stopping(task, stop)) {
        // On a tie the tick wins. With the default times, checks fall at 2, 4, ... 28 s; at 30 s
        // the chunk is cut first and the check, already due, follows without a wait.
        const bool tick_first = next_tick <= next_check;
        if (!wait_until(task, stop, tick_first ? next_tick : next_check)) break;
        const auto now = clock.now();
        bool watermark = false;
        if (tick_first) {
            next_tick = app::next_tick_after(next_tick, task.timing.tick, now);
        } else {
            next_check = app::next_tick_after(next_check, task.timing.watermark, now);
            // If another buffer has taken the slot, the early drain is skipped; the regular tick
            // still empties this task's own buffer.
            if (recording::installed_stream_buffer() != task.buffer || !task.buffer->above_high_watermark()) continue;
            watermark = true;
        }
        if (stopping(task, stop)) break;
        if (watermark) app::print_out("[STREAM] ⚠️ Drain anticipé (high watermark dépassé)");

        auto sent = upload_live_chunk(task, index, true, stop);
        if (!sent) {
            app::print_err(fmt::format("[STREAM] ⚠️ chunk #{} KO: {} (on continue)", index, sent.error()));
            // A failed chunk uses up its number, as its samples have already left the buffer and
            // are not sent again. A false result keeps the number: if chunk 4 fails the next is 5,
            // and it is still 5 after a tick with nothing to send.
            ++index;
        } else if (*sent) {
            ++index;
            task.chunks_uploaded->store(index);
        }
    }

    app::print_out("[STREAM] Stop reçu, drain final…");
    // At shutdown the last samples are not sent (the program is going away),
    // but the slot is still emptied.
    if (!stop.stop_requested()) (void)upload_live_chunk(task, index, false, stop);
    recording::uninstall_stream_buffer_if(task.buffer);
    app::print_out(fmt::format("[STREAM] Task terminée — {} chunk(s) total uploadé(s)", task.chunks_uploaded->load()));
}

std::expected<bool, std::string> upload_live_chunk(LiveStreamTask& task, std::uint32_t index, bool check_stop,
                                                   std::stop_token stop) {
    if (!task.buffer) return std::unexpected(std::string("buffer not installed"));
    // Empties the buffer, so from here on any early return drops these samples from the live
    // stream.
    auto [samples, rate] = task.buffer->take_samples();
    if (samples.empty()) return false;
    // The final drain passes check_stop as false, because the flag is normally up by then and
    // would discard the last samples.
    if (check_stop && task.stop_flag->load()) {
        app::print_out(fmt::format("[STREAM] chunk #{} → stop demandé avant upload, skip", index));
        return false;
    }

    const audio::DownsampledPcm16 chunk = audio::downsample_pcm16(std::move(samples), rate);
    // The length shown is samples over rate, so 480000 samples at 16000 Hz print as 30.0s; a rate
    // of 0 prints 0.0 instead of dividing.
    app::print_out(fmt::format(
        "[STREAM] chunk #{} → {} samples @ {} Hz ({:.1f}s, downsample {}→{})", index, chunk.samples.size(), chunk.rate,
        chunk.rate ? static_cast<double>(chunk.samples.size()) / chunk.rate : 0.0, rate, chunk.rate));

    const fs::path path = live_chunk_path(task.folder, index);
    auto size = write_chunk(path, chunk);
    if (!size) return std::unexpected(size.error());

    // Looks at the flag again because the stop may have come during the conversion or the disk
    // write, and an upload begun now would hold up the end of the task.
    if (check_stop && task.stop_flag->load()) {
        app::print_out(fmt::format("[STREAM] chunk #{} → stop demandé après écriture disque, skip upload", index));
        platform::remove_quietly(path);
        return false;
    }

    backend::ChunkState state{index, path.string(), *size, false, 0};
    auto sent = backend::upload_chunk(task.uploader, chunk_token(task), task.upload_session_id, state,
                                      task.recording_session_id, stop);
    // Removed before the result is examined, so a sent chunk and a failed one both leave no file
    // behind.
    platform::remove_quietly(path);
    if (!sent) return std::unexpected(sent.error().text());
    return true;
}

}  // namespace vantrel::flows
