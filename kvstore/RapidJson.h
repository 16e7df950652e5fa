#pragma once
// The one way this module includes RapidJSON. Records come from stores that other machines may
// have written, so a text must never be able to stop the process: RapidJSON's assertions are
// switched off here, before any RapidJSON header, and every reader tests a value's kind before
// it reads it, so no assertion could ever fire anyway.
#ifdef RAPIDJSON_ASSERT
#error "kvstore/RapidJson.h must come before any other RapidJSON header"
#endif
#define RAPIDJSON_ASSERT(x) static_cast<void>(0)

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
