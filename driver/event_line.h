#pragma once
#include <cstdint>
#include <string>

#include "detector/quorvane.h"

// One event as the event log records it.
struct EventLine {
    std::string time;         // wall-clock UTC, "2026-12-09T15:04:05.123Z"
    int64_t video_ms = 0;     // where the frame lies in the source
    int64_t frame = 0;        // processed frame, counted from 0 as in --json
    int32_t id = 0;
    int region = 0;           // counted from 1, as given
    std::string region_name;  // "" is written as null
    int32_t kind = 0;
    int32_t event = 0;
    const char *direction = nullptr;  // lines only; null otherwise
    qv_rect box{};
    std::string snapshot;     // "" is written as null
};

// The JSON object for one event, without a newline. Kept apart from any file
// so the same line can be sent elsewhere.
std::string event_json(const EventLine &line);

// Text as a JSON string literal, quotes included.
std::string json_string(const std::string &text);

// text with the password of any URL in it (scheme://user:password@host) starred
// out, for lines that leave the machine.
std::string without_password(const std::string &text);

// The wall clock now, as "2026-12-09T15:04:05.123Z".
std::string utc_now();

// s(p) of the line from its first point to its second, in image coordinates (y down):
// positive on one side, negative on the other, 0 on the line.
int64_t line_side(const qv_region &line, const qv_point &p);

// Where the detector judges an object: its latest track point, else the bottom
// centre of its box.
qv_point reference_point(const qv_object &object);

// For an object that has just crossed a line: "positive_to_negative" or
// "negative_to_positive" by the sign of s(p) on either side, read from the side
// its reference point is on now (further back in its track if it stands on the
// line). Null when the track never leaves the line.
const char *crossing_direction(const qv_region &line, const qv_object &object);
