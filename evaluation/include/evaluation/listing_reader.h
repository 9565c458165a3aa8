// Reading a memory listing into the character buffer.
//
// A listing is a header (one line if the first line holds "TAVRIX Protokoll",
// three lines otherwise) and then data lines of 16 memory bytes each, byte i
// at character positions 6 + 3i and 7 + 3i. Lines are read with at most 54
// characters including the line end (CR LF or LF); a longer line is read as
// several lines. The 32 digit characters of each data line go to the buffer
// in order; positions a short line does not reach give NUL characters.
#pragma once

#include "evaluation/evaluation_state.h"

#include <cstddef>
#include <istream>
#include <span>
#include <string>
#include <string_view>

namespace tavrix::evaluation {

constexpr std::size_t kMaxLineLength = 54;
// The bytes of a listing that reading can reach: the header's three lines,
// the buffer's 250 data lines and one more, each at most 54 characters and
// a CR LF.
constexpr std::size_t kListingReadLimit = (3 + 250 + 1) * (kMaxLineLength + 1);

// Reads lines as the evaluation sees them: at most kMaxLineLength characters
// including the line end, CR LF counted as one line-end character.
class ListingLineReader {
public:
    explicit ListingLineReader(std::istream& in) : in_(in) {}
    // The next line without its line end; false at the end of the input.
    bool next(std::string& line);

private:
    std::istream& in_;
};

struct ListingRead {
    std::size_t dataLines = 0;     // data lines put into the buffer
    std::size_t digits = 0;        // buffer characters written from position 0
    bool truncated = false;        // lines beyond the buffer's 250 were left unread
};

// Fills the buffer from position 0; characters beyond what the listing
// supplies keep their earlier content. Never writes past the buffer.
ListingRead readListing(std::istream& in, std::span<char, kBufferSize> buffer);
// The same of a listing in memory (its first kListingReadLimit bytes are enough).
ListingRead readListing(std::string_view text, std::span<char, kBufferSize> buffer);

// The six identity characters: buffer positions 4, 5, 2, 3, 0, 1.
std::string identityText(std::span<const char, kBufferSize> buffer);
// The end address word: buffer positions 66, 67, 64, 65 (high byte first).
std::string endAddressText(std::span<const char, kBufferSize> buffer);

} // namespace tavrix::evaluation
