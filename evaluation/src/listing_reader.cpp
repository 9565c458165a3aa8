#include "evaluation/listing_reader.h"

namespace tavrix::evaluation {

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

ListingRead readListing(std::istream& in, std::span<char, kBufferSize> buffer)
{
    ListingRead result;
    ListingLineReader reader(in);
    std::string line;
    if (!reader.next(line))
        return result;
    if (line.find("TAVRIX Protokoll") == std::string::npos) {
        reader.next(line);
        reader.next(line);
    }
    while (true) {
        if (result.digits + 32 > buffer.size()) {
            result.truncated = reader.next(line);
            break;
        }
        if (!reader.next(line))
            break;
        for (std::size_t i = 0; i < 16; ++i) {
            const std::size_t at = 6 + 3 * i;
            buffer[result.digits++] = at < line.size() ? line[at] : '\0';
            buffer[result.digits++] = at + 1 < line.size() ? line[at + 1] : '\0';
        }
        ++result.dataLines;
    }
    return result;
}

std::string identityText(std::span<const char, kBufferSize> b)
{
    return {b[4], b[5], b[2], b[3], b[0], b[1]};
}

std::string endAddressText(std::span<const char, kBufferSize> b)
{
    return {b[66], b[67], b[64], b[65]};
}

} // namespace tavrix::evaluation
