#pragma once
// The one reader of request bodies and queries: each command names its
// fields (type and range) and a request is judged whole against them before
// its handler runs, so a refused request has applied, stored and sent nothing.
#include "core/types.h"

#include <string>
#include <string_view>

struct cJSON;

enum WebFieldType_en : u8 {
    WEB_FIELD_INTEGER = 0,  // a whole JSON number in [min, max]
    WEB_FIELD_BOOLEAN,      // true, false, or the number 0 or 1
    WEB_FIELD_TEXT,         // a string of valid UTF-8, [min, max] bytes long
    WEB_FIELD_ADDRESS,      // IPv4: a whole number 0 to 2^32 - 1, or dotted text
    WEB_FIELD_DECIMAL,      // a number; trunc(value x scale) in [min, max]
    WEB_FIELD_LIST,         // an array, each element judged by pstElement
    WEB_FIELD_OBJECT,       // an object, judged by pstFields
    WEB_FIELD_ANY,          // any JSON value (texts still valid UTF-8)
    WEB_FIELD_NUMBER_OR_OTHER,  // a number is judged as an integer; another type is left to the handler
    WEB_FIELD_OBJECT_OR_OTHER,  // an object is judged by pstFields; another type is left to the handler
    WEB_FIELD_DECIMAL_OR_OTHER, // a number is judged as a decimal; another type is left to the handler
};

// Ranges that depend on the card: its output numbering.
enum WebFieldRange_en : u8 {
    WEB_RANGE_FIXED = 0,
    WEB_RANGE_OUT_PORT,     // 0 to the output port count - 1
    WEB_RANGE_OUT_CHANNEL,  // 0 to the output channels per port - 1
    WEB_RANGE_IN_PORT,      // 0 to the input port count - 1
    WEB_RANGE_IN_CHANNEL,   // 0 to the input channels per port - 1
};

struct WebField_st {
    const char *pcName;  // the key, as the handler reads it; null closes a list
    u8 u8Type;
    double dMin;
    double dMax;
    bool bRequired = false;
    u8 u8Range = WEB_RANGE_FIXED;
    double dScale = 1;                          // WEB_FIELD_DECIMAL
    const WebField_st *pstFields = nullptr;     // WEB_FIELD_OBJECT: its fields
    const WebField_st *pstElement = nullptr;    // WEB_FIELD_LIST: one element's judge
    u32 u32Code = 0;  // what a fault of this field answers; 0: the command's refusal
};

// The first fault found: what it was (for the log) and the field's own code.
struct WebFieldFault_st {
    std::string why;
    u32 code = 0;
};

// Whether the text is valid UTF-8 (no overlong form, surrogate or code point
// above U+10FFFF).
bool web_IsUtf8(std::string_view text);
// The text with every byte that is not part of valid UTF-8 replaced by the
// escape \ufffd: valid JSON where the text was JSON with raw bytes in strings.
std::string web_JsonUtf8(std::string_view text);

// True when the object's members meet the fields: each member whose name
// matches a field (ignoring case, as cJSON's look-up does) has the field's
// type and range, every required field is there, and every string anywhere in
// the object is valid UTF-8. Members no field names are not judged further.
// On false, *fault holds the first fault.
bool web_CheckFields(const cJSON *object, const WebField_st *fields, WebFieldFault_st *fault);
// The same for a query ("a=1&b=2"): every parameter whose name contains a
// field's name is a whole decimal number (digits only) in its range.
bool web_CheckQuery(std::string_view query, const WebField_st *fields, WebFieldFault_st *fault);
