#pragma once
// Shared by the sources of this folder that talk to GMime (not a public header: GMime
// is a private dependency of tarvio_mime).

#include <gmime/gmime.h>

namespace tarvio {

// The parser options of every GMime call: loose RFC 2047 and address rules, raw 8-bit
// text read as UTF-8 when valid, else as Windows-1252. GMime is initialised first.
GMimeParserOptions *parserOptions();

} // namespace tarvio
