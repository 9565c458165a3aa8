// Writes its arguments (after the first, which names the output file) to
// that file, one a line, and ends with the number of arguments it got.
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 100;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        return 101;
    for (int i = 2; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    return std::fclose(out) == 0 ? argc : 102;
}
