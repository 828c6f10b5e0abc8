// Builds the structural stand-in song, in the embedded module format, from
// its text description: standin IN.txt OUT.mxm
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Pattern {
    int rows = 0, speed = 0;
    std::map<int, int> delays;  // row -> extra repeats
};

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: standin IN.txt OUT.mxm\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "standin: cannot read %s\n", argv[1]);
        return 2;
    }
    int speed = 6, tempo = 125, restart = 0, channels = 1;
    std::map<int, Pattern> patterns;
    std::vector<int> orders;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        if (!(s >> key) || key[0] == '#') continue;
        if (key == "speed") s >> speed;
        else if (key == "tempo") s >> tempo;
        else if (key == "restart") s >> restart;
        else if (key == "channels") s >> channels;
        else if (key == "pattern") {
            int n;
            Pattern p;
            s >> n >> p.rows >> p.speed;
            std::string d;
            while (s >> d) p.delays[std::stoi(d)] = std::stoi(d.substr(d.find(':') + 1));
            patterns[n] = p;
        } else if (key == "orders") {
            int o;
            while (s >> o) orders.push_back(o);
        }
    }
    std::vector<uint8_t> m(1872, 0);
    m[0] = 'M', m[1] = 'X', m[2] = 'M';
    put32(m, 4, static_cast<uint32_t>(orders.size()));
    put32(m, 8, static_cast<uint32_t>(restart));
    put32(m, 12, static_cast<uint32_t>(channels));
    put32(m, 16, static_cast<uint32_t>(patterns.size()));
    m[24] = static_cast<uint8_t>(speed);
    m[25] = static_cast<uint8_t>(tempo);
    m[26] = 5;  // linear table, delta-coded (empty) sample data
    put32(m, 40, static_cast<uint32_t>(-18432));
    put32(m, 44, 24576);
    for (int c = 0; c < 32; ++c) m[48 + c] = 128;
    for (size_t o = 0; o < orders.size(); ++o) m[80 + o] = static_cast<uint8_t>(orders[o]);
    for (auto& [n, p] : patterns) {
        put32(m, 848 + 4 * n, static_cast<uint32_t>(m.size()));
        size_t at = m.size();
        m.resize(at + 4);
        put32(m, at, static_cast<uint32_t>(p.rows));
        for (int r = 0; r < p.rows; ++r) {
            if (r == 0) m.insert(m.end(), {0x80, 15, static_cast<uint8_t>(p.speed)});  // Fxx on channel 0
            if (p.delays.count(r)) m.insert(m.end(), {0x81, 50, static_cast<uint8_t>(p.delays[r])});  // EEx
            m.push_back(0);
        }
    }
    put32(m, 28, static_cast<uint32_t>(m.size()));
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(m.data(), 1, m.size(), out) != m.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "standin: cannot write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
