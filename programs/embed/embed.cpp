// Turns a binary file into a C++ source defining a byte array and its size:
//   embed INPUT OUTPUT.cpp SYMBOL [--writable]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

// Loads the whole input into memory before opening the output, then prints the bytes as decimal
// initialisers in namespace demo; failures return 2.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: embed INPUT OUTPUT.cpp SYMBOL [--writable]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "embed: cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
    bool writable = argc > 4 && std::strcmp(argv[4], "--writable") == 0;
    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) return 2;
    // C++ has no zero-length arrays, so empty input yields one zero element while the Size
    // constant still says 0.
    size_t n = data.size() ? data.size() : 1;
    std::fprintf(out, "#include <cstdint>\nnamespace demo {\n");
    // A namespace-scope const is internal by default; the extern declaration lets other sources
    // link to it.
    if (writable) std::fprintf(out, "uint8_t %s[%zu] = {", argv[3], n);
    else std::fprintf(out, "extern const uint8_t %s[];\nconst uint8_t %s[%zu] = {", argv[3], argv[3], n);
    for (size_t i = 0; i < data.size(); ++i) std::fprintf(out, "%s%u,", i % 24 ? "" : "\n", data[i]);
    std::fprintf(out, "\n};\nextern const uint32_t %sSize;\nconst uint32_t %sSize = %zu;\n}\n", argv[3], argv[3],
                 data.size());
    // Buffered output may fail only when flushed here, so the close decides the exit code.
    return std::fclose(out) == 0 ? 0 : 2;
}
