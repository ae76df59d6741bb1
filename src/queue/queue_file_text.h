#pragma once
// The text of "queue.json" without a JSON tree in between: the writer puts
// the jobs' members straight into the text, byte for byte what the JSON
// library's pretty printer makes of them (two spaces per level); the reader
// reads the text as this program writes it straight into jobs.
//
// The reader is the fast road only: it accepts nothing the general record
// reader (app/json_reading.h) would refuse and reads what it accepts into
// the same jobs. Any other text (an error, an older layout, unknown members,
// the array form) gets nothing, and the caller reads it with the general
// reader, which also says where a problem lies.
//
// Why a reader of its own beside the JSON library: the queue is read at
// every start and by every load of the store, and a queue of 1,000 jobs
// with their chunked sessions is about 4 MB of text. The library's tree and
// the record reader over it take about twelve times as long as this reader
// (bench/queue_reader_bench.cpp: 72 ms against 9 ms for 1,000 jobs, 1.1 s
// against 0.09 s for 10,000). The test "TheFastReaderAgreesWithTheGeneralReader"
// holds this reader to the library's reading, case by case, on the same texts.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "queue/queue_job.h"

namespace vantrel::queue {

// Hands the text to `sink` in blocks of about kQueueTextBlock bytes, in
// order, through one buffer: a queue of many jobs is never held whole. Stops
// as soon as the sink answers false; false then.
inline constexpr std::size_t kQueueTextBlock = 64 * 1024;
using QueueTextSink = std::function<bool(std::string_view block)>;
bool write_queue_text(std::span<const QueueJob> jobs, const QueueTextSink& sink);
// The whole text at once.
std::string write_queue_text(std::span<const QueueJob> jobs);

std::optional<std::vector<QueueJob>> read_queue_text_fast(std::string_view text);

}  // namespace vantrel::queue
