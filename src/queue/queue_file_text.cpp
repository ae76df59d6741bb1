/*
 * Turns the job list into JSON text and back without building a JSON tree. Writing runs from
 * write_queue_text down through write_job, write_session and write_chunk, which append to one
 * shared string, so the order of the calls is the order of the text. Reading runs through one
 * FastReader, a cursor that read_job and its helpers pass on by reference; a false from any of
 * them gives up the whole text, and no partial list comes out. The key tables of the readers
 * follow the order in which the writers emit members, which lets read_object guess the next key.
 */
#include "queue/queue_file_text.h"

#include <glib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "app/json_reading.h"

namespace vantrel::queue {
namespace {

using backend::ApiResult;
using backend::ChunkedSessionState;
using backend::ChunkState;
using backend::UploadStrategy;

// ---------------------------------------------------------------------------
// The bytes a JSON string holds as they are.

bool ends_plain_run(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// The length of the run at `p` that a JSON string holds as it is: up to the
// first quote, backslash or control byte, or `end`. `ascii` turns false when
// the run holds a byte above 0x7F. Most of the queue's text is such runs
// (paths, ids), so they are scanned sixteen bytes at a time.
std::size_t plain_run(const char* p, const char* end, bool& ascii) {
    const char* const start = p;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    // A load reads sixteen bytes whatever they are, so it is done only while that many remain; the
    // byte loop below takes the rest.
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A byte at most 0x1F is its own minimum with 0x1F.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes);
        // The minimum above is unsigned, so bytes from 0x80 up are not mistaken for control bytes.
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                          control);
        const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));  // the bytes above 0x7F
        if (stops != 0) {
            // Bit i of the mask stands for byte i, so the lowest set bit is the first stop: for
            // ab"c the mask has bit 2 and the length is 2.
            const unsigned length = static_cast<unsigned>(__builtin_ctz(stops));
            // Only the bytes before the stop belong to the run. With length 2 the mask is 3, and a
            // high byte after the quote leaves `ascii` alone.
            if ((high & ((1u << length) - 1)) != 0) ascii = false;
            return static_cast<std::size_t>(p - start) + length;
        }
        if (high != 0) ascii = false;
        p += 16;
    }
#endif
    for (; p != end; ++p) {
        // Where char is signed, a byte such as 0xC3 would be negative and count as a control byte
        // without this cast.
        const auto c = static_cast<unsigned char>(*p);
        if (ends_plain_run(c)) break;
        if (c >= 0x80) ascii = false;
    }
    return static_cast<std::size_t>(p - start);
}

// ---------------------------------------------------------------------------
// Writing.

class PrettyText {
public:
    // Keeps a reference: the write functions append braces and commas to the same string directly,
    // between calls to this class.
    explicit PrettyText(std::string& out) : out_(out) {}

    // The next member of the object at `level`: the separator, the
    // indentation and the key.
    void member(int level, bool first, std::string_view key) {
        const std::size_t indent = static_cast<std::size_t>(level) * 2;
        // The 4 is the key's two quotes, the colon and the space. For the first member "jobs" at
        // level 1 that makes 1 + 2 + 4 + 4 = 11 bytes. The count must match what is written below
        // exactly, since the string already has its final length.
        char* p = grow((first ? 1 : 2) + indent + key.size() + 4);
        if (!first) *p++ = ',';
        *p++ = '\n';
        p = std::fill_n(p, indent, ' ');
        *p++ = '"';
        // The key is copied without escaping, so it must hold no quote, backslash or control byte.
        p = std::copy(key.begin(), key.end(), p);
        // Three bytes: the literal's closing NUL is left behind.
        std::memcpy(p, "\": ", 3);
    }
    void line(int level) {
        const std::size_t indent = static_cast<std::size_t>(level) * 2;
        char* p = grow(1 + indent);
        *p++ = '\n';
        std::fill_n(p, indent, ' ');
    }

    void text(std::string_view value) {
        // Where this value begins, so that a text found not to be UTF-8 at the end can be cut off
        // again and written anew.
        const std::size_t start = out_.size();
        bool ascii = true;
        const char* p = value.data();
        const char* const end = p + value.size();
        // Most texts (ids, paths) need no escape: copied whole.
        const std::size_t whole = plain_run(p, end, ascii);
        // A run with high bytes does not qualify even when nothing needs an escape, because it
        // still has to be checked as UTF-8.
        if (whole == value.size() && ascii) {
            char* to = grow(value.size() + 2);
            *to++ = '"';
            to = std::copy(p, end, to);
            *to = '"';
            return;
        }
        out_ += '"';
        std::size_t plain = whole;
        // Each round copies a plain run and then escapes the one byte that ended it. The run may
        // be empty, as between two quotes in a row.
        while (true) {
            out_.append(p, plain);
            p += plain;
            if (p == end) break;
            const auto c = static_cast<unsigned char>(*p++);
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\b': out_ += "\\b"; break;
                case '\t': out_ += "\\t"; break;
                case '\n': out_ += "\\n"; break;
                case '\f': out_ += "\\f"; break;
                case '\r': out_ += "\\r"; break;
                case 0:
                    // The library's own rules for a NUL byte among others.
                    ascii = false;
                    [[fallthrough]];
                default: {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out_ += "\\u00";
                    out_ += kHex[c >> 4];
                    out_ += kHex[c & 0xF];
                }
            }
            plain = plain_run(p, end, ascii);
        }
        out_ += '"';
        // The whole value is checked at once, after the fact. With an explicit length
        // g_utf8_validate also refuses a NUL byte, which is why that case clears `ascii` above.
        if (ascii || g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) return;
        // Bytes that are not UTF-8 (or hold a NUL byte): the library's own
        // escaping and replacement characters.
        out_.resize(start);
        out_ += app::OrderedJson(std::string(value)).dump(-1, ' ', false, app::OrderedJson::error_handler_t::replace);
    }
    void optional_text(const std::optional<std::string>& value) {
        if (value) text(*value);
        else out_ += "null";
    }
    void unsigned_number(std::uint64_t value) {
        // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, end);
    }
    // The library chooses the digits, so the value reads back as the same double. An infinity or
    // NaN comes out as null, which read_session takes as no duration.
    void number(double value) { out_ += app::OrderedJson(value).dump(); }
    void boolean(bool value) { out_ += value ? "true" : "false"; }
    void date(app::UtcTime at) {
        char buffer[app::kRfc3339MaxLength];
        text(std::string_view(buffer, app::format_rfc3339_to(at, buffer)));
    }

private:
    // `count` more bytes at the end, to be written through the pointer.
    char* grow(std::size_t count) {
        // The pointer holds only until the string grows again, so a caller fills its bytes before
        // it appends anything else.
        const std::size_t at = out_.size();
        out_.resize(at + count);
        return out_.data() + at;
    }

    std::string& out_;
};

// Writes the members only; the braces come from write_session. `level` is that of the object's own
// braces, so its members sit one deeper.
void write_chunk(PrettyText& w, const ChunkState& chunk, int level) {
    w.member(level + 1, true, "index");
    w.unsigned_number(chunk.index);
    w.member(level + 1, false, "path");
    w.text(chunk.path);
    w.member(level + 1, false, "size_bytes");
    w.unsigned_number(chunk.size_bytes);
    w.member(level + 1, false, "uploaded");
    w.boolean(chunk.uploaded);
    w.member(level + 1, false, "retry_count");
    w.unsigned_number(chunk.retry_count);
}

// Expects the cursor right after the key, on the same line. Absent optional fields are written as
// null here, while write_job leaves several of its own out altogether.
void write_session(std::string& out, PrettyText& w, const ChunkedSessionState& session, int level) {
    out += '{';
    w.member(level + 1, true, "upload_session_id");
    w.text(session.upload_session_id);
    w.member(level + 1, false, "idempotency_key");
    w.text(session.idempotency_key);
    w.member(level + 1, false, "chunks");
    // An empty list stays on one line, without the line break and indentation that elements bring.
    if (session.chunks.empty()) {
        out += "[]";
    } else {
        out += '[';
        for (std::size_t i = 0; i < session.chunks.size(); ++i) {
            if (i > 0) out += ',';
            w.line(level + 2);
            out += '{';
            write_chunk(w, session.chunks[i], level + 2);
            w.line(level + 2);
            out += '}';
        }
        w.line(level + 1);
        out += ']';
    }
    w.member(level + 1, false, "recording_session_id");
    w.optional_text(session.recording_session_id);
    w.member(level + 1, false, "title");
    w.optional_text(session.title);
    w.member(level + 1, false, "total_duration");
    if (session.total_duration) w.number(*session.total_duration);
    else out += "null";
    w.member(level + 1, false, "created_at");
    w.date(session.created_at);
    w.member(level + 1, false, "acked_meeting_id");
    w.optional_text(session.acked_meeting_id);
    w.line(level);
    out += '}';
}

// The caller has already indented the line for the opening brace. `job.token` is not written,
// although read_job accepts one: a token read from a file is gone after the next save.
void write_job(std::string& out, PrettyText& w, const QueueJob& job, int level) {
    const int inner = level + 1;
    out += '{';
    w.member(inner, true, "id");
    w.text(job.id);
    w.member(inner, false, "file_path");
    w.text(job.file_path);
    w.member(inner, false, "status");
    w.text(job_status_text(job.status));
    w.member(inner, false, "retries");
    w.unsigned_number(job.retries);
    w.member(inner, false, "last_error");
    w.optional_text(job.last_error);
    w.member(inner, false, "updated_at");
    w.date(job.updated_at);
    w.member(inner, false, "result");
    // An absent result is still written, as null, unlike the optional members that follow.
    if (job.result) {
        out += '{';
        w.member(inner + 1, true, "transcript");
        w.optional_text(job.result->transcript);
        w.member(inner + 1, false, "summary");
        w.optional_text(job.result->summary);
        w.line(inner);
        out += '}';
    } else {
        out += "null";
    }
    // From here on, absent values leave no member at all. The reader must therefore cope with gaps
    // in the key order.
    if (job.title) {
        w.member(inner, false, "title");
        w.text(*job.title);
    }
    if (job.duration_secs) {
        w.member(inner, false, "duration_secs");
        w.unsigned_number(*job.duration_secs);
    }
    w.member(inner, false, "created_at");
    w.date(job.created_at);
    if (job.chunked_state) {
        w.member(inner, false, "chunked_state");
        write_session(out, w, *job.chunked_state, inner);
    }
    if (job.upload_strategy) {
        w.member(inner, false, "upload_strategy");
        w.text(backend::upload_strategy_text(*job.upload_strategy));
    }
    w.member(inner, false, "auto_recovered");
    w.boolean(job.auto_recovered);
    // Written only when true; when the member is missing, the reader leaves the field as a new
    // QueueJob has it.
    if (job.single_upload_in_flight) {
        w.member(inner, false, "single_upload_in_flight");
        w.boolean(true);
    }
    w.line(level);
    out += '}';
}

// ---------------------------------------------------------------------------
// Reading. Every function returns false as soon as the text leaves the form
// this reader takes; the general reader then has the last word.

class FastReader {
public:
    // Holds pointers into the text, which must outlive the reader.
    explicit FastReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool at_end() {
        skip_space();
        return p_ == end_;
    }
    // White space before the character is consumed even when the character does not match. That
    // costs nothing, since whatever is tried next skips it too.
    bool eat(char c) {
        skip_space();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    // What follows the word is not looked at: "nullx" passes here and fails in next(), which wants
    // a comma or the closing character.
    bool eat_word(std::string_view word) {
        skip_space();
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }
    bool null() { return eat_word("null"); }
    bool boolean(bool& out) {
        if (eat_word("true")) out = true;
        else if (eat_word("false")) out = false;
        else return false;
        return true;
    }

    // A string, its escapes decoded; its text must be UTF-8.
    bool text(std::string& out) {
        if (!eat('"')) return false;
        out.clear();
        bool ascii = true;
        while (true) {
            // Copies up to the next byte that needs a decision: the closing quote, an escape, or a
            // control byte that JSON does not allow raw.
            const std::size_t plain = plain_run(p_, end_, ascii);
            out.append(p_, plain);
            p_ += plain;
            // The text ended inside the string.
            if (p_ == end_) return false;
            if (*p_ == '"') {
                ++p_;
                // Only raw high bytes call for the check, since escape() appends well-formed UTF-8
                // itself. The check runs on the decoded text.
                return ascii || g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr);
            }
            if (*p_ != '\\') return false;  // a control byte
            ++p_;
            if (!escape(out)) return false;
        }
    }
    bool optional_text(std::optional<std::string>& out) {
        if (null()) {
            out.reset();
            return true;
        }
        // Read into a local first, so that a failed read leaves `out` as it was.
        std::string value;
        if (!text(value)) return false;
        out = std::move(value);
        return true;
    }
    bool date(app::UtcTime& out) {
        // The member string keeps its capacity from one date to the next, which spares an
        // allocation for each; nothing but this function uses it.
        if (!text(scratch_)) return false;
        auto at = app::parse_rfc3339(scratch_);
        if (!at) return false;
        out = *at;
        return true;
    }

    // A whole number written without sign, fraction or exponent.
    bool unsigned_number(std::uint64_t& out, std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
        skip_space();
        const char* digits_end = p_;
        while (digits_end != end_ && *digits_end >= '0' && *digits_end <= '9') ++digits_end;
        // No digits at all, as with a minus sign, or a leading zero: "0" passes, "007" does not.
        if (digits_end == p_ || (*p_ == '0' && digits_end - p_ > 1)) return false;
        // Checked before converting, else "12.5" would be taken as 12 with the rest left lying in
        // the text.
        if (digits_end != end_ && (*digits_end == '.' || *digits_end == 'e' || *digits_end == 'E')) return false;
        auto [stop, error] = std::from_chars(p_, digits_end, out);
        // A value beyond 64 bits comes back as an error from from_chars. The cursor moves only on
        // success, but `out` may already hold a value above `max`, so callers must not use it
        // after false.
        if (error != std::errc() || stop != digits_end || out > max) return false;
        p_ = digits_end;
        return true;
    }
    bool u32(std::uint32_t& out) {
        std::uint64_t value = 0;
        // The limit makes 4294967296 a failure instead of letting the cast below turn it into 0.
        if (!unsigned_number(value, std::numeric_limits<std::uint32_t>::max())) return false;
        out = static_cast<std::uint32_t>(value);
        return true;
    }

    // Any JSON number, read as the JSON library reads it: whole numbers as
    // integers, the others to the nearest double.
    bool number(double& out) {
        // The form is checked by hand first, with `q` running ahead of the cursor, because
        // from_chars alone would also take words such as "inf" and "nan".
        skip_space();
        const char* q = p_;
        const bool negative = q != end_ && *q == '-';
        if (negative) ++q;
        const char* int_start = q;
        while (q != end_ && *q >= '0' && *q <= '9') ++q;
        // Refuses a lone minus sign and leading zeros, so "-01" fails while "-0" and "0.5" go on.
        if (q == int_start || (*int_start == '0' && q - int_start > 1)) return false;
        bool whole = true;
        if (q != end_ && *q == '.') {
            whole = false;
            const char* fraction = ++q;
            while (q != end_ && *q >= '0' && *q <= '9') ++q;
            // JSON wants a digit after the point: "1." is refused.
            if (q == fraction) return false;
        }
        if (q != end_ && (*q == 'e' || *q == 'E')) {
            whole = false;
            ++q;
            if (q != end_ && (*q == '+' || *q == '-')) ++q;
            const char* exponent = q;
            while (q != end_ && *q >= '0' && *q <= '9') ++q;
            if (q == exponent) return false;
        }
        // An integer is converted to a double only at the end. "-0" therefore loses its sign, and
        // a whole number beyond 64 bits, such as 20000000000000000000, is refused here.
        if (whole) {
            if (negative) {
                std::int64_t value = 0;
                auto [stop, error] = std::from_chars(p_, q, value);
                if (error != std::errc() || stop != q) return false;
                out = static_cast<double>(value);
            } else {
                std::uint64_t value = 0;
                auto [stop, error] = std::from_chars(p_, q, value);
                if (error != std::errc() || stop != q) return false;
                out = static_cast<double>(value);
            }
        } else {
            // A value outside the range of a double, such as 1e999, is an error here and not an
            // infinity.
            auto [stop, error] = std::from_chars(p_, q, out);
            if (error != std::errc() || stop != q) return false;
        }
        p_ = q;
        return true;
    }

    // The next key of an object, after its opening brace or a comma.
    bool key(std::string& out) { return text(out) && eat(':'); }
    // The key `name` written as it is, with its colon; nothing is read when
    // the text holds anything else there.
    bool plain_key(std::string_view name) {
        skip_space();
        const std::size_t quoted = name.size() + 2;
        // The length is tested first, so the two indexes stay within the text. The closing quote
        // has to sit exactly after the name: for "index" the text "index2" has a 2 there and is
        // refused.
        if (static_cast<std::size_t>(end_ - p_) < quoted || p_[0] != '"' || p_[quoted - 1] != '"' ||
            std::memcmp(p_ + 1, name.data(), name.size()) != 0)
            return false;
        // Kept for a missing colon: the cursor then goes back to the opening quote, where key()
        // can start over.
        const char* const at = p_;
        p_ += quoted;
        if (eat(':')) return true;
        p_ = at;
        return false;
    }
    // After a member: true at a comma (another member follows), false with
    // `closed` set at the closing brace or bracket.
    bool next(char close, bool& closed) {
        // A comma before the closing character is not accepted in the end: the caller goes on to
        // read a key or an element and finds none.
        if (eat(',')) return true;
        closed = eat(close);
        return false;
    }

private:
    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool hex4(std::uint32_t& out) {
        // All four digits must be there before the loop reads them without further tests.
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            // Each digit pushes the earlier ones up by four bits: 00e9 ends as 0xE9.
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    bool escape(std::string& out) {
        // The backslash was the last byte of the text.
        if (p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        std::uint32_t code = 0;
        if (!hex4(code)) return false;
        // The second half of a surrogate pair cannot stand first.
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        // GLib writes at most six bytes and adds no NUL, so the returned count sets the length.
        char bytes[6];
        out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(code, bytes)));
        return true;
    }

    // The next byte to read; it moves forward, except where plain_key takes back a failed match.
    const char* p_;
    const char* end_;
    std::string scratch_;
};

// Each key of an object at most once: the bits of the keys seen.
class SeenKeys {
public:
    bool first_time(int key) {
        // One bit for each key index, which must stay below the 32 bits of the word; the longest
        // table here has 15 keys.
        const unsigned bit = 1u << key;
        // A repeated key makes read_object fail, so which of two values counts is not decided
        // here.
        if (seen_ & bit) return false;
        seen_ |= bit;
        return true;
    }
    bool has(int key) const { return (seen_ & (1u << key)) != 0; }

private:
    unsigned seen_ = 0;
};

// Reads the members of one object with `member(key index, reader)`; keys
// not in `keys` end the fast road.
template <std::size_t N, typename Member>
bool read_object(FastReader& in, std::string& key, const std::string_view (&keys)[N], SeenKeys& seen, Member member) {
    if (!in.eat('{')) return false;
    // An empty object is a success with no key seen; callers that need certain members ask `seen`
    // afterwards.
    if (in.eat('}')) return true;
    // The keys come in the order of `keys` when this program wrote them:
    // the one after the last is tried first.
    std::size_t expected = 0;
    while (true) {
        int index = -1;
        // After "result" the table expects "token"; a file that goes on with "title" misses here,
        // is read by key() and found by the search below. The guess then continues from "title".
        if (expected < N && in.plain_key(keys[expected])) {
            index = static_cast<int>(expected);
        } else {
            // Decodes escapes too, so a key spelled with them still finds its place in the table.
            if (!in.key(key)) return false;
            for (std::size_t k = 0; k < N; ++k)
                if (keys[k] == key) index = static_cast<int>(k);
        }
        // The order matters: a negative index must not reach the shift in first_time. From here on
        // `key` is no longer needed, so `member` may use the same string for a nested object.
        if (index < 0 || !seen.first_time(index) || !member(index)) return false;
        expected = static_cast<std::size_t>(index) + 1;
        bool closed = false;
        if (in.next('}', closed)) continue;
        // False when neither a comma nor the brace followed the member.
        return closed;
    }
}

// `element` reads one element from the same reader and stores it itself; this function only
// handles the brackets and commas.
template <typename Element>
bool read_array(FastReader& in, Element element) {
    if (!in.eat('[')) return false;
    if (in.eat(']')) return true;
    while (true) {
        if (!element()) return false;
        bool closed = false;
        if (in.next(']', closed)) continue;
        return closed;
    }
}

bool read_result(FastReader& in, std::string& key, ApiResult& result) {
    static constexpr std::string_view kKeys[] = {"transcript", "summary"};
    SeenKeys seen;
    // Neither member is required, so {} is a result with both texts absent.
    return read_object(in, key, kKeys, seen,
                       [&](int k) { return in.optional_text(k == 0 ? result.transcript : result.summary); });
}

bool read_chunk(FastReader& in, std::string& key, ChunkState& chunk) {
    // The positions in this table are the case numbers below: a key that is moved or inserted
    // needs its case changed as well.
    static constexpr std::string_view kKeys[] = {"index", "path", "size_bytes", "uploaded", "retry_count"};
    SeenKeys seen;
    const bool read = read_object(in, key, kKeys, seen, [&](int k) {
        switch (k) {
            case 0: return in.u32(chunk.index);
            case 1: return in.text(chunk.path);
            case 2: return in.unsigned_number(chunk.size_bytes);
            case 3: return in.boolean(chunk.uploaded);
            default: return in.u32(chunk.retry_count);
        }
    });
    // Only the index and the path must be there. The other members keep the values a new
    // ChunkState starts with.
    return read && seen.has(0) && seen.has(1);
}

bool read_session(FastReader& in, std::string& key, ChunkedSessionState& session) {
    static constexpr std::string_view kKeys[] = {"upload_session_id",    "idempotency_key", "chunks",
                                                 "recording_session_id", "title",           "total_duration",
                                                 "created_at",           "acked_meeting_id"};
    SeenKeys seen;
    const bool read = read_object(in, key, kKeys, seen, [&](int k) {
        switch (k) {
            case 0: return in.text(session.upload_session_id);
            case 1: return in.text(session.idempotency_key);
            case 2:
                // The chunks share `key` with this object, whose own key has already been turned
                // into `k`.
                return read_array(in, [&] {
                    ChunkState chunk;
                    if (!read_chunk(in, key, chunk)) return false;
                    session.chunks.push_back(std::move(chunk));
                    return true;
                });
            case 3: return in.optional_text(session.recording_session_id);
            case 4: return in.optional_text(session.title);
            case 5: {
                // The duration stays unset, as the session was new when read_job passed it in.
                if (in.null()) return true;
                double value = 0;
                if (!in.number(value)) return false;
                session.total_duration = value;
                return true;
            }
            case 6: return in.date(session.created_at);
            default: return in.optional_text(session.acked_meeting_id);
        }
    });
    // A session without its creation time reads as created now: the general
    // reader does that.
    return read && seen.has(0) && seen.has(1) && seen.has(6);
}

bool read_status(FastReader& in, std::string& scratch, JobStatus& status) {
    if (!in.text(scratch)) return false;
    // Compared with the same texts that write_job uses. A status not listed here ends the fast
    // read, and the general reader decides about the file.
    for (JobStatus candidate : {JobStatus::Pending, JobStatus::Uploading, JobStatus::Done, JobStatus::Failed}) {
        if (scratch == job_status_text(candidate)) {
            status = candidate;
            return true;
        }
    }
    return false;
}

bool read_strategy(FastReader& in, std::string& scratch, std::optional<UploadStrategy>& strategy) {
    // Null leaves the strategy as it is, which is empty for the new job that is being filled.
    if (in.null()) return true;
    if (!in.text(scratch)) return false;
    for (UploadStrategy candidate :
         {UploadStrategy::Chunked, UploadStrategy::ChunkedReconciled, UploadStrategy::MonolithicFallback}) {
        if (scratch == backend::upload_strategy_text(candidate)) {
            strategy = candidate;
            return true;
        }
    }
    return false;
}

bool read_job(FastReader& in, std::string& key, std::string& scratch, QueueJob& job) {
    // Again the positions are the case numbers. The order is that of write_job, plus "token",
    // which is read but not written.
    static constexpr std::string_view kKeys[] = {
        "id",         "file_path",     "status",          "retries",        "last_error",
        "updated_at", "result",        "token",           "title",          "duration_secs",
        "created_at", "chunked_state", "upload_strategy", "auto_recovered", "single_upload_in_flight"};
    SeenKeys seen;
    const bool read = read_object(in, key, kKeys, seen, [&](int k) {
        switch (k) {
            case 0: return in.text(job.id);
            case 1: return in.text(job.file_path);
            case 2: return read_status(in, scratch, job.status);
            case 3: return in.u32(job.retries);
            case 4: return in.optional_text(job.last_error);
            case 5: return in.date(job.updated_at);
            case 6: {
                if (in.null()) return true;
                // Filled on the side and moved in once complete, so that a job has either a whole
                // result or none.
                ApiResult result;
                if (!read_result(in, key, result)) return false;
                job.result = std::move(result);
                return true;
            }
            case 7: return in.optional_text(job.token);
            case 8: return in.optional_text(job.title);
            case 9: {
                // Null means no duration, the same as a missing member.
                if (in.null()) return true;
                std::uint64_t value = 0;
                if (!in.unsigned_number(value)) return false;
                job.duration_secs = value;
                return true;
            }
            case 10: return in.date(job.created_at);
            case 11: {
                if (in.null()) return true;
                ChunkedSessionState session;
                if (!read_session(in, key, session)) return false;
                job.chunked_state = std::move(session);
                return true;
            }
            case 12: return read_strategy(in, scratch, job.upload_strategy);
            case 13: return in.boolean(job.auto_recovered);
            default: return in.boolean(job.single_upload_in_flight);
        }
    });
    // The id, path, status, retries and update time are required. A missing creation time is
    // accepted here, unlike in a session.
    return read && seen.has(0) && seen.has(1) && seen.has(2) && seen.has(3) && seen.has(5);
}

}  // namespace

bool write_queue_text(std::span<const QueueJob> jobs, const QueueTextSink& sink) {
    // One buffer, filled to about a block and handed over: it stays below
    // the allocator's mmap threshold, so its pages are reused from one save
    // to the next instead of being faulted in anew.
    std::string out;
    // The size is looked at only after a whole job, so the buffer runs past a block by part of
    // one; the extra eighth is room for that. A longer job makes the string grow.
    out.reserve(kQueueTextBlock + kQueueTextBlock / 8);
    PrettyText w(out);
    out += '{';
    w.member(1, true, "jobs");
    if (jobs.empty()) {
        out += "[]";
    } else {
        out += '[';
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (i > 0) out += ',';
            w.line(2);
            write_job(out, w, jobs[i], 2);
            // Blocks end right after a job's closing brace, and the comma before the next job
            // starts the following block.
            if (out.size() >= kQueueTextBlock) {
                // The sink's false ends the writing at once, and what it has received by then is
                // an incomplete text.
                if (!sink(out)) return false;
                // Clearing keeps the capacity, and `w` goes on writing to the same string. A sink
                // must therefore copy what it wants to keep.
                out.clear();
            }
        }
        w.line(1);
        out += ']';
    }
    w.line(0);
    out += '}';
    // This last call is made even when a block was just handed over, as the closing bracket and
    // brace are still to come. An empty job list reaches the sink in this one call.
    return sink(out);
}

std::string write_queue_text(std::span<const QueueJob> jobs) {
    std::string text;
    // The result can be ignored, since this sink does not refuse a block.
    write_queue_text(jobs, [&](std::string_view block) {
        text += block;
        return true;
    });
    return text;
}

std::optional<std::vector<QueueJob>> read_queue_text_fast(std::string_view text) {
    FastReader in(text);
    std::string key, scratch;
    std::vector<QueueJob> jobs;
    // Only an object that starts with "jobs" is taken; the array form goes to the general reader.
    if (!in.eat('{') || !in.key(key) || key != "jobs") return std::nullopt;
    const bool read = read_array(in, [&] {
        // A new job for each element, so no field carries over from the one before.
        QueueJob job;
        if (!read_job(in, key, scratch, job)) return false;
        jobs.push_back(std::move(job));
        return true;
    });
    // Requires "jobs" to be the only member, with nothing but white space after the brace. Jobs
    // already read are thrown away otherwise.
    if (!read || !in.eat('}') || !in.at_end()) return std::nullopt;
    return jobs;
}

}  // namespace vantrel::queue
