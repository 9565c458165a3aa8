/*
 * Pulls the character data out of a device listing. readListing skips the heading lines, then
 * copies 32 characters from fixed columns of each data line into the caller's buffer while they
 * fit. identityText and endAddressText read fixed positions of that buffer layout.
 */
#include "evaluation/listing_reader.h"

namespace tavrix::evaluation {

// A "\r\n" counts as one character toward kMaxLineLength. A longer line is returned cut, and its
// rest comes with the next call. Returns false only when nothing was read.
bool ListingLineReader::next(std::string& line)
{
    line.clear();
    std::size_t taken = 0;
    while (taken < kMaxLineLength) {
        int c = in_.get();
        if (c == std::char_traits<char>::eof())
            break;
        ++taken;
        if (c == '\r' && in_.peek() == '\n')
            c = in_.get();
        if (c == '\n')
            return true;
        line += static_cast<char>(c);
    }
    return taken > 0;
}

namespace {

// ListingLineReader over a text in memory: the lines are views into it.
class TextLines {
public:
    explicit TextLines(std::string_view text) : text_(text) {}

    bool next(std::string_view& line)
    {
        const std::size_t start = pos_;
        std::size_t taken = 0;
        while (taken < kMaxLineLength && pos_ < text_.size()) {
            const char c = text_[pos_++];
            ++taken;
            if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') {
                line = text_.substr(start, pos_ - 1 - start);
                ++pos_;
                return true;
            }
            if (c == '\n') {
                line = text_.substr(start, pos_ - 1 - start);
                return true;
            }
        }
        line = text_.substr(start, pos_ - start);
        return taken > 0;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

ListingRead readListing(std::string_view text, std::span<char, kBufferSize> buffer)
{
    ListingRead result;
    TextLines reader(text);
    std::string_view line;
    if (!reader.next(line))
        return result;
    // A first line with the marker is the only heading line; otherwise it and the next two lines
    // are skipped.
    if (line.find("TAVRIX Protokoll") == std::string_view::npos) {
        reader.next(line);
        reader.next(line);
    }
    while (true) {
        // Stops before a line whose 32 characters would overflow the buffer; truncated tells
        // whether such a line remained.
        if (result.digits + 32 > buffer.size()) {
            result.truncated = reader.next(line);
            break;
        }
        if (!reader.next(line))
            break;
        for (std::size_t i = 0; i < 16; ++i) {
            // Character pairs at columns 6, 9, 12 up to 51; a short line leaves '\0' where its
            // columns are missing.
            const std::size_t at = 6 + 3 * i;
            buffer[result.digits++] = at < line.size() ? line[at] : '\0';
            buffer[result.digits++] = at + 1 < line.size() ? line[at + 1] : '\0';
        }
        ++result.dataLines;
    }
    return result;
}

ListingRead readListing(std::istream& in, std::span<char, kBufferSize> buffer)
{
    std::string text(kListingReadLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return readListing(std::string_view(text), buffer);
}

std::string identityText(std::span<const char, kBufferSize> b)
{
    // The first three pairs of the first data line, last pair first.
    return {b[4], b[5], b[2], b[3], b[0], b[1]};
}

std::string endAddressText(std::span<const char, kBufferSize> b)
{
    // Positions 64 to 67 are the first two pairs of the third data line, 32 characters per line,
    // taken last pair first.
    return {b[66], b[67], b[64], b[65]};
}

} // namespace tavrix::evaluation
